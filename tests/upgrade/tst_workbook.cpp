// The upgrade records workbook, read back with python3-openpyxl: a new day's file, rows
// appended on the same day, a workbook made by openpyxl with two sheets (the active one gets
// the rows; the other sheet, the styles and every other part stay byte for byte), a run
// that crosses midnight, the reason texts byte for byte, files that are not workbooks (or
// whose parts inflate past the bound), a workbook that is a link, and a run killed before it
// ended, whose ended records the next start finds.

#include "core/apppaths.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "testenv.h"
#include "upgrade/upgraderecords.h"
#include "upgrade/upgraderesultchecker.h"
#include "core/workbook.h"
#include "upgradefixture.h"
#include "verifierfixture.h"

#include <QtTest>

#include <cstdio>

using namespace upgradefixture;

namespace {

const QDateTime kKilledRunDay(QDate(2024, 6, 3), QTime(10, 0, 0));
constexpr char kRecordsEnded[] = "records ended";

const QStringList kHeader = {"Mac", "S/N", "P2P", "Name", "IP", "Old Version", "New Version", "Start Time",
                             "Finished Time", "Result", "Reason"};

QList<QStringList> Rows(int count, const QString& tag)
{
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.append({tag + QString::number(i), QStringLiteral("SN%1").arg(i), QString(), QStringLiteral("cam")});
    return rows;
}

// Runs a python3 script (with openpyxl) and returns its standard output.
QByteArray Python(const QString& script, const QStringList& args, bool* ok)
{
    QProcess p;
    p.start(Python3(), QStringList{QStringLiteral("-c"), script} + args);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!*ok)
        qWarning("%s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// The SHA-256 of every part of a package, by name.
QMap<QString, QString> PartDigests(const QString& path)
{
    bool ok = false;
    const QByteArray out = Python(QStringLiteral("import hashlib, sys, zipfile\n"
                                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                                 "for n in z.namelist():\n"
                                                 "    print(n, hashlib.sha256(z.read(n)).hexdigest())\n"),
                                  {path}, &ok);
    QMap<QString, QString> parts;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2)
            parts.insert(QString::fromUtf8(f[0]), QString::fromUtf8(f[1]));
    }
    return parts;
}

} // namespace

