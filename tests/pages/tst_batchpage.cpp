// The batch page pattern on the reboot page, with a worker pool that records what the page
// queues instead of running it: the refusals and their order, the parameters and the one
// task per device, both ends of a run, reports that are not about the current run, the
// table's reload and filter, the web link and the settings notices.

#include "app/pageregistry.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/workthreadpool.h"
#include "pagefixture.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/rebootdevice.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "testenv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>

using namespace pagefixture;

namespace {

ZQAppSetting* Setting() { return ZQAppSetting::GetInstance(); }

struct Queued {
    DeviceInfo* device;
    bool reboot; // the starter is DeviceInfo::StartReboot
    int priority;
    // What the device held when its task was queued.
    QString user, password, newPassword, frameRate, codec, resolution;
    int streamKind, bitrateIndex, bitrate, customBitrate, customMode;
    int status;
    const DevicePage* page; // the page the order reports to
};

// What the recording worker pool keeps of a queued task.
Queued Take(const WorkTask& task, int priority)
{
    DeviceInfo* d = task.device;
    const auto* job = task.function.target<QueuedStartJob>();
    const OperationInput& in = InputOf(task);
    const DevicePage* page = job && job->order && job->order->reportTo ? job->order->reportTo->Page() : nullptr;
    return {d, StarterOf(task) == &DeviceInfo::StartReboot, priority, in.user, in.password, in.newPassword,
            in.frameRateText, in.codecText, in.resolutionText, in.streamKind,
            in.bitrateIndex, in.bitrate, in.customBitrate, in.customBitrateMode,
            page ? dynamic_cast<const BatchPage&>(*page).StatusOf(d) : -1, page};
}
using RecordingPool = TaskRecorder<Queued, Take>;

// A reboot page over a LAN list of devices, with a tool bar, messages and a recording pool.
// The devices are made before the page and so outlive it.
struct Bench {
    Devices devices;
    RecordingPool pool;
    Messages messages;
    std::unique_ptr<ToolBarFrame> toolBar;
    std::unique_ptr<RebootDevice> page;

    explicit Bench(int count, int searchSourceEvery = 0)
    {
        for (int i = 0; i < count; ++i) {
            DeviceInfo* d = devices.Add(QStringLiteral("10.1.0.%1").arg(i + 1), 8000 + i,
                                        QStringLiteral("cam%1").arg(i));
            if (searchSourceEvery)
                d->searchSource = i % searchSourceEvery;
        }
        OpenPage(devices, PageRebootDevice, toolBar, page);
    }
    ~Bench() { ClosePage(page); }
    DeviceInfo* at(int i) const { return devices.list.at(i); }
    QPushButton* button() const { return page->Form().m_pBtnReboot; }
    void Credentials(const QString& user, const QString& password) const
    {
        page->Form().m_pEditUser->setText(user);
        page->Form().m_pEditPwd->setText(password);
    }
    bool PageBack() const { return button()->isEnabled() && !toolBar->IsRunInProgress() && !page->IsRunning(); }
    // The recorded tasks never run: each device of the run is left as its starter leaves it.
    void StartersRan() const
    {
        for (DeviceInfo* d : page->RunList())
            d->currentOp = OpReboot;
    }
    QList<DeviceInfo*> Pick(std::initializer_list<int> rows) const
    {
        QList<DeviceInfo*> out;
        for (int r : rows)
            out << at(r);
        return out;
    }
};

// Reports from a thread of their own, as an operation's task does.
void ReportFromWorker(BatchPage* page, const QList<DeviceInfo*>& devices, bool finished)
{
    std::thread worker([&] {
        for (DeviceInfo* d : devices)
            page->OnTaskFinished(d, ReportOf(d, finished));
    });
    worker.join();
}

} // namespace

