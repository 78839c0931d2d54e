// The manual upgrade page with a worker pool that records what is queued instead of running
// it: the refusals and their order, what an upgrade run hands each device (the pack read at
// the start, off the window's thread, the verifier, a record), the run staying disabled until
// the verifier is done and a page change ending it, the default/query/match runs, the
// brand's tools and columns, the protocol notice and the file dialog.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/apppaths.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/workbook.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "pagefixture.h"
#include "table/checkboxtableview.h"
#include "testenv.h"
#include "upgrade/upgradescheduler.h"
#include "upgrade/upgradeframe.h"
#include "upgrade/upgraderun.h"
#include "upgrade/upgradepackparser.h"
#include "upgrade/upgraderecords.h"
#include "upgradefixture.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <mutex>

using namespace pagefixture;

namespace {

ZQAppSetting* Setting() { return ZQAppSetting::GetInstance(); }

using Starter = void (*)(DeviceInfo*);

// A worker pool that only records the starters it is given.
using RecordingPool = StarterPool;

QByteArray WritePack(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return bytes;
}

// An upgrade page over five devices with a tool bar, messages and a recording pool.
struct Bench {
    Devices devices;
    RecordingPool pool;
    Messages messages;
    std::unique_ptr<ToolBarFrame> toolBar;
    std::unique_ptr<UpgradeFrame> page;

    explicit Bench(int count = 5)
    {
        for (int i = 0; i < count; ++i) {
            DeviceInfo* d = devices.Add(QStringLiteral("10.2.0.%1").arg(i + 1), 80, QStringLiteral("cam%1").arg(i));
            CopyLatin1(QStringLiteral("AA:00:00:00:00:%1").arg(i + 10), d->searchInfo.mac, sizeof d->searchInfo.mac);
            CopyLatin1(QStringLiteral("V1.0"), d->searchInfo.software, sizeof d->searchInfo.software);
        }
        OpenPage(devices, PageUpgrade, toolBar, page);
    }
    ~Bench()
    {
        ClosePage(page);
        for (DeviceInfo* d : devices.list)
            d->upgradeUpload = UpgradeUpload();
    }
    const Ui_UpgradeFrame& ui() const { return page->Form(); }
    // The upgrade click, and the wait until its pack is read (off the window's thread).
    bool ClickUpgrade()
    {
        ui().m_pBtnUpgrade->click();
        return QTest::qWaitFor([this] { return !page->ReadingPack(); }, 30000);
    }
    bool PageBack() const
    {
        return ui().m_pBtnUpgrade->isEnabled() && ui().m_pEditFilePath->isEnabled() && ui().m_pBtnOpenFile->isEnabled()
               && !toolBar->IsRunInProgress();
    }
    QList<DeviceInfo*> Pick(std::initializer_list<int> rows) const
    {
        QList<DeviceInfo*> out;
        for (int r : rows)
            out << devices.list.at(r);
        return out;
    }
};

} // namespace

