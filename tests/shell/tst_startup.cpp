// Starts the built program the way a user would, with APPDATA pointing at an empty folder,
// and lets it close its window by itself.

#include "testenv.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCopiesTheShippedSettings()
    {
        const QString program = QStringLiteral(TQ_PROGRAM);
        const QString folder = QString(TQ_TEST_VARIANT) == "quillet" ? "Quillet" : "Velkor Config Tool";
        QTemporaryDir appData;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", appData.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Must stay well below the 60000 ms that waitForFinished allows, or the wait gives up
        // before the program has ended.
        env.insert("TQ_QUIT_AFTER_MS", "300");
        process.setProcessEnvironment(env);
        process.start(program, QStringList());
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        // A crashed process has no meaningful exit code, so how it ended is checked before the
        // code itself.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        const QString settings = appData.path() + "/" + folder + "/config.xml";
        QVERIFY2(QFileInfo::exists(settings), qPrintable(settings));
        // The copy is held against two sources, the file beside the program and the one in
        // DistDir, so an outdated file beside the program fails the test too.
        QCOMPARE(testenv::ReadFile(settings), testenv::ReadFile(QFileInfo(program).absolutePath() + "/config.xml"));
        QCOMPARE(testenv::ReadFile(settings), testenv::ReadFile(testenv::DistDir() + "/config.xml"));
        // The mask keeps the read, write and execute bits of owner, user, group and others. The
        // expected value is 0x6600: any group, other or execute bit fails.
        QCOMPARE(QFileInfo(settings).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
