// The upgrade records workbook, read back with python3-openpyxl: a new day's file, rows
// appended on the same day, a workbook made by openpyxl with two sheets (the active one gets
// the rows; the other sheet, the styles and every other part stay byte for byte), a run
// that crosses midnight, the reason texts byte for byte, files that are not workbooks (or
// whose parts inflate past the bound, those copied as those read, parts that share one
// compressed block among them), a workbook that is a link, a run killed before it
// ended, whose ended records the next start finds, saves that wait without holding
// up the window's thread, and records that no save could take, a named pipe at the
// workbook's path and leftovers of killed saves in the records folder.

#include "core/apppaths.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "testenv.h"
#include "upgrade/recordswriter.h"
#include "upgrade/upgraderecords.h"
#include "upgrade/upgraderesultchecker.h"
#include "core/workbook.h"
#include "upgradefixture.h"
#include "verifierfixture.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using namespace upgradefixture;

namespace {

// What stands in the records' way in recordsStayUntilSaved.
enum RecordsSetup { FolderCannotBeMade, ReadOnlyFolders, PipeAtWorkbook, LeftoverParts };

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

// A workbook (one sheet, "x" in A1) whose package also lists `entries` parts that all share
// the compressed bytes of one block of `kib` KiB (zeros, or random bytes that do not
// compress): the file stays small whatever the parts add up to.
QByteArray SharedBlockWorkbook(const QString& block, int entries, int kib)
{
    bool ok = false;
    const QByteArray bytes = Python(
        QStringLiteral("import io, os, struct, sys, zipfile, openpyxl\n"
                       "kind, entries, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                       "w = openpyxl.Workbook()\n"
                       "w.active['A1'] = 'x'\n"
                       "b = io.BytesIO()\n"
                       "w.save(b)\n"
                       "src = zipfile.ZipFile(b)\n"
                       "out = io.BytesIO()\n"
                       "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                       "for n in src.namelist():\n"
                       "    z.writestr(n, src.read(n))\n"
                       "first = b'xl/media/p0000.bin'\n"
                       "z.writestr(first.decode(), bytes(kib << 10) if kind == 'zeros' else os.urandom(kib << 10))\n"
                       "z.close()\n"
                       "data = out.getvalue()\n"
                       "end = data.rfind(b'PK\\x05\\x06')\n"
                       "sig, disk, cdisk, ndisk, ntotal, cdsize, cdoff, clen = struct.unpack('<IHHHHIIH', data[end:end + 22])\n"
                       "cd = data[cdoff:cdoff + cdsize]\n"
                       "pos = 0\n"
                       "while pos < len(cd):\n"
                       "    nlen, elen, klen = struct.unpack('<HHH', cd[pos + 28:pos + 34])\n"
                       "    size = 46 + nlen + elen + klen\n"
                       "    if cd[pos + 46:pos + 46 + nlen] == first:\n"
                       "        record = cd[pos:pos + size]\n"
                       "    pos += size\n"
                       "more = b''.join(record[:46] + b'xl/media/p%04d.bin' % i + record[46 + len(first):]\n"
                       "                for i in range(1, entries))\n"
                       "cd += more\n"
                       "sys.stdout.buffer.write(data[:cdoff] + cd + struct.pack('<IHHHHIIH', sig, disk, cdisk,\n"
                       "    ndisk + entries - 1, ntotal + entries - 1, len(cd), cdoff, 0))\n"),
        {block, QString::number(entries), QString::number(kib)}, &ok);
    return ok ? bytes : QByteArray();
}

// A reader of a named pipe waits in its open until the writing end is opened. Open opens
// it (and closes it at once: the reader then finds an empty pipe), as soon as the reader is
// there; at the latest a minute after the gate was made, or when it goes away.
class PipeGate {
public:
    explicit PipeGate(const QString& path) : path_(QFile::encodeName(path))
    {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
            // Without a reader the open fails at once (ENXIO): tried again for a while.
            for (int attempt = 0; attempt < 2000; ++attempt) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                wake_.wait_for(lock, std::chrono::milliseconds(5));
            }
        });
    }
    ~PipeGate()
    {
        Open();
        thread_.join();
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        wake_.notify_all();
    }

private:
    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    std::thread thread_;
};