class TestWorkbook : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
    }
    void cleanup() { TestClock::System(); }

    // A new file: one sheet, the header, the rows from row 2 on; an appended run goes right
    // below, without a second header.
    void newFileThenSameDay()
    {
        const QString path = Path(QStringLiteral("day.xlsx"));
        Workbook book(path);
        QVERIFY2(book.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(3, "a")), qPrintable(book.ErrorText()));
        QVERIFY2(book.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(2, "b")), qPrintable(book.ErrorText()));
        const SheetRead read = ReadWorkbook(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.sheets, QStringList{QStringLiteral("Search Result")});
        const QList<QStringList> rows = read.rows.value(QStringLiteral("Search Result"));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[0], kHeader);
        QCOMPARE(rows[1].value(0), QStringLiteral("a0"));
        QCOMPARE(rows[3].value(0), QStringLiteral("a2"));
        QCOMPARE(rows[4].value(0), QStringLiteral("b0"));
        QCOMPARE(rows[5].value(1), QStringLiteral("SN1"));
        // Nothing is left beside it.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).size(), 0);
        QFile::remove(path);
    }

    // A workbook openpyxl made, with two sheets and styles: the rows go below the last used
    // row of the active sheet (an empty styled row there takes them, keeping its height);
    // every other part of the package stays as it was, byte for byte.
    void openpyxlWorkbook()
    {
        const QString path = Path(QStringLiteral("made.xlsx"));
        bool ok = false;
        Python(QStringLiteral("import sys, openpyxl\n"
                              "from openpyxl.styles import Font, PatternFill\n"
                              "b = openpyxl.Workbook()\n"
                              "a = b.active\n"
                              "a.title = 'Inventory'\n"
                              "a['A1'] = 'keep me'\n"
                              "a['B2'] = 42\n"
                              "s = b.create_sheet('Log')\n"
                              "s['A1'] = 'when'\n"
                              "s['A1'].font = Font(bold=True)\n"
                              "s['B1'] = 'what'\n"
                              "s['A2'] = 'monday'\n"
                              "s['C3'] = 'x'\n"
                              "s['C3'].fill = PatternFill('solid', fgColor='FFFF00')\n"
                              "s.row_dimensions[5].height = 30\n"
                              "b.active = 1\n"
                              "b.save(sys.argv[1])\n"),
               {path}, &ok);
        QVERIFY(ok);
        const QMap<QString, QString> before = PartDigests(path);
        QVERIFY(before.contains(QStringLiteral("xl/styles.xml")));

        Workbook book(path);
        QVERIFY2(book.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(3, "r")), qPrintable(book.ErrorText()));

        const SheetRead read = ReadWorkbook(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.sheets, (QStringList{QStringLiteral("Inventory"), QStringLiteral("Log")}));
        QCOMPARE(read.active, QStringLiteral("Log"));
        const QList<QStringList> log = read.rows.value(QStringLiteral("Log"));
        QCOMPARE(log.size(), 6);
        QCOMPARE(log[0].value(0), QStringLiteral("when"));
        QCOMPARE(log[2].value(2), QStringLiteral("x"));
        QCOMPARE(log[3].value(0), QStringLiteral("r0"));
        QCOMPARE(log[5].value(0), QStringLiteral("r2"));
        QCOMPARE(log[5].value(1), QStringLiteral("SN2"));
        const QList<QStringList> inventory = read.rows.value(QStringLiteral("Inventory"));
        QCOMPARE(inventory.size(), 2);
        QCOMPARE(inventory[0].value(0), QStringLiteral("keep me"));

        const QMap<QString, QString> after = PartDigests(path);
        QCOMPARE(after.keys(), before.keys());
        for (const QString& part : before.keys()) {
            if (part != QLatin1String("xl/worksheets/sheet2.xml"))
                QVERIFY2(after.value(part) == before.value(part), qPrintable(part));
        }
        QVERIFY(after.value(QStringLiteral("xl/worksheets/sheet2.xml")) != before.value(QStringLiteral("xl/worksheets/sheet2.xml")));

        // The styles of the old cells, the height of the styled row, the used range.
        const QByteArray out = Python(QStringLiteral("import sys, openpyxl\n"
                                                     "s = openpyxl.load_workbook(sys.argv[1])['Log']\n"
                                                     "print(s['A1'].font.b, s['C3'].fill.fgColor.rgb, "
                                                     "s.row_dimensions[5].height, s.max_row, s.max_column, s['A5'].value)\n"),
                                      {path}, &ok);
        QVERIFY(ok);
        QCOMPARE(QString::fromUtf8(out).trimmed(), QStringLiteral("True 00FFFF00 30.0 6 4 r1"));
    }

    // The reason texts of the records, as the sheet carries them: misspellings kept, the
    // full-width comma of reason 8, reason 2 with its number.
    void reasonTextsByteForByte()
    {
        const QList<QByteArray> expected = {
            "",
            "Unknown reason.",
            "Search failed after %1 seconds.",
            "Unexcepted device version (same as version before upgrate).",
            "Upgrade stopped manually while holding.",
            "Upgrade stopped manually while searching.",
            "Upgrade stopped manually while rebooting, result is not corrected yet.",
            "Login failed.",
            "Upload disconnected\xEF\xBC\x8Cmaybe file is incompatible to the device.",
            "Upload failed.",
            "Read upgrade file failed.",
            "Invalid upgrade file.",
            "Upgrade file dose not match with the device.",
            "Device could not be told from another device with the same MAC.",
            "Device listed without MAC, result could not be judged.",
            "Device listed without version, result could not be judged.",
            "Device answered without version, result could not be judged.",
            "Unexpected device version (not the version of the upgrade file).",
        };
        QList<QStringList> rows;
        for (int code = 0; code < expected.size(); ++code) {
            QCOMPARE(GetUpgradeFailReasons(code).toUtf8(), expected[code]);
            rows.append({QString::number(code), GetUpgradeFailReasons(code)});
        }
        QCOMPARE(GetUpgradeFailReasons(int(expected.size())), QString());
        QCOMPARE(GetUpgradeFailReasons(-1), QString());
        rows.append({QStringLiteral("2"), GetUpgradeFailReasons(2).arg(300)});

        const QString path = Path(QStringLiteral("reasons.xlsx"));
        Workbook book(path);
        QVERIFY(book.AppendRows(QStringLiteral("Search Result"), kHeader, rows));
        // Once more, through the appending side.
        QVERIFY(book.AppendRows(QStringLiteral("Search Result"), kHeader, rows));
        bool ok = false;
        const QByteArray out = Python(QStringLiteral("import sys, openpyxl\n"
                                                     "s = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                     "for r in s.iter_rows(min_row=2, values_only=True):\n"
                                                     "    sys.stdout.buffer.write(((r[1] or '') + '\\n').encode('utf-8'))\n"),
                                      {path}, &ok);
        QVERIFY(ok);
        QList<QByteArray> lines = out.split('\n');
        lines.removeLast();
        QCOMPARE(lines.size(), 2 * rows.size());
        for (int half = 0; half < 2; ++half) {
            for (int code = 0; code < expected.size(); ++code)
                QCOMPARE(lines[half * rows.size() + code], expected[code]);
            QCOMPARE(lines[half * rows.size() + expected.size()], QByteArray("Search failed after 300 seconds."));
        }
        const QMap<int, QString>& columns = GetUpgradeRecordColumns();
        QCOMPARE(columns.values(), kHeader);
        QCOMPARE(columns.firstKey(), 0);
        QCOMPARE(columns.lastKey(), 10);
    }

    // What a device could report that XML cannot carry does not spoil the workbook.
    void cellTexts()
    {
        QCOMPARE(Workbook::CellText(QStringLiteral("a\x01" "b")), QString::fromUtf8("a\xEF\xBF\xBD" "b"));
        QCOMPARE(Workbook::CellText(QString(40000, QLatin1Char('x'))).size(), 32767);
        QCOMPARE(Workbook::CellReference(0, 0), QStringLiteral("A1"));
        QCOMPARE(Workbook::CellReference(9, 26), QStringLiteral("AA10"));
        const QString path = Path(QStringLiteral("odd.xlsx"));
        const QList<QStringList> rows = {{QStringLiteral(" padded "), QStringLiteral("<tag>&amp;"),
                                          QString::fromUtf8("\x07" "bell"), QString::fromUtf8("\xF0\x9F\x93\xB7 cam")}};
        Workbook book(path);
        QVERIFY(book.AppendRows(QStringLiteral("Search Result"), kHeader, rows));
        QVERIFY(book.AppendRows(QStringLiteral("Search Result"), kHeader, rows));
        const SheetRead read = ReadWorkbook(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        const QList<QStringList> sheet = read.rows.value(QStringLiteral("Search Result"));
        QCOMPARE(sheet.size(), 3);
        for (int r = 1; r <= 2; ++r) {
            QCOMPARE(sheet[r].value(0), QStringLiteral(" padded "));
            QCOMPARE(sheet[r].value(1), QStringLiteral("<tag>&amp;"));
            QCOMPARE(sheet[r].value(2), QString::fromUtf8("\xEF\xBF\xBD" "bell"));
            QCOMPARE(sheet[r].value(3), QString::fromUtf8("\xF0\x9F\x93\xB7 cam"));
        }
    }

    // A file at the path that is not a workbook this class can read is left as it is.
    void notAWorkbook_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("not a zip at all");
        QTest::newRow("empty") << QByteArray();
        bool ok = false;
        const QByteArray zip = Python(QStringLiteral("import io, sys, zipfile\n"
                                                     "b = io.BytesIO()\n"
                                                     "z = zipfile.ZipFile(b, 'w')\n"
                                                     "z.writestr('a.txt', 'hello')\n"
                                                     "z.close()\n"
                                                     "sys.stdout.buffer.write(b.getvalue())\n"),
                                      {}, &ok);
        QVERIFY(ok);
        QTest::newRow("zip without a workbook") << zip;
        const QByteArray dtd = Python(QStringLiteral("import io, sys, zipfile\n"
                                                     "b = io.BytesIO()\n"
                                                     "z = zipfile.ZipFile(b, 'w')\n"
                                                     "z.writestr('xl/workbook.xml', '<!DOCTYPE x [<!ENTITY a \"aaaa\">]>"
                                                     "<workbook><sheets><sheet/></sheets></workbook>')\n"
                                                     "z.close()\n"
                                                     "sys.stdout.buffer.write(b.getvalue())\n"),
                                      {}, &ok);
        QVERIFY(ok);
        QTest::newRow("document type declaration") << dtd;
        // A small file whose sheet would inflate to 65 MiB: a workbook in all else.
        const QByteArray inflating = Python(QStringLiteral("import io, sys, zipfile, openpyxl\n"
                                                           "b = io.BytesIO()\n"
                                                           "w = openpyxl.Workbook()\n"
                                                           "w.active['A1'] = 'x'\n"
                                                           "w.save(b)\n"
                                                           "src = zipfile.ZipFile(b)\n"
                                                           "out = io.BytesIO()\n"
                                                           "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                                           "for n in src.namelist():\n"
                                                           "    data = src.read(n)\n"
                                                           "    if n == 'xl/worksheets/sheet1.xml':\n"
                                                           "        data = data.replace(b'<sheetData>', b'<!--' + b' ' * (65 << 20) + b'--><sheetData>', 1)\n"
                                                           "    z.writestr(n, data)\n"
                                                           "z.close()\n"
                                                           "sys.stdout.buffer.write(out.getvalue())\n"),
                                            {}, &ok);
        QVERIFY(ok);
        QVERIFY(inflating.size() < 1024 * 1024);
        QTest::newRow("parts inflate past 64 MiB") << inflating;
    }
    void notAWorkbook()
    {
        QFETCH(QByteArray, bytes);
        const QString path = Path(QStringLiteral("bad.xlsx"));
        QVERIFY(testenv::WriteFile(path, bytes));
        Workbook book(path);
        QVERIFY(!book.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(1, "x")));
        QVERIFY(!book.ErrorText().isEmpty());
        QCOMPARE(testenv::ReadFile(path), bytes);
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).size(), 0);
        QFile::remove(path);
    }

    // A workbook that is a link is written through it: the file it leads to takes the rows
    // and the link stays; a link that leads to no file is left as it is.
    void linkedWorkbook_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a workbook") << true;
        QTest::newRow("link to no file") << false;
    }
    void linkedWorkbook()
    {
        QFETCH(bool, targetExists);
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("elsewhere")));
        const QString target = Path(QStringLiteral("elsewhere/records.xlsx"));
        const QString link = Path(QStringLiteral("day.xlsx"));
        if (targetExists) {
            Workbook first(target);
            QVERIFY2(first.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(1, "a")),
                     qPrintable(first.ErrorText()));
        }
        QVERIFY(QFile::link(target, link));
        Workbook book(link);
        QCOMPARE(book.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(2, "b")), targetExists);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        if (targetExists) {
            const SheetRead read = ReadWorkbook(target);
            QVERIFY2(read.ok, qPrintable(read.error));
            const QList<QStringList> rows = read.rows.value(QStringLiteral("Search Result"));
            QCOMPARE(rows.size(), 4);
            QCOMPARE(rows[1].value(0), QStringLiteral("a0"));
            QCOMPARE(rows[3].value(0), QStringLiteral("b1"));
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
        for (const QString& folder : {dir_.path(), Path(QStringLiteral("elsewhere"))})
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).size(), 0);
        QFile::remove(link);
        QFile::remove(target);
    }

    // A run killed (kill -9) while a record still waits for its device: the records that
    // had ended are in the day's workbook, and the next start's run goes right below them.
    void killedRunKeepsEndedRecords()
    {
        const QString day = UpgradeRecordsPath(GetSettingDir().absolutePath(), kKilledRunDay);
        QFile::remove(day);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TQ_KILLED_RUN_APPDATA"), sandbox_.appData());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QCoreApplication::applicationName(), QStringLiteral("killedRunChild")});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains(kRecordsEnded) && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains(kRecordsEnded), said.constData());
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const auto rowsOfDay = [&](SheetRead* read) {
            *read = ReadWorkbook(day);
            return read->rows.value(QStringLiteral("Search Result"));
        };
        SheetRead read;
        QList<QStringList> rows = rowsOfDay(&read);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], kHeader);
        QCOMPARE(rows[1].value(0), QStringLiteral("AA:BB:CC:00:00:10"));
        QCOMPARE(rows[1].value(10), GetUpgradeFailReasons(ReasonLoginFailed));
        QCOMPARE(rows[2].value(0), QStringLiteral("AA:BB:CC:00:00:12"));
        QCOMPARE(rows[2].value(10), GetUpgradeFailReasons(ReasonUploadFailed));

        TestClock::Fix(kKilledRunDay.toMSecsSinceEpoch());
        {
            verifierfixture::Run next(1);
            next.Record(0)->DeviceFailed(ReasonLoginFailed);
            QCOMPARE(next.verifier->LastRecordsPath(), day);
        }
        rows = rowsOfDay(&read);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[1].value(0), QStringLiteral("AA:BB:CC:00:00:10"));
        QCOMPARE(rows[3].value(10), GetUpgradeFailReasons(ReasonLoginFailed));
        QFile::remove(day);
    }
    // The run killedRunKeepsEndedRecords kills: three devices, two of which fail before
    // their uploads; once those have ended it says so and waits, the third still holding.
    void killedRunChild()
    {
        const QByteArray appData = qgetenv("TQ_KILLED_RUN_APPDATA");
        if (appData.isEmpty())
            QSKIP("run by killedRunKeepsEndedRecords");
        qputenv("APPDATA", appData);
        TestClock::Fix(kKilledRunDay.toMSecsSinceEpoch());
        verifierfixture::Run run(3);
        run.Record(0)->DeviceFailed(ReasonLoginFailed);
        run.Record(2)->DeviceFailed(ReasonUploadFailed);
        QCoreApplication::sendPostedEvents();
        std::printf("\n%s\n", kRecordsEnded);
        std::fflush(stdout);
        // Killed here; a parent that went away closes the input first.
        std::getchar();
    }

    // A run that crosses midnight goes into the workbook of the day it finished on, under
    // "upgrade records" in the settings folder, with the times of the run.
    void runAcrossMidnight()
    {
        const QDateTime lateEvening(QDate(2024, 5, 1), QTime(23, 59, 50));
        TestClock::Fix(lateEvening.toMSecsSinceEpoch());
        QObject page;
        auto verifier = std::make_shared<UpgradeResultChecker>(&page, nullptr);
        DeviceInfo d;
        SetRecord(&d, QStringLiteral("127.81.0.1"), QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("V1"));
        d.currentOp = OpUpgrade;
        auto record = std::make_shared<SearchWorker::DeviceInfo>(&d);
        record->queuedSecs = ClockNowSecs();
        record->verifier = verifier;
        verifier->SetRecords({record});
        TestClock::Advance(20000);
        record->DeviceFailed(ReasonLoginFailed);

        const QString expected = GetSettingDir().absolutePath() + QStringLiteral("/./upgrade records/2024-05-02.xlsx");
        QCOMPARE(verifier->LastRecordsPath(), expected);
        QVERIFY(QFileInfo::exists(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records/2024-05-02.xlsx")));
        QVERIFY(!QFileInfo::exists(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records/2024-05-01.xlsx")));
        const SheetRead read = ReadWorkbook(expected);
        QVERIFY2(read.ok, qPrintable(read.error));
        const QList<QStringList> rows = read.rows.value(QStringLiteral("Search Result"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], kHeader);
        QCOMPARE(rows[1].value(0), QStringLiteral("AA:00:00:00:00:01"));
        QCOMPARE(rows[1].value(1), QStringLiteral("SN-AA:00:00:00:00:01"));
        QCOMPARE(rows[1].value(4), QStringLiteral("127.81.0.1"));
        QCOMPARE(rows[1].value(5), QStringLiteral("V1"));
        QCOMPARE(rows[1].value(6), QString());
        QCOMPARE(rows[1].value(7), QStringLiteral("2024-05-01 23:59:50"));
        QCOMPARE(rows[1].value(8), QStringLiteral("2024-05-02 00:00:10"));
        QCOMPARE(rows[1].value(9), QStringLiteral("Failed"));
        QCOMPARE(rows[1].value(10), QStringLiteral("Login failed."));
        verifier->Shutdown();
        d.upgradeUpload = UpgradeUpload();
    }
};

QTEST_MAIN(TestWorkbook)
#include "tst_workbook.moc"