class TestUpgradeFrame : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    QString pack_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        Timing t = upgradefixture::ScaledTiming(10);
        SetTimingForTesting(t);
        pack_ = dir_.filePath(QStringLiteral("cam_v2.sw"));
        WritePack(pack_, QByteArray(3000, 'p'));
        WritePack(dir_.filePath(QStringLiteral("empty.sw")), QByteArray());
    }
    void init()
    {
        Setting()->companyId = 1;
        Setting()->curProtocol = 0;
        Setting()->defaultUser = QStringLiteral("admin");
        Setting()->defaultPassword = QStringLiteral("Admin123");
        QDir(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records")).removeRecursively();
    }
    void cleanup() { UpgradeFrame::SetFileChooser({}); }

    // The click refuses, in this order: no pack at the path or an empty one (50, with OK and
    // Cancel), nothing checked (51), an empty user name or password (222). A refused click
    // starts nothing and leaves the page as it was.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such file") << "missing.sw" << true << "admin" << "Admin123" << "T50";
        QTest::newRow("empty path, nothing checked") << "" << false << "" << "" << "T50";
        QTest::newRow("empty pack") << "empty.sw" << true << "admin" << "Admin123" << "T50";
        QTest::newRow("nothing checked") << "cam_v2.sw" << false << "" << "Admin123" << "T51";
        QTest::newRow("no user") << "cam_v2.sw" << true << "" << "Admin123" << "T222";
        QTest::newRow("no password") << "cam_v2.sw" << true << "admin" << "" << "T222";
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(bool, checked);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        Bench b;
        b.ui().m_pEditFilePath->setText(path.isEmpty() ? QString() : dir_.filePath(path));
        b.ui().m_pEditUserName->setText(user);
        b.ui().m_pEditPassword->setText(password);
        if (checked)
            Check(*b.page, b.Pick({0, 2}));
        QVERIFY(b.ClickUpgrade());
        QCOMPARE(b.messages.Texts(), QStringList{message});
        QCOMPARE(b.messages.shown.first().title, QStringLiteral("T6"));
        // The grey border of the dialog, the missing pack's and the empty choice's included.
        QCOMPARE(b.messages.shown.first().styleSheet, Messages::GreyBorder());
        QVERIFY(b.PageBack());
        QVERIFY(b.page->Run().Verifier()->Records().isEmpty());
        QVERIFY(!b.page->Run().Pack());
        QTest::qWait(60);
        QVERIFY(b.pool.Tasks().isEmpty());
    }

    // A run: every checked device gets the path, the verifier and a record of its own, and
    // is started by the scheduler in the table's order; the pack is read once, at the click,
    // so a later change of the file or the edit changes nothing the run sends. The reports
    // of the devices do not bring the page back; leaving the page does (the records fail as
    // still waiting for their uploads, are saved, and event 1029 comes).
    void upgradeRun()
    {
        Bench b;
        const QByteArray bytes = WritePack(pack_, QByteArray(5000, '\x5a'));
        b.ui().m_pEditFilePath->setText(pack_);
        Check(*b.page, b.Pick({1, 3, 4}));
        QVERIFY(b.ClickUpgrade());
        QVERIFY(b.messages.shown.isEmpty());
        QVERIFY(!b.PageBack());
        QCOMPARE(b.page->LastRun(), UpgradeFrame::RunKind::Upgrade);
        QCOMPARE(b.page->Run().Verifier()->Records().size(), 3);
        for (DeviceInfo* d : b.Pick({1, 3, 4}))
            QCOMPARE(b.page->StatusOf(d), 4);
        QTRY_COMPARE(b.pool.Tasks().size(), 3);
        // Each order carries the device's upload: the run's pack and a record of its own.
        const SearchWorker::RecordList records = b.page->Run().Verifier()->Records();
        for (DeviceInfo* d : b.Pick({1, 3, 4})) {
            QVERIFY(RecordedPage(d) == b.page.get());
            const UpgradeUpload& upload = RecordedInput(d).upgradeUpload;
            QCOMPARE(upload.packPath, pack_);
            QVERIFY(upload.pack == b.page->Run().Pack());
            QVERIFY(upload.record && upload.record == records[b.Pick({1, 3, 4}).indexOf(d)]);
            // Nothing of the run is written into the device as it is queued.
            QVERIFY(!d->upgradeUpload.record && !d->upgradeUpload.pack);
        }
        for (DeviceInfo* d : b.Pick({0, 2}))
            QVERIFY(!RecordedOrders().contains(d));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(b.pool.Tasks()[i].first, b.Pick({1, 3, 4})[i]);
            QVERIFY(b.pool.Tasks()[i].second == &DeviceInfo::StartUpgrade);
        }

        WritePack(pack_, QByteArray(10, 'x'));
        b.ui().m_pEditFilePath->setText(dir_.filePath(QStringLiteral("other.sw")));
        const auto pack = b.page->Run().Pack();
        QVERIFY(pack);
        QCOMPARE(pack->Content(), bytes);
        QCOMPARE(pack->Header(), bytes.left(1024));

        // Every device reports (as each upgrade event does): the run is not over.
        for (DeviceInfo* d : b.Pick({1, 3, 4})) {
            d->currentOp = OpUpgrade;
            b.page->OnTaskFinished(d, ReportOf(d, true));
        }
        QTest::qWait(100);
        QVERIFY(!b.PageBack());

        b.page->StackChanged();
        QTRY_VERIFY(b.PageBack());
        QVERIFY(b.page->Run().Verifier()->Records().isEmpty());
        const upgradefixture::SheetRead book = upgradefixture::ReadWorkbook(b.page->Run().Verifier()->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        const QList<QStringList> rows = book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet));
        QCOMPARE(rows.size(), 4);
        for (const QStringList& row : rows.mid(1)) {
            QCOMPARE(row.value(9), QStringLiteral("Failed"));
            QCOMPARE(row.value(10), GetUpgradeFailReasons(ReasonStoppedHolding));
        }
        // A second run on the same page starts afresh.
        WritePack(pack_, bytes);
        b.ui().m_pEditFilePath->setText(pack_);
        QVERIFY(b.ClickUpgrade());
        QVERIFY(!b.PageBack());
        QCOMPARE(b.page->Run().Verifier()->Records().size(), 3);
        b.page->StackChanged();
        QTRY_VERIFY(b.PageBack());
    }

    // The pack is read off the window's thread: the click returns at once with the page
    // saying it reads (the upgrade button "Please wait...", the page's actions and the tool
    // bar held) and nothing started; the run starts when the read is in. A pack past the
    // bound is refused without being read; a page that goes while it reads starts nothing.
    void packReadOffTheWindowThread_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("pageGoes");
        QTest::addColumn<QString>("message");
        QTest::newRow("a pack of many reads") << qint64(9 * UpgradePackParser::kReadChunkBytes + 77) << false << "";
        QTest::newRow("the page goes while it reads") << qint64(9 * UpgradePackParser::kReadChunkBytes) << true << "";
        QTest::newRow("a pack past the bound") << UpgradePackParser::kMaxPackBytes + 1 << false << "T50";
    }
    void packReadOffTheWindowThread()
    {
        QFETCH(qint64, size);
        QFETCH(bool, pageGoes);
        QFETCH(QString, message);
        const QString path = dir_.filePath(QStringLiteral("big.sw"));
        {
            // Sparse: a head, a hole, a tail.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(f.write(QByteArray(2048, '\x21')) == 2048);
            QVERIFY(f.resize(size - 1) && f.seek(size - 1) && f.write("!", 1) == 1);
        }
        Bench b;
        b.ui().m_pEditFilePath->setText(path);
        Check(*b.page, b.Pick({0, 3}));
        b.ui().m_pBtnUpgrade->click();
        QVERIFY(b.page->ReadingPack());
        QCOMPARE(b.ui().m_pBtnUpgrade->text(), QStringLiteral("T19"));
        QVERIFY(!b.ui().m_pBtnUpgrade->isEnabled() && !b.ui().m_pEditFilePath->isEnabled()
                && !b.ui().m_pBtnOpenFile->isEnabled() && !b.ui().m_pBtnDefault->isEnabled());
        QVERIFY(b.toolBar->IsRunInProgress());
        QVERIFY(b.page->Run().Verifier()->Records().isEmpty());
        QVERIFY(!b.page->Run().Pack());
        // A second click while it reads adds nothing.
        b.page->OnClickUpgrade();
        if (pageGoes) {
            ClosePage(b.page);
            QCoreApplication::sendPostedEvents();
            QVERIFY(b.pool.Tasks().isEmpty());
            QVERIFY(RecordedOrders().isEmpty());
            QFile::remove(path);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!b.page->ReadingPack(), 60000);
        QCOMPARE(b.ui().m_pBtnUpgrade->text(), QStringLiteral("T11"));
        QCOMPARE(b.messages.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            QVERIFY(b.PageBack());
            QVERIFY(!b.page->Run().Pack());
            QVERIFY(b.pool.Tasks().isEmpty());
        } else {
            QCOMPARE(b.page->Run().Verifier()->Records().size(), 2);
            const auto pack = b.page->Run().Pack();
            QVERIFY(pack);
            QCOMPARE(qint64(pack->Content().size()), size);
            QCOMPARE(pack->Header(), QByteArray(1024, '\x21'));
            QCOMPARE(pack->Content().right(2), QByteArray("\0!", 2));
            QTRY_COMPARE(b.pool.Tasks().size(), 2);
            b.page->StackChanged();
            QTRY_VERIFY(b.PageBack());
        }
        QFile::remove(path);
    }

    // From the upgrade click until the verifier's event 1029 the page stays as the run left
    // it: no other button of the page (called as its click would call it), no second click
    // of the upgrade and no tick of the page timer brings it back or starts anything, and
    // the run's records stay with the verifier until they are saved.
    void upgradeRunHoldsThePage_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("action");
        QTest::newRow("default") << 36 << "default";
        QTest::newRow("match") << 13 << "match";
        QTest::newRow("query") << 13 << "query";
        QTest::newRow("upgrade again") << 1 << "upgrade";
        QTest::newRow("page timer's tick") << 1 << "tick";
    }
    void upgradeRunHoldsThePage()
    {
        QFETCH(int, company);
        QFETCH(QString, action);
        Setting()->companyId = company;
        Bench b;
        b.ui().m_pEditFilePath->setText(pack_);
        b.ui().m_pEditVersion->setText(QStringLiteral("V9"));
        const QList<DeviceInfo*> run = b.Pick({1, 3});
        Check(*b.page, run);
        QVERIFY(b.ClickUpgrade());
        QVERIFY(!b.PageBack());
        const SearchWorker::RecordList records = b.page->Run().Verifier()->Records();
        QCOMPARE(records.size(), 2);
        QTRY_COMPARE(b.pool.Tasks().size(), 2);

        if (action == QLatin1String("default"))
            b.page->OnClickDefault();
        else if (action == QLatin1String("match"))
            b.page->on_m_pBtnMatch_clicked();
        else if (action == QLatin1String("query"))
            b.page->on_m_pBtnQuery_clicked();
        else if (action == QLatin1String("upgrade"))
            b.page->OnClickUpgrade();
        // Every device of the run reports the end of what it was doing, and the timer ticks.
        for (DeviceInfo* d : run)
            b.page->OnTaskFinished(d, ReportOf(d, true));
        QCoreApplication::sendPostedEvents();
        b.page->CheckWorkDeviceList();
        QCoreApplication::sendPostedEvents();

        QVERIFY(!b.PageBack());
        QCOMPARE(b.page->LastRun(), UpgradeFrame::RunKind::Upgrade);
        QCOMPARE(b.page->Run().Verifier()->Records(), records);
        QVERIFY(b.messages.shown.isEmpty());
        QTest::qWait(100);
        QCOMPARE(b.pool.Tasks().size(), 2);
        for (DeviceInfo* d : run)
            QVERIFY(RecordedInput(d).upgradeUpload.record == records[run.indexOf(d)]);
        // The page's other buttons show that they wait for the run.
        QVERIFY(!b.ui().m_pBtnDefault->isEnabled() && !b.ui().m_pBtnMatch->isEnabled());

        // Leaving the page ends the run: its records are saved and the page comes back.
        b.page->StackChanged();
        QTRY_VERIFY(b.PageBack());
        QVERIFY(b.ui().m_pBtnDefault->isEnabled() && b.ui().m_pBtnMatch->isEnabled());
        const upgradefixture::SheetRead book = upgradefixture::ReadWorkbook(b.page->Run().Verifier()->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet)).size(), 3);
    }

    // When the day's records workbook cannot take the run's records (it is no workbook, or
    // the user made it read-only), they go to a new workbook beside it (or into the settings
    // folder when the records folder cannot be made), and the page says where and why when
    // the run is over.
    void recordsWorkbookUnusable_data()
    {
        QTest::addColumn<QString>("inTheWay");
        QTest::newRow("the day's workbook is not a workbook") << "garbage";
        QTest::newRow("the day's workbook is read-only") << "read-only";
        QTest::newRow("the records folder cannot be made") << "folder";
    }
    void recordsWorkbookUnusable()
    {
        QFETCH(QString, inTheWay);
        const bool folderBlocked = inTheWay == QLatin1String("folder");
        const QString settings = GetSettingDir().absolutePath();
        const QString day = UpgradeRecordsPath(settings, ClockNowLocal());
        const QString folder = QFileInfo(day).absolutePath();
        QByteArray garbage("not a workbook at all");
        if (folderBlocked) {
            QVERIFY(testenv::WriteFile(QDir::cleanPath(folder), garbage));
        } else if (inTheWay == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(folder));
            Workbook earlier(day);
            QVERIFY(earlier.AppendRows(QString::fromLatin1(kUpgradeRecordsSheet), {QStringLiteral("Mac")},
                                       {{QStringLiteral("earlier")}}));
            QVERIFY(QFile::setPermissions(day, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            garbage = testenv::ReadFile(day);
        } else {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(testenv::WriteFile(day, garbage));
        }
        {
            Bench b;
            b.ui().m_pEditFilePath->setText(pack_);
            Check(*b.page, b.Pick({0, 2}));
            QVERIFY(b.ClickUpgrade());
            b.page->StackChanged();
            QTRY_VERIFY(b.PageBack());
            // The file in the way is left as it was.
            QCOMPARE(testenv::ReadFile(folderBlocked ? QDir::cleanPath(folder) : day), garbage);
            const QString rescue = b.page->Run().Verifier()->LastRecordsPath();
            QCOMPARE(QDir::cleanPath(QFileInfo(rescue).absolutePath()), QDir::cleanPath(folderBlocked ? settings : folder));
            QVERIFY2(QFileInfo(rescue).fileName().contains(QStringLiteral("not added to")), qPrintable(rescue));
            const upgradefixture::SheetRead book = upgradefixture::ReadWorkbook(rescue);
            QVERIFY2(book.ok, qPrintable(book.error));
            const QList<QStringList> rows = book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet));
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows[1].value(10), GetUpgradeFailReasons(ReasonStoppedHolding));
            // Told once, with the place and the reason.
            QCOMPARE(b.messages.shown.size(), 1);
            const QString text = b.messages.shown.first().text;
            QVERIFY2(text.contains(QDir::toNativeSeparators(QDir::cleanPath(rescue))), qPrintable(text));
            QVERIFY2(text.contains(QDir::toNativeSeparators(QDir::cleanPath(day))), qPrintable(text));
            QVERIFY(QFile::remove(rescue));
        }
        QFile::remove(folderBlocked ? QDir::cleanPath(folder) : day);
    }

    // Default (company 36) and query (company 13) runs come back once their devices have
    // reported; a match run disables nothing; match and query refuse under title 110.
    void smallRuns()
    {
        Setting()->companyId = 36;
        {
            Bench b;
            Check(*b.page, b.Pick({0, 1}));
            b.ui().m_pBtnDefault->click();
            QVERIFY(!b.PageBack());
            QCOMPARE(b.pool.Tasks().size(), 2);
            QVERIFY(b.pool.Tasks()[0].second == &DeviceInfo::StartRestoreDefaultParams);
            for (DeviceInfo* d : b.Pick({0, 1})) {
                d->currentOp = OpRestoreDefaultParams;
                b.page->OnTaskFinished(d, ReportOf(d, true));
            }
            QTRY_VERIFY(b.PageBack());
        }
        Setting()->companyId = 13;
        {
            Bench b;
            b.ui().m_pBtnQuery->click();
            QCOMPARE(b.messages.Texts(), QStringList{"T51"});
            QCOMPARE(b.messages.shown.last().title, QStringLiteral("T110"));
            b.ui().m_pBtnMatch->click();
            QCOMPARE(b.messages.shown.last().text, QStringLiteral("T148"));
            QCOMPARE(b.messages.shown.last().title, QStringLiteral("T110"));

            Check(*b.page, b.Pick({2, 4}));
            b.ui().m_pBtnQuery->click();
            QVERIFY(!b.PageBack());
            QCOMPARE(b.pool.Tasks().size(), 2);
            QVERIFY(b.pool.Tasks()[1].second == &DeviceInfo::StartMatchQuery);
            for (DeviceInfo* d : b.Pick({2, 4})) {
                d->currentOp = OpMatchQuery;
                d->queriedMatchText = QStringLiteral("Q-") + d->GetIp();
                b.page->OnTaskFinished(d, ReportOf(d, true));
            }
            QTRY_VERIFY(b.PageBack());
            // A click on a row shows what the query read.
            const int row = ProxyRow(*b.page, b.devices.list.at(4));
            b.page->onClickTableView(b.page->Proxy()->index(row, 2));
            QCOMPARE(b.ui().m_pEditVersion->text(), QStringLiteral("Q-10.2.0.5"));

            b.ui().m_pEditVersion->setText(QStringLiteral("V9"));
            b.ui().m_pBtnMatch->click();
            QVERIFY(b.PageBack());
            QCOMPARE(b.pool.Tasks().size(), 4);
            QVERIFY(b.pool.Tasks()[3].second == &DeviceInfo::StartMatchCheck);
            QCOMPARE(RecordedInput(b.devices.list.at(2)).matchText, QStringLiteral("V9"));
        }
    }

    // Only company 13 shows the version tools and the version columns; only company 36 the
    // default button; the widths and hidden columns follow the brand's profile.
    void brandTools_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("versionTools");
        QTest::addColumn<bool>("defaultButton");
        QTest::newRow("1") << 1 << false << false;
        QTest::newRow("13") << 13 << true << false;
        QTest::newRow("36") << 36 << false << true;
        QTest::newRow("57") << 57 << false << false;
    }
    void brandTools()
    {
        QFETCH(int, company);
        QFETCH(bool, versionTools);
        QFETCH(bool, defaultButton);
        Setting()->companyId = company;
        Bench b;
        QCOMPARE(!b.ui().m_pBtnQuery->isHidden(), versionTools);
        QCOMPARE(!b.ui().m_pBtnMatch->isHidden(), versionTools);
        QCOMPARE(!b.ui().m_pEditVersion->isHidden(), versionTools);
        QCOMPARE(!b.ui().m_pLabelVersion->isHidden(), versionTools);
        QCOMPARE(!b.ui().m_pBtnDefault->isHidden(), defaultButton);
        QCOMPARE(b.ui().m_pEditUserName->maxBytes, 16);
        QCOMPARE(b.ui().m_pEditPassword->maxBytes, 16);
        CheckBoxTableView* view = b.ui().m_pDeviceTableView;
        const BrandProfile::Pages& brand = BrandProfileFor(company).pages;
        for (int column : brand.upgradeHiddenColumns)
            QVERIFY(view->isColumnHidden(column));
        QCOMPARE(view->isColumnHidden(7), !versionTools);
        QCOMPARE(view->columnWidth(3), 135);
        QCOMPARE(view->isColumnHidden(2), company == 57);
    }

    // The page starts with 30 uploads at a time whatever the protocol; the protocol-changed
    // notice sets the number: 30 under protocol 0, 10 under protocol 1, unchanged otherwise.
    void protocolNotice()
    {
        Setting()->curProtocol = 1;
        Bench b;
        UpgradeScheduler* scheduler = b.page->Run().Scheduler();
        QVERIFY(scheduler);
        QCOMPARE(scheduler->UploadLimit(), 30);
        const QList<QPair<int, int>> steps{{1, 10}, {2, 10}, {0, 30}, {7, 30}, {1, 10}};
        for (const auto& step : steps) {
            Setting()->curProtocol = step.first;
            QEvent changed{QEvent::Type(EventProtocolChanged)};
            QCoreApplication::sendEvent(b.page.get(), &changed);
            QCOMPARE(scheduler->UploadLimit(), step.second);
        }
        Setting()->defaultPassword = QStringLiteral("Other123");
        QEvent password{QEvent::Type(EventPasswordChanged)};
        QCoreApplication::sendEvent(b.page.get(), &password);
        QCOMPARE(b.ui().m_pEditPassword->text(), QStringLiteral("Other123"));
    }

    // The file dialog puts the chosen path into the edit; a cancelled one changes nothing.
    void openFile()
    {
        Bench b;
        QString caption, filter;
        QString answer = pack_;
        UpgradeFrame::SetFileChooser([&](QWidget*, const QString& c, const QString& f) {
            caption = c;
            filter = f;
            return answer;
        });
        b.ui().m_pBtnOpenFile->click();
        QCOMPARE(b.ui().m_pEditFilePath->text(), pack_);
        QCOMPARE(caption, QStringLiteral("T53"));
        QCOMPARE(filter, QStringLiteral("T52(*.sw*  *.SW*  *.bin*)"));
        answer.clear();
        b.ui().m_pBtnOpenFile->click();
        QCOMPARE(b.ui().m_pEditFilePath->text(), pack_);
    }
};

QTEST_MAIN(TestUpgradeFrame)
#include "tst_upgradeframe.moc"