class TestBatchPage : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }
    void init()
    {
        Setting()->companyId = 1;
        Setting()->curProtocol = 1;
        Setting()->defaultUser = QStringLiteral("admin");
        Setting()->defaultPassword = QStringLiteral("Admin123");
    }
    void cleanup() { SetUrlOpener({}); }

    // The click refuses, in this order: nothing checked (51, before a missing password is
    // looked at), a missing user name or password (222), checked rows that the filter
    // hides (51). A refused click queues nothing and leaves the page as it was.
    void refusals_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing checked") << QList<int>{} << "admin" << "Admin123" << "" << "T51";
        QTest::newRow("nothing checked, password empty") << QList<int>{} << "admin" << "" << "" << "T51";
        QTest::newRow("password empty") << QList<int>{0, 2} << "admin" << "" << "" << "T222";
        QTest::newRow("user empty") << QList<int>{1} << "" << "Admin123" << "" << "T222";
        QTest::newRow("checked rows all filtered out") << QList<int>{0, 1} << "admin" << "Admin123" << "10.1.0.4"
                                                       << "T51";
    }
    void refusals()
    {
        QFETCH(QList<int>, checked);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, filter);
        QFETCH(QString, message);
        Bench b(5);
        b.page->SetFilterKeyColumn(1);
        for (int r : checked)
            Check(*b.page, {b.at(r)});
        b.page->SetFilterText(filter);
        b.Credentials(user, password);
        b.button()->click();
        QCOMPARE(b.messages.Texts(), QStringList{message});
        QCOMPARE(b.messages.shown.first().title, QStringLiteral("T6"));
        QVERIFY(b.pool.Tasks().isEmpty());
        QVERIFY(b.PageBack());
        QVERIFY(!b.page->PageTimer()->isActive());
        for (DeviceInfo* d : b.devices.list) {
            QCOMPARE(b.page->StatusOf(d), -1);
            QVERIFY(d->Reporter() == nullptr);
        }
    }

    // A run: each checked device shown by the filter is marked queued, knows the page and
    // gets the user name and password with empty texts and zeros, then one reboot task
    // per device is queued in the table's order; page and tool bar wait, the timer runs.
    void queuesOneTaskPerDevice_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("queued");
        QTest::newRow("three of six") << QList<int>{4, 1, 3} << "" << QList<int>{1, 3, 4};
        QTest::newRow("filter hides two checked") << QList<int>{0, 1, 2, 5} << "10.1.0.[12]$" << QList<int>{0, 1};
    }
    void queuesOneTaskPerDevice()
    {
        QFETCH(QList<int>, checked);
        QFETCH(QString, filter);
        QFETCH(QList<int>, queued);
        Bench b(6);
        b.page->SetFilterKeyColumn(1);
        for (int r : checked)
            Check(*b.page, {b.at(r)});
        b.page->SetFilterText(filter);
        b.Credentials(QStringLiteral("operator"), QStringLiteral("Pass-2024"));
        b.button()->click();
        QVERIFY(b.messages.shown.isEmpty());

        QList<DeviceInfo*> expected;
        for (int r : queued)
            expected << b.at(r);
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), expected.size());
        for (int i = 0; i < tasks.size(); ++i) {
            const Queued& t = tasks[i];
            QCOMPARE(t.device, expected[i]);
            QVERIFY(t.reboot);
            QCOMPARE(t.priority, 0);
            QCOMPARE(t.user, QStringLiteral("operator"));
            QCOMPARE(t.password, QStringLiteral("Pass-2024"));
            for (const QString& s : {t.newPassword, t.frameRate, t.codec, t.resolution})
                QVERIFY(s.isEmpty());
            QCOMPARE(t.streamKind + t.bitrateIndex + t.bitrate + t.customBitrate + t.customMode, 0);
            QCOMPARE(t.status, 4);
            QVERIFY(t.page == b.page.get());
        }
        QCOMPARE(b.page->RunList(), expected);
        QCOMPARE(b.page->PendingList(), expected);
        for (DeviceInfo* d : b.devices.list) {
            if (!expected.contains(d)) {
                QCOMPARE(b.page->StatusOf(d), -1);
                QVERIFY(d->Reporter() == nullptr);
            }
        }
        QVERIFY(!b.button()->isEnabled());
        QVERIFY(b.toolBar->IsRunInProgress());
        QVERIFY(b.page->PageTimer()->isActive());
        QCOMPARE(b.page->PageTimer()->interval(), 1000);
        // The edits keep their texts.
        QCOMPARE(b.page->Form().m_pEditUser->text(), QStringLiteral("operator"));
    }

    // Every device succeeds: the tasks report "not finished" (from worker threads), the
    // pending list never empties, and the first timer tick after no device is busy any
    // more brings page and tool bar back and stops the timer. The rows show the results.
    void allSucceedEndsAtTimerTick()
    {
        Bench b(4);
        Check(*b.page, b.devices.list);
        b.button()->click();
        const QList<DeviceInfo*> run = b.page->RunList();
        QCOMPARE(run.size(), 4);
        for (DeviceInfo* d : run) {
            d->busy = true;
            b.page->OnTaskFinished(d, ReportOf(d, false)); // the handler queued the task
        }
        for (DeviceInfo* d : run) {
            d->currentOp = OpReboot; // what the starter records
            d->SetState(37);
        }
        ReportFromWorker(b.page.get(), run, false);
        b.page->CheckWorkDeviceList();
        QVERIFY(!b.PageBack());
        for (int i = 0; i < 3; ++i)
            run[i]->busy = false;
        b.page->CheckWorkDeviceList();
        QVERIFY(!b.PageBack());
        QVERIFY(b.page->PageTimer()->isActive());
        run[3]->busy = false;
        // The timer's own tick, not a call of ours.
        QTRY_VERIFY_WITH_TIMEOUT(b.PageBack(), 5000);
        QVERIFY(!b.page->PageTimer()->isActive());
        QCOMPARE(b.page->PendingList().size(), 4);
        // The row refreshes handed over from the worker reach the table.
        const int status = b.page->Model()->ColumnTextIds().size() - 1;
        for (DeviceInfo* d : run)
            QTRY_COMPARE(Cell(*b.page, d, status), QStringLiteral("T75"));
    }

    // Every connection fails: each device reports "finished"; the report that empties the
    // pending list posts the completion event, which brings page and tool bar back. The
    // timer runs on; its next tick only stops it and leaves the tool bar to whoever holds
    // it by then.
    void allFailEndsWithCompletionEvent()
    {
        Bench b(5);
        Check(*b.page, b.devices.list);
        b.button()->click();
        b.StartersRan();
        const QList<DeviceInfo*> run = b.page->RunList();
        ReportFromWorker(b.page.get(), run.mid(0, 4), true);
        QCOMPARE(b.page->PendingList(), run.mid(4));
        QCoreApplication::sendPostedEvents(b.page.get());
        QVERIFY(!b.PageBack());
        b.page->OnTaskFinished(run[4], ReportOf(run[4], true)); // on the GUI thread, as the device's handler does
        QVERIFY(b.page->PendingList().isEmpty());
        QVERIFY(!b.PageBack()); // the event is posted, not sent
        QCoreApplication::sendPostedEvents(b.page.get());
        QVERIFY(b.PageBack());
        QVERIFY(b.page->PageTimer()->isActive());
        b.toolBar->SetButtonsEnabled(false); // another page's run
        b.page->CheckWorkDeviceList();
        QVERIFY(!b.page->PageTimer()->isActive());
        QVERIFY(b.toolBar->IsRunInProgress());
        QVERIFY(b.button()->isEnabled());
    }

    // The page's status column shows what its own operations reported, as each report made
    // it: not the device's own status once the device has gone on, not another operation's
    // report, and the last run's status for a device left out of the next run.
    void statusesAreThePagesOwn()
    {
        Bench b(2);
        Check(*b.page, b.devices.list);
        b.button()->click();
        b.StartersRan();
        const int column = int(b.page->Model()->ColumnTextIds().size()) - 1;
        for (DeviceInfo* d : b.devices.list)
            QCOMPARE(b.page->StatusOf(d), 4); // queued
        b.at(0)->SetState(37);
        b.at(1)->SetState(Status::ConnectionFailed);
        ReportFromWorker(b.page.get(), b.devices.list, true);
        // Another page's operation moves the devices on; its late report here is not kept.
        for (DeviceInfo* d : b.devices.list) {
            d->currentOp = OpStreamQuery;
            d->SetState(Status::QuerySucceeded);
        }
        ReportFromWorker(b.page.get(), {b.at(0)}, false);
        QTRY_COMPARE(Cell(*b.page, b.at(0), column), QStringLiteral("T75"));
        QCOMPARE(b.page->StatusOf(b.at(0)), 37);
        QCOMPARE(b.page->StatusOf(b.at(1)), int(Status::ConnectionFailed));
        QTRY_VERIFY(b.PageBack());

        // A second run of the first device only: the second keeps what it showed.
        b.page->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*b.page, {b.at(0)});
        b.button()->click();
        QCOMPARE(b.page->RunList(), QList<DeviceInfo*>{b.at(0)});
        QCOMPARE(b.page->StatusOf(b.at(0)), 4);
        QCOMPARE(b.page->StatusOf(b.at(1)), int(Status::ConnectionFailed));
    }

    // Reports that are not about the current run change nothing: a device left pending by
    // a run that ended at a timer tick, a device that runs another page's operation, a
    // device that is not in the run.
    void staleReports()
    {
        Bench b(4);
        Check(*b.page, b.Pick({0, 1}));
        b.button()->click();
        b.StartersRan();
        b.page->OnTaskFinished(b.at(0), ReportOf(b.at(0), true));
        b.page->CheckWorkDeviceList(); // nothing busy: the run ends with device 1 pending
        QVERIFY(b.PageBack());
        QCOMPARE(b.page->PendingList(), b.Pick({1}));

        b.toolBar->SetButtonsEnabled(false); // another page's run
        ReportFromWorker(b.page.get(), b.Pick({1}), true);
        QCoreApplication::sendPostedEvents(b.page.get());
        QCOMPARE(b.page->PendingList(), b.Pick({1}));
        QVERIFY(b.toolBar->IsRunInProgress());
        b.toolBar->SetButtonsEnabled(true);

        // A new run of devices 1 and 2.
        b.page->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*b.page, b.Pick({1, 2}));
        b.button()->click();
        QCOMPARE(b.page->PendingList(), b.Pick({1, 2}));
        b.StartersRan();
        b.at(1)->currentOp = OpRecoveryReboot; // the factory-reset page's reboot
        b.page->OnTaskFinished(b.at(1), ReportOf(b.at(1), true));
        b.page->OnTaskFinished(b.at(3), ReportOf(b.at(3), true));
        QCOMPARE(b.page->PendingList(), b.Pick({1, 2}));
        b.page->OnTaskFinished(b.at(2), ReportOf(b.at(2), true));
        QCOMPARE(b.page->PendingList(), b.Pick({1}));
        QCoreApplication::sendPostedEvents(b.page.get());
        QVERIFY(!b.PageBack());
        b.at(1)->currentOp = OpReboot;
        b.page->OnTaskFinished(b.at(1), ReportOf(b.at(1), true));
        QCoreApplication::sendPostedEvents(b.page.get());
        QVERIFY(b.PageBack());
    }

    // The tool bar's filter column as the page's proxy gets it, per company.
    void filterRemap_data()
    {
        QTest::addColumn<int>("remap");
        QTest::addColumn<int>("company");
        QTest::addColumn<QList<int>>("columns"); // what columns 0..7 become
        using R = BatchPageTraits::FilterRemap;
        const QList<int> same{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("common, 1") << int(R::Common) << 1 << same;
        QTest::newRow("common, 0") << int(R::Common) << 0 << same;
        QTest::newRow("common, 34") << int(R::Common) << 34 << QList<int>{0, 1, 3, 4, 5, 6, 7, 8};
        QTest::newRow("common, 53") << int(R::Common) << 53 << QList<int>{0, 1, 3, 4, 5, 6, 7, 8};
        QTest::newRow("common, 43") << int(R::Common) << 43 << QList<int>{0, 1, 3, 3, 4, 5, 6, 7};
        QTest::newRow("common, 44") << int(R::Common) << 44 << QList<int>{0, 1, 3, 3, 4, 5, 6, 7};
        QTest::newRow("common, 42") << int(R::Common) << 42 << QList<int>{0, 1, 2, 4, 4, 5, 6, 7};
        QTest::newRow("none, 34") << int(R::None) << 34 << same;
        QTest::newRow("export, 33") << int(R::ExportExcel) << 33 << QList<int>{0, 1, 2, 4, 5, 7, 6, 7};
        QTest::newRow("export, 34") << int(R::ExportExcel) << 34 << same;
        QTest::newRow("extranet, 42") << int(R::ExtranetSearch) << 42 << QList<int>{0, 1, 2, 4, 5, 7, 6, 7};
        QTest::newRow("extranet, 34") << int(R::ExtranetSearch) << 34 << QList<int>{0, 1, 3, 4, 5, 6, 7, 8};
    }
    void filterRemap()
    {
        QFETCH(int, remap);
        QFETCH(int, company);
        QFETCH(QList<int>, columns);
        const BrandProfile& brand = BrandProfileFor(company);
        for (int c = 0; c < columns.size(); ++c)
            QCOMPARE(BatchPage::MapFilterColumn(BatchPageTraits::FilterRemap(remap), brand, c), columns[c]);
        if (remap != int(BatchPageTraits::FilterRemap::Common))
            return;
        // On the page: the proxy takes the mapped column.
        Setting()->companyId = company;
        Bench b(2);
        for (int c : {2, 3, 1})
        {
            b.page->SetFilterKeyColumn(c);
            QCOMPARE(b.page->Proxy()->filterKeyColumn(), columns[c]);
        }
    }

    // The same column twice changes nothing the second time: the proxy keeps a column set on
    // it in between. The page maps by the brand it was made with, whatever the settings say
    // later.
    void filterRepeatIgnored()
    {
        Setting()->companyId = 34;
        Bench b(2);
        b.page->SetFilterKeyColumn(2);
        QCOMPARE(b.page->Proxy()->filterKeyColumn(), 3);
        b.page->Proxy()->setFilterKeyColumn(0);
        b.page->SetFilterKeyColumn(2);
        QCOMPARE(b.page->Proxy()->filterKeyColumn(), 0);
        Setting()->companyId = 1;
        b.page->SetFilterKeyColumn(4);
        QCOMPARE(b.page->Proxy()->filterKeyColumn(), 5); // company 34's column, not company 1's (4)
    }

    // The filter text is a case-insensitive regular expression on the key column.
    void filterText()
    {
        Bench b(12);
        b.page->SetFilterKeyColumn(1);
        b.page->SetFilterText(QStringLiteral("^10\\.1\\.0\\.1\\d?$"));
        QCOMPARE(b.page->Proxy()->rowCount(), 4); // .1, .10, .11, .12
        b.page->SetFilterText(QString());
        QCOMPARE(b.page->Proxy()->rowCount(), 12);
    }

    // Company 34 lists by search source: protocol 1 hides the multi-search replies (1),
    // protocol 0 the devices of the other searches (0); source 2 always stays. Other
    // companies list everything. A protocol notice reloads the table on company 34.
    void company34Reload_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QList<int>>("sources");
        QTest::newRow("34, protocol 1") << 34 << 1 << QList<int>{0, 2};
        QTest::newRow("34, protocol 0") << 34 << 0 << QList<int>{1, 2};
        QTest::newRow("1, protocol 1") << 1 << 1 << QList<int>{0, 1, 2};
        QTest::newRow("53, protocol 0") << 53 << 0 << QList<int>{0, 1, 2};
    }
    void company34Reload()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(QList<int>, sources);
        Setting()->companyId = company;
        Setting()->curProtocol = protocol == 1 ? 0 : 1; // the other one first
        Bench b(6, 3);
        Setting()->curProtocol = protocol;
        if (company == 34) {
            QCoreApplication::postEvent(b.page.get(), new QEvent(QEvent::Type(EventProtocolChanged)));
            QCoreApplication::sendPostedEvents(b.page.get());
        } else {
            b.page->RefreshDeviceList();
        }
        QList<int> listed;
        for (DeviceInfo* d : b.devices.list)
            if (ProxyRow(*b.page, d) >= 0 && !listed.contains(d->searchSource))
                listed << d->searchSource;
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, sources);
        QCOMPARE(b.page->Model()->rowCount(), 2 * sources.size());
    }

    // A search that replaces the LAN list during a run retires the old devices, but the
    // page still holds those of its run: they are freed only when its next click lets go.
    void replacedDevicesOutliveTheRun()
    {
        RecordingPool pool;
        Messages messages;
        ToolBarFrame toolBar(nullptr, PageDescriptions());
        QList<DeviceInfo*> old;
        for (int i = 0; i < 3; ++i) {
            auto* d = new DeviceInfo;
            SetRecord(d, QStringLiteral("10.2.0.%1").arg(i + 1));
            old << d;
        }
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(old);
        RebootDevice page(DescribePage(PageRebootDevice), CurrentBrand());
        page.SetToolBar(&toolBar);
        page.RefreshDeviceList();
        Check(page, {old[0], old[1]});
        page.Form().m_pBtnReboot->click();
        QList<QPointer<DeviceInfo>> watched;
        for (DeviceInfo* d : old)
            watched << QPointer<DeviceInfo>(d);

        auto* fresh = new DeviceInfo;
        SetRecord(fresh, QStringLiteral("10.2.0.9"));
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({fresh});
        page.RefreshDeviceList();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watched[0] && watched[1]); // still in the run
        QVERIFY(!watched[2]);              // never in it
        page.CheckWorkDeviceList();        // reads the run's busy flags
        QVERIFY(!page.IsRunning());

        Check(page, {fresh});
        page.Form().m_pBtnReboot->click(); // the next run lets the old ones go
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watched[0] && !watched[1]);
        QCOMPARE(page.RunList(), QList<DeviceInfo*>{fresh});
        QCOMPARE(pool.Tasks().size(), 3);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    }

    // A reload during a run leaves the run alone and blanks the shown statuses.
    void reloadKeepsRun()
    {
        Bench b(3);
        Check(*b.page, b.devices.list);
        b.button()->click();
        b.StartersRan();
        b.page->RefreshDeviceList();
        QCOMPARE(b.page->PendingList().size(), 3);
        QVERIFY(!b.PageBack());
        QCOMPARE(b.page->StatusOf(b.at(0)), -1);
    }

    // The web address of a device: only a dotted quad by the strict reader and a port of
    // 1 to 65535 make one; anything else a device reports gives no link at all.
    void webUrl_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("url"); // empty: no URL
        QTest::newRow("http") << "10.0.0.5" << 8080 << false << "http://10.0.0.5:8080";
        QTest::newRow("https") << "10.0.0.5" << 443 << true << "https://10.0.0.5:443";
        QTest::newRow("port 0") << "10.0.0.5" << 0 << false << "";
        QTest::newRow("port 65536") << "10.0.0.5" << 65536 << false << "";
        QTest::newRow("port -80") << "10.0.0.5" << -80 << false << "";
        QTest::newRow("port 65535") << "10.0.0.5" << 65535 << false << "http://10.0.0.5:65535";
        QTest::newRow("words after the address") << "10.0.0.5 & calc" << 80 << false << "";
        QTest::newRow("host name") << "evil.example" << 80 << false << "";
        QTest::newRow("path") << "10.0.0.5/x" << 80 << false << "";
        QTest::newRow("user part") << "a@10.0.0.5" << 80 << false << "";
        QTest::newRow("leading zero") << "010.0.0.5" << 80 << false << "";
        QTest::newRow("part 256") << "10.0.0.256" << 80 << false << "";
        QTest::newRow("empty") << "" << 80 << false << "";
    }
    void webUrl()
    {
        QFETCH(QString, ip);
        QFETCH(int, port);
        QFETCH(bool, https);
        QFETCH(QString, url);
        const QUrl u = DeviceWebUrl(ip, port, https);
        QCOMPARE(u.isValid() ? u.toString() : QString(), url);
    }

    // The link rules of the pages, on a device at web port 8080 whose HTTPS flag is set and
    // whose HTTPS box is checked, or neither; a device with a bad address gets no link.
    void linkRules_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("https"); // flag set and box checked
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("url");
        using L = BatchPageTraits::Link;
        QTest::newRow("none") << int(L::None) << 1 << false << "10.0.0.5" << "";
        QTest::newRow("http") << int(L::Http) << 1 << true << "10.0.0.5" << "http://10.0.0.5:8080";
        QTest::newRow("device https") << int(L::HttpsWhenDeviceHttps) << 1 << true << "10.0.0.5"
                                      << "https://10.0.0.5:8080";
        QTest::newRow("device http") << int(L::HttpsWhenDeviceHttps) << 1 << false << "10.0.0.5"
                                     << "http://10.0.0.5:8080";
        QTest::newRow("box checked takes 443") << int(L::HttpsWhenBoxChecked) << 1 << true << "10.0.0.5"
                                               << "https://10.0.0.5:443";
        QTest::newRow("box unchecked") << int(L::HttpsWhenBoxChecked) << 1 << false << "10.0.0.5"
                                       << "http://10.0.0.5:8080";
        QTest::newRow("company 20") << int(L::HttpsForBrand) << 20 << false << "10.0.0.5"
                                    << "https://10.0.0.5:443";
        QTest::newRow("company 42") << int(L::HttpsForBrand) << 42 << false << "10.0.0.5"
                                    << "https://10.0.0.5:443";
        QTest::newRow("company 1") << int(L::HttpsForBrand) << 1 << true << "10.0.0.5"
                                   << "http://10.0.0.5:8080";
        for (int rule : {int(L::Http), int(L::HttpsWhenDeviceHttps), int(L::HttpsWhenBoxChecked),
                         int(L::HttpsForBrand)}) {
            QTest::addRow("rule %d, words after the address", rule) << rule << 42 << true << "10.0.0.5 x" << "";
            QTest::addRow("rule %d, host name", rule) << rule << 42 << true << "example.org" << "";
        }
    }
    void linkRules()
    {
        QFETCH(int, rule);
        QFETCH(int, company);
        QFETCH(bool, https);
        QFETCH(QString, ip);
        QFETCH(QString, url);
        Devices devices;
        DeviceInfo* d = devices.Add(ip, 8080);
        d->https = https;
        d->httpsCheck = https ? Qt::Checked : Qt::Unchecked;
        const QUrl u = DeviceLink(BatchPageTraits::Link(rule), d, BrandProfileFor(company));
        QCOMPARE(u.isValid() ? u.toString() : QString(), url);
    }

    // Only the IP column opens the device's web page, at its web port.
    void webLink()
    {
        QList<QUrl> opened;
        SetUrlOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        Bench b(3);
        const int row = ProxyRow(*b.page, b.at(2));
        for (int column : {0, 2, 3})
            b.page->OnClickTableView(b.page->Proxy()->index(row, column));
        QVERIFY(opened.isEmpty());
        b.page->OnClickTableView(b.page->Proxy()->index(row, 1));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://10.1.0.3:8002"))});
        b.page->OnClickTableView(QModelIndex());
        QCOMPARE(opened.size(), 1);
        // What the device reported is not an address, or its port is none: no link.
        for (const auto& bad : {std::make_pair(QStringLiteral("10.1.0.3 & calc"), 80),
                                std::make_pair(QStringLiteral("10.1.0.3"), 0),
                                std::make_pair(QStringLiteral("evil.example"), 80)}) {
            SetRecord(b.at(2), bad.first, bad.second);
            b.page->OnClickTableView(b.page->Proxy()->index(row, 1));
        }
        QCOMPARE(opened.size(), 1);
    }

    // Runs in progress are counted over every page: from the press until the run is over
    // (its completion event, or the timer finding no device busy), and a page that goes
    // mid-run stops counting. A second page's run counts on its own.
    void runsInProgressCounted()
    {
        QCOMPARE(BatchRun::RunsInProgress(), 0);
        Bench b(3);
        Check(*b.page, b.Pick({0, 1}));
        b.button()->click();
        QCOMPARE(BatchRun::RunsInProgress(), 1);
        {
            ToolBarFrame toolBar(nullptr, PageDescriptions());
            RebootDevice other(DescribePage(PageRebootDevice), CurrentBrand());
            other.SetToolBar(&toolBar);
            other.RefreshDeviceList();
            Check(other, b.Pick({2}));
            other.Form().m_pBtnReboot->click();
            QVERIFY(other.IsRunning());
            QCOMPARE(BatchRun::RunsInProgress(), 2);
        }
        QCOMPARE(BatchRun::RunsInProgress(), 1);
        b.StartersRan();
        ReportFromWorker(b.page.get(), b.Pick({0, 1}), true);
        QCOMPARE(BatchRun::RunsInProgress(), 1); // the event is posted, not sent
        QCoreApplication::sendPostedEvents(b.page.get());
        QVERIFY(b.PageBack());
        QCOMPARE(BatchRun::RunsInProgress(), 0);
        Check(*b.page, b.Pick({2}));
        b.button()->click();
        QCOMPARE(BatchRun::RunsInProgress(), 1);
        b.page->CheckWorkDeviceList();
        QCOMPARE(BatchRun::RunsInProgress(), 0);
        // A late completion event of the earlier run changes nothing.
        QCoreApplication::postEvent(b.page.get(), new BatchDoneEvent(EventResetTaskDone, 1));
        QCoreApplication::sendPostedEvents(b.page.get());
        QCOMPARE(BatchRun::RunsInProgress(), 0);
    }

    // Notices: a new default password replaces the password, not the user name; a
    // language change re-reads the texts and leaves a running page as it is.
    void notices()
    {
        Bench b(2);
        b.Credentials(QStringLiteral("someone"), QStringLiteral("old"));
        Setting()->defaultPassword = QStringLiteral("Fresh2024");
        QCoreApplication::postEvent(b.page.get(), new QEvent(QEvent::Type(EventPasswordChanged)));
        QCoreApplication::sendPostedEvents(b.page.get());
        QCOMPARE(b.page->Form().m_pEditPwd->text(), QStringLiteral("Fresh2024"));
        QCOMPARE(b.page->Form().m_pEditUser->text(), QStringLiteral("someone"));

        Check(*b.page, b.devices.list);
        b.button()->click();
        b.button()->setText(QString());
        QCoreApplication::postEvent(b.page.get(), new QEvent(QEvent::Type(EventLanguageChanged)));
        QCoreApplication::sendPostedEvents(b.page.get());
        QCOMPARE(b.button()->text(), QStringLiteral("T61"));
        QVERIFY(!b.button()->isEnabled());
    }

    // The form: texts, the default credentials and the edits' limits.
    void form()
    {
        Bench b(1);
        const Ui_RebootDevice& ui = b.page->Form();
        QCOMPARE(ui.m_pLabelUser->text(), QStringLiteral("T12"));
        QCOMPARE(ui.m_pLablePwd->text(), QStringLiteral("T13"));
        QCOMPARE(ui.m_pBtnReboot->text(), QStringLiteral("T61"));
        QCOMPARE(ui.m_pEditUser->text(), QStringLiteral("admin"));
        QCOMPARE(ui.m_pEditPwd->text(), QStringLiteral("Admin123"));
        QCOMPARE(ui.m_pEditPwd->echoMode(), QLineEdit::Password);
        QCOMPARE(ui.m_pEditUser->maxLength(), 16);
        QCOMPARE(ui.m_pEditPwd->maxBytes, 16);
        QVERIFY(!ui.m_pDeviceTableView->isColumnHidden(2));
    }

    // Company 57 hides the table's column 2 and paints the labels black.
    void company57()
    {
        Setting()->companyId = 57;
        Bench b(1);
        QVERIFY(b.page->Form().m_pDeviceTableView->isColumnHidden(2));
        QCOMPARE(b.page->Form().m_pLabelUser->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    }
};

QTEST_MAIN(TestBatchPage)
#include "tst_batchpage.moc"
