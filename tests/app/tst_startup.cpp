// Starts the built program the way a user would, with APPDATA pointing at an empty folder,
// and lets it close its window by itself.

#include "testenv.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program as a child process and judges it from outside: by how it exits, the
// settings file it leaves and what it writes to standard error. Each test builds its own
// environment on top of the system's, with a fresh temporary folder as APPDATA, so neither depends
// on the other's run. The first compares the copied settings with their sources; the second turns
// the trace output into a list of events and checks their order.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCopiesTheShippedSettings()
    {
        const QString program = testenv::ProgramFile(TQ_TEST_VARIANT);
        const QString folder = QString(TQ_TEST_VARIANT) == "quillet" ? "Quillet" : "Velkor Config Tool";
        // Declared before the process, so it is destroyed after it: the folder is removed only
        // once the child has ended.
        QTemporaryDir appData;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", appData.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TQ_QUIT_AFTER_MS", "300");
        process.setProcessEnvironment(env);
        process.start(program, QStringList());
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        // Checked first because an exit code means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        const QString settings = appData.path() + "/" + folder + "/config.xml";
        QVERIFY2(QFileInfo::exists(settings), qPrintable(settings));
        QCOMPARE(testenv::ReadFile(settings), testenv::ReadFile(QFileInfo(program).absolutePath() + "/config.xml"));
        QCOMPARE(testenv::ReadFile(settings), testenv::ReadFile(testenv::DistDir() + "/config.xml"));
        // The mask keeps the read, write and execute bits of owner, user, group and others. The
        // expected value is 0x6600, so any execute, group or other bit fails.
        QCOMPARE(QFileInfo(settings).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    // The device libraries come up before the pool and the window, and go down after the
    // pool has stopped and the window is gone; nothing calls back once they are released.
    void startupAndShutdownOrder()
    {
        QTemporaryDir appData;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", appData.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TQ_QUIT_AFTER_MS", "500");
        env.insert("TQSDK_TRACE", "1");
        env.insert("QT_LOGGING_RULES", "tq.startup.debug=true");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(testenv::ProgramFile(TQ_TEST_VARIANT), QStringList());
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        QCOMPARE(process.exitCode(), 0);

        QStringList events;
        for (const QString& line : QString::fromLocal8Bit(process.readAllStandardError()).split('\n')) {
            // Drops the six characters of "TQSDK ", so "TQSDK call TQNetInit" becomes "call
            // TQNetInit"; the branch below drops the twelve of "tq.startup: ".
            if (line.startsWith("TQSDK call ") || line.startsWith("TQSDK callback"))
                events << line.mid(6);
            else if (line.startsWith("tq.startup: "))
                events << line.mid(12);
        }
        const QStringList expectedOrder{
            "call TQNetInit", "call TQNetSetEncription", "call TQOnvifInit", "call TQOnvifSetSearchTimeout",
            "worker pool created", "main window shown", "worker pool stopped", "main window destroyed",
            "call TQNetRelease", "call TQOnvifRelease", "call tq_wrapper_release", "device libraries released"};
        int at = -1;
        for (const QString& step : expectedOrder) {
            // Searching from just past the last match lets other events lie between the steps. A
            // missing step gives -1, which is never above `at`, even at the start.
            const int next = events.indexOf(step, at + 1);
            QVERIFY2(next > at, qPrintable(step + " missing or out of order in: " + events.join(" | ")));
            at = next;
        }
        // Before "worker pool created" only the four start calls happen.
        QCOMPARE(events.indexOf("worker pool created"), 4);
        // Cannot be -1 here, since the loop above has already found this call.
        const int released = events.indexOf("call TQNetRelease");
        for (int i = released; i < events.size(); ++i)
            QVERIFY2(!events.at(i).startsWith("callback"), qPrintable(events.join(" | ")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
