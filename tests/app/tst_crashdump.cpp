// The crash-dump writer, through a helper program that crashes on purpose.

#include "app/minidumper.h"
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The start values describe a failed run, so a result that was never filled in passes no exit code
// check.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray stderrText;
    QDateTime started, ended;
};

// Runs the helper to its end and gathers what the tests compare. A null dumpDir takes TQ_DUMP_DIR
// out of the environment, while a path sets it.
Run RunHelper(const QString& program, const QString& mode, const QString& dumpDir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the caller's shell would switch off the writer under test.
    env.remove("TQ_NO_CRASH_HANDLER");
    if (dumpDir.isNull())
        env.remove("TQ_DUMP_DIR");
    else
        env.insert("TQ_DUMP_DIR", dumpDir);
    // Sanitizer runtimes keep their hands off the signals the writer handles.
    env.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0:use_sigaltstack=0");
    env.insert("UBSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
    process.setProcessEnvironment(env);
    Run run;
    // Dump names carry whole seconds, so a dump made at 12:00:05.700 reads 12:00:05, before its
    // own start. A second is added at each end to cover this.
    run.started = QDateTime::currentDateTime().addSecs(-1);
    process.start(program, {mode});
    // The outcome is not reported here, so a helper that hangs or does not start has to show in
    // the caller's exit code check.
    process.waitForFinished(60000);
    run.ended = QDateTime::currentDateTime().addSecs(1);
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.stderrText = process.readAllStandardError();
    return run;
}

QString Helper()
{
    return testenv::BuiltPath(QStringLiteral("tests/crashhelper"));
}

} // namespace

// The crashes happen in a separate process, since a crash in the test program would end the tests
// with it.
class TestCrashDump : public QObject {
    Q_OBJECT

private slots:
    void dumpFileName()
    {
        // The times are given in UTC so that the expected names do not depend on the machine's
        // time zone.
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        QCOMPARE(MiniDumper::DumpFileName("/opt/tool/", "Tarrow", t.toSecsSinceEpoch()),
                 std::string("/opt/tool/Tarrow_2024_03_05_14_07_09.dmp"));
        const QDateTime leap(QDate(2000, 2, 29), QTime(23, 59, 59), Qt::UTC);
        QCOMPARE(MiniDumper::DumpFileName("", "x", leap.toSecsSinceEpoch()), std::string("x_2000_02_29_23_59_59.dmp"));
        QCOMPARE(MiniDumper::DumpFileName("", "x", 0), std::string("x_1970_01_01_00_00_00.dmp"));
    }

    void crashLeavesOneDump_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::newRow("segv") << "segv" << SIGSEGV;
        QTest::newRow("abort") << "abort" << SIGABRT;
        // An exception that nobody catches ends in std::terminate, which aborts, so the signal is
        // that of a plain abort.
        QTest::newRow("uncaught exception") << "throw" << SIGABRT;
        QTest::newRow("qFatal") << "qfatal" << SIGABRT;
        QTest::newRow("fpe") << "fpe" << SIGFPE;
        // Both threads may reach the writer together, and still one file and one exit code must
        // result.
        QTest::newRow("two threads at once") << "two-threads" << SIGSEGV;
        // A handler cannot run on the exhausted stack, so this row needs an alternate signal stack
        // on that thread too.
        QTest::newRow("stack overflow on a thread") << "overflow-thread" << SIGSEGV;
    }
    void crashLeavesOneDump()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QTemporaryDir dir;
        const Run run = RunHelper(Helper(), mode, dir.path());
        // The helper must exit by itself after the dump: a process killed by the signal would give
        // CrashExit. For SIGSEGV, 11, the code is 128 + 11 = 139.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 128 + signal);

        const QStringList dumps = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(dumps.size(), 1);
        const QRegularExpression name("^crashhelper_(\\d{4})_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)\\.dmp$");
        const QRegularExpressionMatch m = name.match(dumps.first());
        QVERIFY2(m.hasMatch(), qPrintable(dumps.first()));
        // The parts are read as local time, like the clock readings in Run, so the name must carry
        // local time.
        const QDateTime when(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                             QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
        QVERIFY2(when >= run.started.addSecs(-1) && when <= run.ended, qPrintable(when.toString()));

        QFile file(QDir(dir.path()).filePath(dumps.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray dump = file.readAll();
        QVERIFY(dump.contains("signal: " + QByteArray::number(signal)));
        QVERIFY(dump.contains("fault address: 0x"));
        QVERIFY(dump.contains("registers:\n"));
        QVERIFY(dump.contains("backtrace:\n"));
        QVERIFY(dump.contains("memory map:\n"));
        QVERIFY(dump.contains("crashhelper")); // the maps name the program
        // Other output, such as the message of an uncaught exception, is allowed; the writer's own
        // failure report is not.
        QVERIFY2(run.stderrText.isEmpty() || !run.stderrText.contains("MiniDumper"), run.stderrText.constData());
    }

    // Without TQ_DUMP_DIR the dump lands in the program folder, named after the program
    // without the part from its last dot.
    void dumpBesideTheProgram()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("Tool.bin");
        QVERIFY(QFile::copy(Helper(), copy));
        QFile::setPermissions(copy, QFile::permissions(Helper()));
        const Run run = RunHelper(copy, "segv", QString());
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        // The filter leaves out Tool.bin, which lies in the same folder.
        const QStringList dumps = QDir(dir.path()).entryList({"*.dmp"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QVERIFY2(dumps.first().startsWith("Tool_"), qPrintable(dumps.first()));
    }

    void unwritableFolder()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("no/such/folder");
        const Run run = RunHelper(Helper(), "segv", missing);
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        // Error 2 is ENOENT: the writer does not create missing folders. A failed dump must still
        // end in the signal's exit code.
        const QRegularExpression text("-----------MiniDumper-----------\\n"
                                      "Failed to create the mini-dump file '" + QRegularExpression::escape(missing)
                                      + "/crashhelper_\\d{4}(_\\d\\d){5}\\.dmp' \\(error 2\\)\\n");
        QVERIFY2(text.match(QString::fromUtf8(run.stderrText)).hasMatch(), run.stderrText.constData());
        QVERIFY(QDir(dir.path()).entryList({"*.dmp"}, QDir::Files).isEmpty());
    }

    void switchedOff()
    {
        // RunHelper would remove the very variable this test sets, so the process is started by
        // hand.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TQ_NO_CRASH_HANDLER", "1");
        process.setProcessEnvironment(env);
        process.start(Helper(), {"segv"});
        QVERIFY(process.waitForFinished(60000));
        // The helper's own code 3, not 139, shows that the writer did not handle the signal.
        QCOMPARE(process.exitCode(), 3);
    }
};

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_crashdump.moc"