// Holds the records writer's saves: each waits on the writer's thread until the gate opens.
class SaveGate {
public:
    SaveGate()
    {
        UpgradeRecordsWriter::SetBeforeSave([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrived_;
            wake_.notify_all();
            wake_.wait(lock, [this] { return open_; });
        });
    }
    ~SaveGate()
    {
        Open();
        UpgradeRecordsWriter::SetBeforeSave({});
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        wake_.notify_all();
    }
    // The saves that reached the gate so far.
    int Arrived() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int arrived_ = 0;
    bool open_ = false;
};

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
    // full-width comma of reason 8, reason 2 with its number, reason 20 with what the device
    // said.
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
            "Device not activated, set a password first.",
            "Device could not be told from another device answering as it.",
            "Upgrade rejected by device: %1.",
            "Device answered without an upgrade token.",
        };
        QList<QStringList> rows;
        for (int code = 0; code < expected.size(); ++code) {
            QCOMPARE(GetUpgradeFailReasons(code).toUtf8(), expected[code]);
            rows.append({QString::number(code), GetUpgradeFailReasons(code)});
        }
        QCOMPARE(GetUpgradeFailReasons(int(expected.size())), QString());
        QCOMPARE(GetUpgradeFailReasons(-1), QString());
        rows.append({QStringLiteral("2"), GetUpgradeFailReasons(2).arg(300)});
        rows.append({QStringLiteral("20"), GetUpgradeFailReasons(ReasonDeviceRefused).arg("HTTP 413: file_too_large")});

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
            QCOMPARE(lines[half * rows.size() + expected.size() + 1],
                     QByteArray("Upgrade rejected by device: HTTP 413: file_too_large."));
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
        // Parts the append only copies count as much as the parts it reads: one that
        // inflates past the bound, and 2,000 that share one compressed block (each copy
        // would write the block again: 2,000 MiB of parts, or 125 MiB of file).
        const QByteArray bomb = SharedBlockWorkbook(QStringLiteral("zeros"), 1, 65 * 1024);
        QVERIFY(!bomb.isEmpty() && bomb.size() < 1024 * 1024);
        QTest::newRow("a copied part inflates past 64 MiB") << bomb;
        const QByteArray zeros = SharedBlockWorkbook(QStringLiteral("zeros"), 2000, 1024);
        QVERIFY(!zeros.isEmpty() && zeros.size() < 1024 * 1024);
        QTest::newRow("2,000 parts share a block of zeros") << zeros;
        const QByteArray random = SharedBlockWorkbook(QStringLiteral("random"), 2000, 64);
        QVERIFY(!random.isEmpty() && random.size() < 1024 * 1024);
        QTest::newRow("2,000 parts share a block that does not compress") << random;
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

    // Parts that share a compressed block but stay within the bound together are copied,
    // each whole, and the workbook takes the rows (twice: the copy is a workbook too).
    void sharedBlockWithinTheBound()
    {
        const QString path = Path(QStringLiteral("shared.xlsx"));
        QVERIFY(testenv::WriteFile(path, SharedBlockWorkbook(QStringLiteral("random"), 100, 64)));
        for (const char* tag : {"a", "b"}) {
            Workbook book(path);
            QVERIFY2(book.AppendRows(QStringLiteral("Search Result"), kHeader, Rows(2, tag)), qPrintable(book.ErrorText()));
        }
        const SheetRead read = ReadWorkbook(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        const QList<QStringList> rows = read.rows.value(read.active);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].value(0), QStringLiteral("x"));
        QCOMPARE(rows[1].value(0), QStringLiteral("a0"));
        QCOMPARE(rows[4].value(0), QStringLiteral("b1"));
        // Every shared part is there, whole (Python refuses parts that overlap).
        const QMap<QString, QString> parts = PartDigests(path);
        QCOMPARE(parts.keys().filter(QStringLiteral("xl/media/p")).size(), 100);
        QCOMPARE(parts.value(QStringLiteral("xl/media/p0099.bin")), parts.value(QStringLiteral("xl/media/p0000.bin")));
        QVERIFY(!parts.value(QStringLiteral("xl/media/p0000.bin")).isEmpty());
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
            QTRY_COMPARE(next.page.done, 1);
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
        // They are handed over after the turn they ended in, and saved on the writer's thread.
        QCoreApplication::sendPostedEvents();
        QVERIFY(testenv::WaitFor([&] { return !run.verifier->SavingRecords(); }, 60000));
        std::printf("\n%s\n", kRecordsEnded);
        std::fflush(stdout);
        // Killed here; a parent that went away closes the input first.
        std::getchar();
    }

    // The records are saved off the GUI thread, one save at a time: while a save cannot get
    // on (held at its start), the window's thread goes on, the records that end meanwhile
    // wait for the next save, and the run is not over. Once the save gets on, the rest of the
    // run follows in one more save, and the day's workbook holds them all.
    void savesOffTheGuiThread()
    {
        const QDateTime day(QDate(2024, 7, 9), QTime(9, 30, 0));
        TestClock::Fix(day.toMSecsSinceEpoch());
        const QString path = UpgradeRecordsPath(GetSettingDir().absolutePath(), day);
        QFile::remove(path);
        {
            verifierfixture::Run run(3);
            SaveGate gate;
            run.Record(0)->DeviceFailed(ReasonLoginFailed);
            QVERIFY(testenv::WaitFor([&] { return gate.Arrived() == 1; }, 30000));
            // The window's thread goes on meanwhile.
            run.Record(1)->DeviceFailed(ReasonUploadFailed);
            run.Record(2)->DeviceFailed(ReasonLoginFailed);
            QVERIFY(run.Record(2)->IsFinished());
            QCoreApplication::sendPostedEvents();
            QCOMPARE(run.page.done, 0);
            QVERIFY(run.verifier->HoldsRecords());
            QVERIFY(run.verifier->SavingRecords());
            // One save at a time.
            QCOMPARE(gate.Arrived(), 1);
            QVERIFY(!QFileInfo::exists(path));

            gate.Open();
            QTRY_COMPARE_WITH_TIMEOUT(run.page.done, 1, 30000);
            QVERIFY(!run.verifier->SavingRecords());
            QCOMPARE(gate.Arrived(), 2);
            QCOMPARE(run.verifier->LastRecordsPath(), path);
            QCOMPARE(run.verifier->TakeSaveProblem(), QString());
            const SheetRead read = ReadWorkbook(path);
            QVERIFY2(read.ok, qPrintable(read.error));
            const QList<QStringList> rows = read.rows.value(QStringLiteral("Search Result"));
            QCOMPARE(rows.size(), 4);
            QCOMPARE(rows[0], kHeader);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(rows[i + 1].value(0), run.Record(i)->mac);
            QCOMPARE(rows[2].value(10), GetUpgradeFailReasons(ReasonUploadFailed));
        }
        QFile::remove(path);
    }

    // No record is dropped whatever the records folder holds, and a save never waits on it:
    // rows that no save could take stay with the writer until one does (the next run's, or
    // the writer's last as the program closes) and the run's message says so; a workbook
    // path that is no regular file is refused at once as a read-only workbook is (its rows
    // go beside it); what saves killed part-way left in the records folder (and only that)
    // goes with the next save. Every row ends in exactly one workbook.
    void recordsStayUntilSaved_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("secondRun"); // else the writer ends after the fix
        QTest::addColumn<QString>("firstGoesTo"); // "day", "beside" or "nowhere"
        QTest::addColumn<QString>("told");        // in the first run's message
        QTest::newRow("no folder can be made, the next run saves") << int(FolderCannotBeMade) << true
                                                                   << "nowhere" << "keeps them";
        QTest::newRow("no folder can be made, saved as the program closes") << int(FolderCannotBeMade) << false
                                                                            << "nowhere" << "keeps them";
        QTest::newRow("read-only folders, the next run saves") << int(ReadOnlyFolders) << true << "nowhere"
                                                               << "keeps them";
        QTest::newRow("named pipe at the workbook path") << int(PipeAtWorkbook) << true << "beside"
                                                         << "is not a regular file";
        QTest::newRow("leftover part files in the records folder") << int(LeftoverParts) << true << "day" << "";
    }
    void recordsStayUntilSaved()
    {
        QFETCH(int, setup);
        QFETCH(bool, secondRun);
        QFETCH(QString, firstGoesTo);
        QFETCH(QString, told);
        if (setup == ReadOnlyFolders && ::geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QDateTime now(QDate(2024, 8, 12), QTime(14, 5, 0));
        // Settings under a regular file cannot be made; the fix takes the file away.
        const QString blocker = base.filePath(QStringLiteral("blocker"));
        const QString settings = setup == FolderCannotBeMade ? blocker + QStringLiteral("/settings")
                                                             : base.filePath(QStringLiteral("settings"));
        const QString day = UpgradeRecordsPath(settings, now);
        const QString records = QFileInfo(day).absolutePath();
        const QString held = records + QStringLiteral("/.workbook-fedcba9876543210.part");
        const QStringList staying = {records + QStringLiteral("/.workbook-tmp.part"),
                                     records + QStringLiteral("/workbook-0123456789abcdef.part"),
                                     settings + QStringLiteral("/.workbook-0123456789abcdef.part"), held};
        const QString leftover = records + QStringLiteral("/.workbook-0123456789abcdef.part");
        int heldFd = -1;
        std::unique_ptr<PipeGate> pipe;
        switch (setup) {
        case FolderCannotBeMade: QVERIFY(testenv::WriteFile(blocker, "a file")); break;
        case ReadOnlyFolders:
            QVERIFY(QDir().mkpath(records));
            QVERIFY(::chmod(QFile::encodeName(records).constData(), 0555) == 0);
            QVERIFY(::chmod(QFile::encodeName(settings).constData(), 0555) == 0);
            break;
        case PipeAtWorkbook:
            QVERIFY(QDir().mkpath(records));
            QVERIFY(::mkfifo(QFile::encodeName(day).constData(), 0644) == 0);
            // Opened at the latest when the case ends, so that a save stuck in it gets out.
            pipe = std::make_unique<PipeGate>(day);
            break;
        case LeftoverParts:
            QVERIFY(QDir().mkpath(records));
            for (const QString& f : staying + QStringList{leftover})
                QVERIFY(testenv::WriteFile(f, "part of a save"));
            // A save under way (in another process) holds its file.
            heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(heldFd >= 0 && ::flock(heldFd, LOCK_EX) == 0);
            break;
        }
        const auto fix = [&] {
            if (setup == FolderCannotBeMade)
                QFile::remove(blocker);
            if (setup == ReadOnlyFolders) {
                ::chmod(QFile::encodeName(records).constData(), 0755);
                ::chmod(QFile::encodeName(settings).constData(), 0755);
            }
        };
        const QList<QStringList> first = Rows(2, QStringLiteral("first")), last = Rows(1, QStringLiteral("last")),
                                 next = Rows(2, QStringLiteral("next"));
        QStringList expected;
        for (const auto* rows : {&first, &last, &next})
            for (const QStringList& r : *rows)
                expected.append(r.value(0));
        {
            auto writer = std::make_unique<UpgradeRecordsWriter>(std::function<void()>());
            writer->Hand(first, settings, now);
            writer->EndRun(last, settings, now);
            // The save neither waits on the pipe nor keeps the run from ending.
            QVERIFY(testenv::WaitFor([&] { return !writer->Busy(); }, 30000));
            QString problem;
            QVERIFY(writer->TakeRunEnd(&problem));
            QVERIFY2(told.isEmpty() ? problem.isEmpty() : problem.contains(told), qPrintable(problem));
            const QStringList beside =
                QDir(records).entryList({QStringLiteral("*(not added*")}, QDir::Files);
            QCOMPARE(QFileInfo(day).isFile(), firstGoesTo == QLatin1String("day"));
            QCOMPARE(beside.size(), firstGoesTo == QLatin1String("beside") ? 1 : 0);
            if (firstGoesTo == QLatin1String("beside"))
                QVERIFY2(problem.contains(beside.value(0)), qPrintable(problem));
            if (setup == LeftoverParts) {
                QVERIFY(!QFileInfo::exists(leftover));
                for (const QString& f : staying)
                    QVERIFY2(QFileInfo::exists(f), qPrintable(f));
            }
            fix();
            if (secondRun) {
                writer->EndRun(next, settings, now);
                QVERIFY(testenv::WaitFor([&] { return !writer->Busy(); }, 30000));
                QVERIFY(writer->TakeRunEnd(&problem));
                if (setup != PipeAtWorkbook)
                    QCOMPARE(problem, QString());
            }
            writer.reset();
        }
        if (!secondRun)
            expected = expected.mid(0, first.size() + last.size());
        // Every row in exactly one workbook of the records folder, none elsewhere.
        QStringList saved;
        for (const QString& name : QDir(records).entryList({QStringLiteral("*.xlsx")}, QDir::Files)) {
            const SheetRead read = ReadWorkbook(QDir(records).filePath(name));
            QVERIFY2(read.ok, qPrintable(name + QLatin1Char(' ') + read.error));
            const QList<QStringList> rows = read.rows.value(QStringLiteral("Search Result"));
            QCOMPARE(rows.value(0), kHeader);
            for (int i = 1; i < rows.size(); ++i)
                saved.append(rows[i].value(0));
        }
        QCOMPARE(QDir(settings).entryList({QStringLiteral("*.xlsx")}, QDir::Files), QStringList());
        std::sort(saved.begin(), saved.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(saved, expected);
        if (setup == PipeAtWorkbook) {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(day).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
        if (heldFd >= 0) {
            QVERIFY(QFileInfo::exists(held));
            ::close(heldFd);
        }
        fix();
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
        auto record = std::make_shared<SearchWorker::Record>(&d);
        record->queuedSecs = ClockNowSecs();
        record->verifier = verifier;
        verifier->SetRecords({record});
        TestClock::Advance(20000);
        record->DeviceFailed(ReasonLoginFailed);
        // The run ends once its record is saved.
        QTRY_VERIFY(!verifier->HoldsRecords());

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
        // Its login failed: its version was never read, and the listed one is no evidence.
        QCOMPARE(rows[1].value(5), QString());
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
