// Every transport rule on its own table: the session start, the protocol kind and "oem
// type" by company, the tasks' short rule, the reboot and activation rules, the network
// change rule and the session end.

#include "device/transportrules.h"

#include <QtTest>

Q_DECLARE_METATYPE(SessionTransport)
Q_DECLARE_METATYPE(TaskTransport)

class TestTransportRules : public QObject {
    Q_OBJECT

private slots:
    void sessionRule_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("searchPage");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("onvif");
        QTest::addColumn<SessionTransport>("expected");
        const auto W = SessionTransport::Wrapper, N = SessionTransport::Native, O = SessionTransport::Onvif;
        QTest::newRow("generic, protocol 0") << 1 << 0 << false << 0 << false << W;
        QTest::newRow("generic, protocol 1") << 1 << 1 << false << 0 << false << N;
        QTest::newRow("generic, protocol 2") << 1 << 2 << true << 1 << false << N;
        QTest::newRow("43, protocol 1") << 43 << 1 << false << 0 << false << W;
        QTest::newRow("44, protocol 1") << 44 << 1 << true << 0 << false << W;
        QTest::newRow("34 search page, source 0, protocol 0") << 34 << 0 << true << 0 << false << N;
        QTest::newRow("34 search page, source 1, protocol 1") << 34 << 1 << true << 1 << false << W;
        QTest::newRow("34 search page, source 2, protocol 1") << 34 << 1 << true << 2 << false << W;
        QTest::newRow("11 search page, source 0, protocol 0") << 11 << 0 << true << 0 << false << N;
        QTest::newRow("11 search page, source 1, protocol 1") << 11 << 1 << true << 1 << false << W;
        QTest::newRow("34 other page, source 0, protocol 0") << 34 << 0 << false << 0 << false << W;
        QTest::newRow("34 other page, source 1, protocol 1") << 34 << 1 << false << 1 << false << N;
        QTest::newRow("20, protocol 1") << 20 << 1 << false << 0 << false << N;
        // A device found by the ONVIF search is no reason for an ONVIF session: the operation
        // picks the session, and the device cannot hold it (SessionPossible).
        QTest::newRow("ONVIF, protocol 0") << 1 << 0 << false << 0 << true << W;
        QTest::newRow("ONVIF, 43") << 43 << 1 << true << 1 << true << W;
        QTest::newRow("ONVIF, 34 search page") << 34 << 1 << true << 0 << true << N;
        (void)O;
    }
    void sessionRule()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, searchPage);
        QFETCH(int, source);
        QFETCH(bool, onvif);
        QFETCH(SessionTransport, expected);
        SessionRuleInput in{company, protocol, searchPage, source, onvif};
        QCOMPARE(ChooseSessionTransport(in), expected);
        QCOMPARE(SessionPossible(expected, onvif, 9000), !onvif);
        // The network change follows the same rule but knows no ONVIF case.
        in.onvifDevice = false;
        QCOMPARE(NetworkChangeUsesWrapper(in), ChooseSessionTransport(in) == SessionTransport::Wrapper);
    }

    // The steps of an automatic upgrade follow the protocol alone (the brand and the search
    // source do not enter); an ONVIF device cannot hold the session they pick.
    void upgradeChainSessionRule_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("onvif");
        QTest::addColumn<SessionTransport>("expected");
        const auto W = SessionTransport::Wrapper, N = SessionTransport::Native, O = SessionTransport::Onvif;
        QTest::newRow("generic, protocol 0") << 1 << 0 << 0 << false << W;
        QTest::newRow("generic, protocol 1") << 1 << 1 << 0 << false << N;
        QTest::newRow("43, protocol 1 (else the wrapper)") << 43 << 1 << 0 << false << N;
        QTest::newRow("43, protocol 0") << 43 << 0 << 0 << false << W;
        QTest::newRow("34, source 1, protocol 1") << 34 << 1 << 1 << false << N;
        QTest::newRow("ONVIF") << 43 << 1 << 0 << true << N;
        (void)O;
    }
    void upgradeChainSessionRule()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, source);
        QFETCH(bool, onvif);
        QFETCH(SessionTransport, expected);
        SessionRuleInput in{company, protocol, true, source, onvif};
        in.upgradeChain = true;
        QCOMPARE(ChooseSessionTransport(in), expected);
        QCOMPARE(SessionPossible(expected, onvif, 9000), !onvif);
    }

    // Configuration export and import (5, 6), name and type (23), the identity write (2), the
    // PTZ default (4) and NTP (7) take the transport of their own rule, and their session
    // start opens that transport's session whatever the session rule would pick (the search
    // source and the HTTP-task brands do not enter); an ONVIF device can hold none of them.
    // The ONVIF operations (8, 9) open an ONVIF session, which only an ONVIF device can hold.
    // Other operations have no rule of their own.
    void operationRules_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<TaskTransport>("expected");
        const auto H = TaskTransport::Http, N = TaskTransport::Native, S = TaskTransport::Session,
                   O = TaskTransport::Onvif;
        for (int company : {1, 34, 43})
            for (int protocol : {0, 1}) {
                QTest::addRow("ONVIF network change, %d, protocol %d", company, protocol) << 8 << company << protocol << O;
                QTest::addRow("ONVIF refresh, %d, protocol %d", company, protocol) << 9 << company << protocol << O;
            }
        QTest::newRow("export, generic, protocol 0") << 5 << 1 << 0 << H;
        QTest::newRow("export, generic, protocol 1") << 5 << 1 << 1 << N;
        QTest::newRow("import, 43, protocol 1") << 6 << 43 << 1 << H;
        QTest::newRow("import, 44, protocol 2") << 6 << 44 << 2 << H;
        QTest::newRow("import, 34, protocol 1") << 6 << 34 << 1 << N;
        QTest::newRow("export, 0, protocol 1") << 5 << 0 << 1 << N;
        for (int company : {0, 28, 29, 40, 60, 61, 62, 63, 64, 65, 66, 67})
            QTest::addRow("name and type, %d, protocol 1", company) << 23 << company << 1 << H;
        QTest::newRow("name and type, 43, protocol 1") << 23 << 43 << 1 << N;
        QTest::newRow("name and type, 44, protocol 1") << 23 << 44 << 1 << N;
        QTest::newRow("name and type, 1, protocol 1") << 23 << 1 << 1 << N;
        QTest::newRow("name and type, 59, protocol 2") << 23 << 59 << 2 << N;
        QTest::newRow("name and type, 68, protocol 1") << 23 << 68 << 1 << N;
        QTest::newRow("name and type, 43, protocol 0") << 23 << 43 << 0 << H;
        QTest::newRow("name and type, 1, protocol 0") << 23 << 1 << 0 << H;
        // The identity record, the PTZ command and the time record exist only in the native
        // protocol: their operations open a native session under every protocol and brand.
        for (int company : {1, 13, 22, 43, 44})
            for (int protocol : {0, 1}) {
                QTest::addRow("identity write, %d, protocol %d", company, protocol) << 2 << company << protocol << N;
                QTest::addRow("PTZ default, %d, protocol %d", company, protocol) << 4 << company << protocol << N;
                QTest::addRow("NTP, %d, protocol %d", company, protocol) << 7 << company << protocol << N;
            }
        QTest::newRow("reboot, 43, protocol 1") << 21 << 43 << 1 << S;
        QTest::newRow("password, 1, protocol 0") << 13 << 1 << 0 << S;
        // TQNet only: a TQNet session under any protocol.
        for (int company : {1, 13, 36, 43})
            for (int protocol : {0, 1}) {
                QTest::addRow("default parameters, %d, protocol %d", company, protocol) << 3 << company << protocol << N;
                QTest::addRow("match query, %d, protocol %d", company, protocol) << 10 << company << protocol << N;
            }
        QTest::newRow("match check, 13, protocol 0") << 11 << 13 << 0 << S;
    }
    void operationRules()
    {
        QFETCH(int, op);
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(TaskTransport, expected);
        QCOMPARE(OperationTransport(op, company, protocol), expected);
        // On the search page, from either search source: the session is the rule's.
        for (int source : {0, 1}) {
            SessionRuleInput in{company, protocol, true, source, false};
            in.task = expected;
            SessionRuleInput plain = in;
            plain.task = TaskTransport::Session;
            const SessionTransport session = expected == TaskTransport::Http     ? SessionTransport::Wrapper
                                             : expected == TaskTransport::Native ? SessionTransport::Native
                                             : expected == TaskTransport::Onvif  ? SessionTransport::Onvif
                                                                                 : ChooseSessionTransport(plain);
            QCOMPARE(ChooseSessionTransport(in), session);
            QCOMPARE(SessionPossible(session, false, 9000), expected != TaskTransport::Onvif);
            in.onvifDevice = true;
            QCOMPARE(ChooseSessionTransport(in), session);
            QCOMPARE(SessionPossible(session, true, 9000), expected == TaskTransport::Onvif);
            // The network change knows no operation rule.
            in.onvifDevice = false;
            QCOMPARE(NetworkChangeUsesWrapper(in), ChooseSessionTransport(plain) == SessionTransport::Wrapper);
        }
    }

    void protocolKindAndOemType_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("oem");
        QTest::newRow("0") << 0 << 0 << "default";
        QTest::newRow("8") << 8 << 2 << "B09";
        QTest::newRow("9") << 9 << 4 << "default";
        QTest::newRow("11") << 11 << 6 << "B25";
        QTest::newRow("20") << 20 << 7 << "default";
        QTest::newRow("21") << 21 << 4 << "default";
        QTest::newRow("24") << 24 << 1 << "default";
        QTest::newRow("25") << 25 << 5 << "default";
        QTest::newRow("28") << 28 << 8 << "C61";
        QTest::newRow("42") << 42 << 7 << "B07";
        QTest::newRow("43") << 43 << 0 << "B52";
        QTest::newRow("44") << 44 << 0 << "B52";
        QTest::newRow("53") << 53 << 15 << "B06";
        QTest::newRow("56") << 56 << 0 << "default";
        QTest::newRow("-1") << -1 << 0 << "default";
    }
    void protocolKindAndOemType()
    {
        QFETCH(int, company);
        QFETCH(int, kind);
        QFETCH(QString, oem);
        QCOMPARE(int(NativeProtocolKind(company)), kind);
        QCOMPARE(QString::fromLatin1(WrapperOemType(company)), oem);
    }

    // The tasks' short rule, the reboot rule, the activation rule and the network update
    // refusal, company by protocol.
    void taskRules_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("http");
        QTest::addColumn<bool>("nativeReboot");
        QTest::addColumn<bool>("wrapperFields");
        QTest::addColumn<bool>("updateRefused");
        QTest::newRow("1/0") << 1 << 0 << true << false << true << false;
        QTest::newRow("1/1") << 1 << 1 << false << true << false << false;
        QTest::newRow("1/2") << 1 << 2 << false << true << false << false;
        QTest::newRow("43/0") << 43 << 0 << true << false << true << false;
        QTest::newRow("43/1") << 43 << 1 << true << false << true << true;
        QTest::newRow("44/1") << 44 << 1 << true << false << true << true;
        QTest::newRow("44/2") << 44 << 2 << true << false << true << false;
        QTest::newRow("34/1") << 34 << 1 << false << true << false << false;
        QTest::newRow("59/0") << 59 << 0 << true << false << true << false;
    }
    void taskRules()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, http);
        QFETCH(bool, nativeReboot);
        QFETCH(bool, wrapperFields);
        QFETCH(bool, updateRefused);
        QCOMPARE(TasksUseHttp(company, protocol), http);
        QCOMPARE(RebootUsesNativeCommand(company, protocol), nativeReboot);
        QCOMPARE(ActivationUsesWrapperFields(company, protocol), wrapperFields);
        QCOMPARE(NetworkUpdateRefusedForBrand(company, protocol), updateRefused);
    }

    void disconnectRule_data()
    {
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("onvif");
        QTest::addColumn<bool>("wrapper");
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("plan"); // onvif stop, native stop, wrapper end, HTTP logout
        QTest::newRow("nothing open") << false << false << false << false << "----";
        QTest::newRow("nothing open, stale HTTP flag") << false << false << false << true << "----";
        QTest::newRow("native session") << true << false << false << false << "-N--";
        QTest::newRow("ONVIF session") << false << true << false << false << "O---";
        QTest::newRow("wrapper login pending") << false << false << true << false << "--W-";
        QTest::newRow("wrapper login open") << false << false << true << true << "--WH";
        QTest::newRow("native session beside a wrapper login") << true << false << true << true << "-NWH";
    }
    void disconnectRule()
    {
        QFETCH(bool, native);
        QFETCH(bool, onvif);
        QFETCH(bool, wrapper);
        QFETCH(bool, http);
        QFETCH(QString, plan);
        const DisconnectPlan p = PlanDisconnect(native, onvif, wrapper, http);
        const QString got = QString(p.stopOnvif ? "O" : "-") + (p.stopNative ? "N" : "-") + (p.endWrapper ? "W" : "-")
                            + (p.httpLogout ? "H" : "-");
        QCOMPARE(got, plan);
    }
};

QTEST_GUILESS_MAIN(TestTransportRules)
#include "tst_transportrules.moc"
