// The search page: addresses counted up for checked devices, modify and query runs (their
// holds, stale reports and the address checks before anything is sent), the panel modes, the
// web link through the URL opener, views, events (the periodic search waits for every run),
// the arrangement of the edit panel by width and the line that says a search was cut at the
// list's bound. Devices come from scripted search replies.
#include <QtTest>

#include "scriptedsdk.h"
#include "pagefixture.h"
#include "cutline.h"
#include "shippedtexts.h"
#include "testenv.h"
#include "textfit.h"

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/ipv4.h"
#include "device/workthreadpool.h"
#include "pages/rebootdevice.h"
#include "search/foundlist.h"
#include "search/searchframe.h"
#include "search/searchframe_ui.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/basedialog.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"

#include <QLabel>

#include <mutex>
#include <string>
#include <thread>

using scripted::Kind;

namespace {

void SetProfile(int company, int protocol)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
}

void DrainDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What each device's last queued order carried: its inputs and the page it reports to.
struct Sent {
    OperationInput input;
    const DevicePage* page = nullptr;
    std::shared_ptr<ReportLink> link; // the run's: a report names it
};
QHash<const DeviceInfo*, Sent> g_sent;

// A worker pool that records the device of each queued task (and what its order carried)
// and runs nothing.
DeviceInfo* TaskDevice(const WorkTask& task, int)
{
    if (const auto* job = task.function.target<QueuedStartJob>())
        g_sent[task.device] = {job->order->input, job->order->reportTo ? job->order->reportTo->Page() : nullptr,
                               job->order->reportTo};
    return task.device;
}
using RecordingPool = pagefixture::TaskRecorder<DeviceInfo*, TaskDevice>;
using pagefixture::Messages;

// A report as the run of the device's last queued order names it.
DeviceReport Stamped(const DeviceInfo* d, const DeviceReport& report)
{
    const auto it = g_sent.constFind(d);
    return it != g_sent.constEnd() && it->link ? it->link->Stamped(report) : report;
}
// A device's report of its own state.
DeviceReport ReportOf(const DeviceInfo* d) { return Stamped(d, {d->currentOp.load(), d->GetStatus(), false}); }

// The i-th address of a flood of invented devices.
std::string FloodIp(int i)
{
    return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
}

// Reports from a thread of its own, as an operation's task does.
void ReportFromWorker(SearchFrame* page, const QList<DeviceInfo*>& devices)
{
    QList<DeviceReport> reports;
    for (DeviceInfo* d : devices)
        reports << ReportOf(d);
    std::thread worker([&] {
        for (int i = 0; i < devices.size(); ++i)
            page->OnTaskFinished(devices[i], reports[i]);
    });
    worker.join();
}

} // namespace

class TestSearchFrame : public QObject {
    Q_OBJECT

    std::unique_ptr<scripted::Sdk> sdk;
    std::unique_ptr<SearchFrame> page;
    QList<QUrl> opened;

    // A page of the company listing the given addresses (in the ONVIF view when view is 1).
    void NewPage(int company, const QStringList& ips, int view = 0)
    {
        SetProfile(company, 1);
        page = std::make_unique<SearchFrame>(CurrentBrand());
        if (view == 1)
            page->SetProtocolView(1);
        else
            page->StartSearch();
        auto run = view == 1 ? sdk->Last(Kind::Onvif) : sdk->Last(Kind::Native);
        QVERIFY(run);
        for (int i = 0; i < ips.size(); ++i) {
            SearchDevRsp r = scripted::SdkRecord(ips[i].toStdString(), "mac" + std::to_string(i));
            std::strcpy(r.mask, "255.255.255.0");
            std::strcpy(r.gateway, "10.0.0.254");
            r.netMode = i == 0 ? 0 : 2;
            run->Record(&r);
        }
        for (const auto& r : sdk->Of(Kind::Multi)) // brands that run both channels
            r->End();
        run->End();
        QTRY_COMPARE_WITH_TIMEOUT(page->ActiveModel()->rowCount(), ips.size(), 10000);
    }
    QModelIndex Index(int row, int column) { return page->ActiveModel()->GetProxyModel()->index(row, column); }
    void Invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(page.get(), slot)); }
    void Click(int row, int column)
    {
        page->ActiveView()->setCurrentIndex(Index(row, column));
        QVERIFY(QMetaObject::invokeMethod(page.get(), "onClickTableView", Q_ARG(QModelIndex, Index(row, column))));
    }
    void CheckRows(const QList<int>& rows)
    {
        for (int r : rows)
            page->ActiveModel()->SetCheckState(Index(r, 0), Qt::Checked);
        page->ActiveModel()->UpdateHeadCheckState();
        QVERIFY(QMetaObject::invokeMethod(page.get(), "onHeadCheckChanged", Q_ARG(Qt::CheckState, Qt::PartiallyChecked)));
    }
    // Waits until the run's devices have all reported and the page is back.
    void WaitRunEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(page->Form()->m_pBtnModify->isEnabled(), 20000);
    }

private slots:
    void initTestCase()
    {
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        SetUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void init()
    {
        g_sent.clear();
        sdk = std::make_unique<scripted::Sdk>();
        sdk->Install();
        opened.clear();
    }
    void cleanup()
    {
        page.reset();
        // A page that goes mid-run stops counting its run.
        QCOMPARE(BatchRun::RunsInProgress(), 0);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        DrainDeletes();
        sdk.reset();
        // A tool bar that goes sets the exit flag, as it does at shut-down.
        ZQAppSetting::GetInstance()->SetExitFlag(false);
    }
    void cleanupTestCase() { SetUrlOpener(UrlOpener()); }

    void nextAddress_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("next");
        QTest::newRow("plain") << "192.168.1.10" << "192.168.1.11";
        QTest::newRow("carry") << "192.168.1.255" << "192.168.2.0";
        QTest::newRow("double carry") << "10.0.255.255" << "10.1.0.0";
        QTest::newRow("zero") << "0.0.0.0" << "0.0.0.1";
        QTest::newRow("last address") << "255.255.255.255" << "";
        QTest::newRow("not an address") << "abc" << "";
        QTest::newRow("leading zero") << "01.2.3.4" << "";
        QTest::newRow("empty") << "" << "";
    }
    void nextAddress()
    {
        QFETCH(QString, ip);
        QFETCH(QString, next);
        QCOMPARE(SearchFrame::NextAddress(ip), next);
    }

    // A click on the IP column opens the device's page through the opener; elsewhere not.
    void webLinkOnIpColumnOnly()
    {
        NewPage(0, {"10.0.0.1", "10.0.0.2"});
        Click(1, 3);
        QVERIFY(opened.isEmpty());
        Click(1, 1);
        QCOMPARE(opened, QList<QUrl>{QUrl("http://10.0.0.2:80")});
        page->ActiveModel()->SetHttpsCheckState(Index(0, 2), Qt::Checked);
        Click(0, 1);
        QCOMPARE(opened.last(), QUrl("https://10.0.0.1:443"));
    }

    // One row clicked: the panel shows the device; DHCP disables the address edits.
    void clickFillsPanel()
    {
        NewPage(0, {"10.0.0.1", "10.0.0.2"});
        QVERIFY(!page->EditPanelVisible());
        Click(1, 3);
        QVERIFY(page->EditPanelVisible());
        const Ui_SearchFrame& u = *page->Form();
        QCOMPARE(u.m_pEditIP->text(), QString("10.0.0.2"));
        QCOMPARE(u.m_pEditWebPort->text(), QString("80"));
        QCOMPARE(u.m_pEditPort->text(), QString("9000"));
        QCOMPARE(u.m_pEditNetMask->text(), QString("255.255.255.0"));
        QCOMPARE(u.m_pComNetMode->currentIndex(), 1);
        QVERIFY(u.m_pEditIP->isEnabled());
        Click(0, 3); // the DHCP device
        QCOMPARE(u.m_pComNetMode->currentIndex(), 0);
        QVERIFY(!u.m_pEditIP->isEnabled());
        QVERIFY(!u.m_pEditGateway->isEnabled());
        QVERIFY(!u.m_pEditNetMask->isEnabled());
        QCOMPARE(u.m_pLableIP->text(), QString("T32"));
    }

    // A click while devices are checked enters all-checked mode: edits emptied, text 45.
    void clickWhileCheckedEntersAllCheckedMode()
    {
        NewPage(0, {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        CheckRows({0, 2});
        QVERIFY(page->AllCheckedMode());
        Click(1, 3);
        const Ui_SearchFrame& u = *page->Form();
        QVERIFY(page->AllCheckedMode());
        QCOMPARE(u.m_pLableIP->text(), QString("T45"));
        QVERIFY(u.m_pEditIP->text().isEmpty());
        QVERIFY(u.m_pEditNetMask->text().isEmpty());
        QCOMPARE(u.m_pComNetMode->currentIndex(), 1);
        QVERIFY(QMetaObject::invokeMethod(page.get(), "onHeadCheckChanged", Q_ARG(Qt::CheckState, Qt::Unchecked)));
        QVERIFY(!page->AllCheckedMode());
        QCOMPARE(u.m_pLableIP->text(), QString("T32"));
    }

    // Static mode with three checked devices: the typed address counted up (over .255),
    // the same mask, gateway and ports for each, in the order of the checked list.
    void modifyCheckedStatic()
    {
        NewPage(0, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
        CheckRows({3, 1, 2});
        Ui_SearchFrame& u = *page->Form();
        u.m_pComNetMode->setCurrentIndex(1);
        u.m_pEditIP->setText("192.168.1.254");
        u.m_pEditNetMask->setText("255.255.0.0");
        u.m_pEditGateway->setText("192.168.0.1");
        u.m_pEditPort->setText("9100");
        u.m_pEditWebPort->setText("8100");
        QList<DeviceInfo*> checked;
        page->ActiveModel()->GetCheckedList(checked);
        QCOMPARE(checked.size(), 3);
        u.m_pBtnModify->click();
        QVERIFY(!u.m_pBtnModify->isEnabled());
        WaitRunEnd();
        // What each device's change ran with (its order's inputs, now the device's working
        // copy) and the page it reported to.
        const QStringList expected{"192.168.1.254", "192.168.1.255", "192.168.2.0"};
        for (int i = 0; i < 3; ++i) {
            DeviceInfo* d = checked[i];
            QCOMPARE(d->newIp, expected[i]);
            QCOMPARE(d->newMask, QString("255.255.0.0"));
            QCOMPARE(d->newGateway, QString("192.168.0.1"));
            QCOMPARE(int(d->newMediaPort), 9100);
            QCOMPARE(int(d->newWebPort), 8100);
            QCOMPARE(d->newNetMode, 2);
            QCOMPARE(d->Reporter(), static_cast<DevicePage*>(page.get()));
        }
        // The page going away takes itself off the devices it queued: a late report of
        // theirs finds nobody instead of a freed page.
        page.reset();
        for (DeviceInfo* d : checked) {
            QVERIFY(d->Reporter() == nullptr);
            d->Report(true);
        }
    }

    // DHCP sends empty addresses and net mode 0; brand 44 in static mode with empty
    // address edits sends empty addresses and net mode 1; the device keeps its current
    // values for what is empty, and a port that is not a number.
    void modifyWithoutAddresses_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<int>("sentMode");
        QTest::newRow("dhcp") << 0 << 0 << 0;
        QTest::newRow("brand 44 static, empty") << 44 << 1 << 1;
    }
    void modifyWithoutAddresses()
    {
        QFETCH(int, company);
        QFETCH(int, modeIndex);
        QFETCH(int, sentMode);
        NewPage(company, {"10.0.0.1", "10.0.0.2"});
        CheckRows({0, 1});
        Ui_SearchFrame& u = *page->Form();
        u.m_pComNetMode->setCurrentIndex(modeIndex);
        if (modeIndex == 0)
            QVERIFY(!u.m_pEditIP->isEnabled());
        u.m_pEditWebPort->setText("not a number");
        QList<DeviceInfo*> checked;
        page->ActiveModel()->GetCheckedList(checked);
        QList<QString> ips, gateways, masks;
        for (DeviceInfo* d : checked) {
            ips << d->GetIp();
            gateways << d->GetGateway();
            masks << d->GetMask();
        }
        u.m_pBtnModify->click();
        WaitRunEnd();
        for (int i = 0; i < checked.size(); ++i) {
            // Empty values sent: the device's current ones are kept.
            const DeviceInfo* d = checked[i];
            QCOMPARE(d->newIp, ips[i]);
            QCOMPARE(d->newGateway, gateways[i]);
            QCOMPARE(d->newMask, masks[i]);
            QCOMPARE(d->newNetMode, sentMode);
            QVERIFY(d->newWebPort == 80 || d->newWrapperWebPort == 80);
        }
    }

    // Rows ticked: the end of a run leaves the panel as ticking and typing left it, never
    // refilled from the current row, so a change pressed after it sends no row's ports to the
    // other ticked devices (DHCP or static, in either view); a port typed for them goes to
    // each. The address edits stay as the net-mode box says.
    void tickedRunEndKeepsPanel_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<QString>("typedWebPort");
        QTest::newRow("normal, dhcp") << 0 << 0 << "";
        QTest::newRow("normal, static") << 0 << 1 << "";
        QTest::newRow("onvif, dhcp") << 1 << 0 << "";
        QTest::newRow("onvif, static") << 1 << 1 << "";
        QTest::newRow("onvif, static, port typed") << 1 << 1 << "8100";
    }
    void tickedRunEndKeepsPanel()
    {
        QFETCH(int, view);
        QFETCH(int, modeIndex);
        QFETCH(QString, typedWebPort);
        RecordingPool pool;
        NewPage(0, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, view);
        for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices) {
            const int i = d->GetIp().right(1).toInt();
            d->searchInfo.webPort = 8000 + i;
            if (view == 0)
                d->searchInfo.mediaPort = 9000 + i;
        }
        Ui_SearchFrame& u = *page->Form();
        Click(1, 3);
        QCOMPARE(u.m_pEditWebPort->text(), QString("8002"));
        CheckRows({0, 2});
        u.m_pComNetMode->setCurrentIndex(modeIndex);
        u.m_pEditWebPort->setText(typedWebPort);
        const int op = view == 1 ? OpOnvifModifyNetwork : OpModifyNetwork;
        for (int press = 0; press < 2; ++press) {
            u.m_pBtnModify->click();
            const QList<DeviceInfo*> run = page->Run().RunList();
            QCOMPARE(run.size(), 2);
            for (DeviceInfo* d : run) {
                // What the device's order carries, taken as the page queued it.
                QVERIFY(g_sent.contains(d));
                const OperationInput& in = g_sent[d].input;
                const int own = d->searchInfo.webPort;
                const int sent = in.newWrapperWebPort ? in.newWrapperWebPort : in.newWebPort;
                QCOMPARE(sent, typedWebPort.isEmpty() ? own : typedWebPort.toInt());
                QCOMPARE(in.webPortAtNetworkParam, own);
                if (view == 0)
                    QCOMPARE(int(in.newMediaPort), d->searchInfo.mediaPort);
                d->currentOp = op;
            }
            ReportFromWorker(page.get(), run);
            WaitRunEnd();
            QVERIFY(page->AllCheckedMode());
            QCOMPARE(u.m_pEditWebPort->text(), typedWebPort);
            QVERIFY(u.m_pEditPort->text().isEmpty());
            QVERIFY(u.m_pEditIP->text().isEmpty());
            QCOMPARE(u.m_pEditIP->isEnabled(), modeIndex != 0);
        }
        QCOMPARE(pool.Tasks().size(), 4);
    }

    // Nothing selected and nothing checked: nothing queued, the page stays enabled.
    void modifyWithNothingSelected()
    {
        NewPage(0, {"10.0.0.1"});
        page->Form()->m_pBtnModify->click();
        QVERIFY(page->Form()->m_pBtnModify->isEnabled());
        QCOMPARE(page->ActiveModel()->StatusOf(page->ActiveModel()->GetDevice(Index(0, 0))), -1);
    }

    // Every address edit is read by the strict reader when Modify is pressed, typed or set:
    // one that is not a dotted quad shows text 104 and takes the focus, and nothing is
    // queued, marked or handed to a device. Corrected, the same press sends it. Typing keeps
    // what was typed (300.1.2.3 does not become 30.1.2.3).
    void modifyRefusesBadAddress_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("checked"); // all-checked mode: the IP edit is the start address
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("address, three parts") << 0 << false << "ip" << false << "10.1" << "10.0.0.9" << "10.0.0.9";
        QTest::newRow("address typed, three parts") << 0 << false << "ip" << true << "10.1" << "10.0.0.9"
                                                    << "10.0.0.9";
        QTest::newRow("address typed, part 300") << 0 << false << "ip" << true << "300.1.2.3" << "10.0.0.9"
                                                 << "10.0.0.9";
        QTest::newRow("address typed, first part 224") << 0 << false << "ip" << true << "224.1.2.3" << "10.0.0.9"
                                                       << "10.0.0.9";
        QTest::newRow("start address") << 0 << true << "ip" << false << "10.0.0" << "10.0.0.50" << "10.0.0.50";
        QTest::newRow("gateway, five parts") << 0 << false << "gateway" << false << "10.0.0.1.5" << "10.0.0.1"
                                             << "10.0.0.1";
        QTest::newRow("mask, a letter") << 0 << false << "mask" << false << "255.255.255.O" << "255.255.0.0"
                                        << "255.255.0.0";
        QTest::newRow("mask, a blank") << 0 << true << "mask" << false << "255.255.0.0 " << "255.255.0.0"
                                       << "255.255.0.0";
        QTest::newRow("dns1") << 31 << false << "dns1" << false << "8.8.8" << "8.8.8.8" << "8.8.8.8";
        QTest::newRow("dns2, leading zero") << 50 << false << "dns2" << false << "1.1.1.01" << "1.1.1.1"
                                            << "1.1.1.1";
        // The brand that shows addresses zero-filled: three digits a part are its own texts.
        QTest::newRow("zero-filled brand, four digits") << 60 << false << "gateway" << false << "010.000.000.0001"
                                                        << "010.000.000.001" << "10.0.0.1";
    }
    void modifyRefusesBadAddress()
    {
        QFETCH(int, company);
        QFETCH(bool, checked);
        QFETCH(QString, field);
        QFETCH(bool, typed);
        QFETCH(QString, text);
        QFETCH(QString, fixed);
        QFETCH(QString, sent);
        RecordingPool pool;
        Messages messages;
        NewPage(company, {"10.0.0.1", "10.0.0.2"});
        page->show();
        Ui_SearchFrame& u = *page->Form();
        if (checked) {
            CheckRows({0, 1});
            u.m_pComNetMode->setCurrentIndex(1);
            u.m_pEditIP->setText("10.0.0.50");
            u.m_pEditNetMask->setText("255.255.255.0");
            u.m_pEditGateway->setText("10.0.0.254");
        } else {
            Click(1, 3); // the static device
        }
        const QMap<QString, QLineEdit*> edits{{"ip", u.m_pEditIP},
                                              {"gateway", u.m_pEditGateway},
                                              {"mask", u.m_pEditNetMask},
                                              {"dns1", u.m_pEditDNS1},
                                              {"dns2", u.m_pEditDNS2}};
        QLineEdit* edit = edits.value(field);
        QVERIFY(edit && edit->isVisible() && edit->isEnabled());
        if (typed) {
            edit->clear();
            QTest::keyClicks(edit, text);
            // What the edit holds is what was typed, or no address at all.
            std::uint8_t octets[4];
            QVERIFY2(edit->text() == text || !ParseIpv4Address(edit->text().toLatin1(), octets),
                     qPrintable(edit->text()));
        } else {
            edit->setText(text);
        }
        u.m_pBtnModify->setFocus();
        u.m_pBtnModify->click();
        QCOMPARE(messages.Texts(), QStringList{"T104"});
        QCOMPARE(page->focusWidget(), edit);
        QVERIFY(pool.Tasks().isEmpty());
        QVERIFY(u.m_pBtnModify->isEnabled());
        QVERIFY(!page->Run().IsRunning());
        QVERIFY(page->Run().PendingList().isEmpty());
        for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices) {
            QCOMPARE(page->ActiveModel()->StatusOf(d), -1);
            QVERIFY(!g_sent.contains(d));
            QVERIFY(d->Reporter() == nullptr);
        }

        edit->setText(fixed);
        u.m_pBtnModify->click();
        QCOMPARE(messages.Texts().size(), 1);
        const QList<DeviceInfo*> queued = pool.Tasks();
        QCOMPARE(queued.size(), checked ? 2 : 1);
        DeviceInfo* first = queued.first();
        const OperationInput& in = g_sent[first].input;
        const QMap<QString, QString> values{{"ip", in.newIp},
                                            {"gateway", in.newGateway},
                                            {"mask", in.newMask},
                                            {"dns1", in.newDns1},
                                            {"dns2", in.newDns2}};
        QCOMPARE(values.value(field), sent);
        // Nothing runs the recorded tasks: the run ends as its devices report.
        for (DeviceInfo* d : queued)
            d->currentOp = OpModifyNetwork;
        ReportFromWorker(page.get(), queued);
        WaitRunEnd();
    }

    // The periodic search tick (1019) waits while any run is in progress, the page's own
    // modify run and another page's run alike: the run's devices stay listed and the tool
    // bar stays with the run. Once the runs are over the tick searches again.
    void autoSearchWaitsForRuns()
    {
        RecordingPool pool;
        ToolBarFrame toolBar(nullptr, PageDescriptions());
        NewPage(0, {"10.0.0.1", "10.0.0.2"});
        page->SetToolBar(&toolBar);
        const auto tick = [this] {
            QEvent e{QEvent::Type(EventAutoSearch)};
            QCoreApplication::sendEvent(page.get(), &e);
        };
        const auto generation = page->Search()->Generation();

        CheckRows({0, 1});
        page->Form()->m_pComNetMode->setCurrentIndex(0); // DHCP
        page->Form()->m_pBtnModify->click();
        QCOMPARE(pool.Tasks().size(), 2);
        QCOMPARE(BatchRun::RunsInProgress(), 1);
        tick();
        QCOMPARE(page->Search()->Generation(), generation);
        QCOMPARE(page->ActiveModel()->rowCount(), 2);
        QCOMPARE(DeviceInfoMng::GetInstance()->lanDevices.size(), 2);
        QVERIFY(toolBar.IsRunInProgress());
        const QList<DeviceInfo*> run = page->Run().RunList();
        for (DeviceInfo* d : run)
            d->currentOp = OpModifyNetwork;
        ReportFromWorker(page.get(), run);
        WaitRunEnd();
        QVERIFY(!toolBar.IsRunInProgress());
        QCOMPARE(BatchRun::RunsInProgress(), 0);

        // Another page's run.
        RebootDevice reboot(DescribePage(PageRebootDevice), CurrentBrand());
        reboot.SetToolBar(&toolBar);
        reboot.RefreshDeviceList();
        reboot.Form().m_pEditUser->setText("admin");
        reboot.Form().m_pEditPwd->setText("Admin123");
        reboot.Model()->SetCheckState(reboot.Proxy()->index(0, 0), Qt::Checked);
        reboot.Model()->UpdateHeadCheckState();
        reboot.Form().m_pBtnReboot->click();
        QVERIFY(reboot.IsRunning());
        QCOMPARE(BatchRun::RunsInProgress(), 1);
        tick();
        QCOMPARE(page->Search()->Generation(), generation);
        QCOMPARE(page->ActiveModel()->rowCount(), 2);
        QCOMPARE(reboot.Model()->rowCount(), 2);
        reboot.CheckWorkDeviceList(); // no device busy: the run is over
        QVERIFY(!reboot.IsRunning());
        QCOMPARE(BatchRun::RunsInProgress(), 0);
        tick();
        QCOMPARE(page->Search()->Generation(), generation + 1);
        QCOMPARE(page->ActiveModel()->rowCount(), 0);
    }

    // A modify run holds its devices: a search that replaces the list mid-run retires them,
    // but they live until the next press lets them go. Reports that are not about the run
    // (another operation) leave it pending.
    void runHoldsItsDevices()
    {
        RecordingPool pool;
        NewPage(0, {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        QList<QPointer<DeviceInfo>> watched;
        for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices)
            watched << QPointer<DeviceInfo>(d);
        CheckRows({0, 2});
        page->Form()->m_pComNetMode->setCurrentIndex(0);
        page->Form()->m_pBtnModify->click();
        const QList<DeviceInfo*> run = page->Run().RunList();
        QCOMPARE(run.size(), 2);
        page->StartSearch();
        DrainDeletes();
        QVERIFY(watched[0] && watched[2]);
        QVERIFY(!watched[1]);

        run[0]->currentOp = OpReboot; // the reboot page's operation
        page->OnTaskFinished(run[0], {OpReboot, Status::RebootSucceeded, false});
        QCOMPARE(page->Run().PendingList(), run);
        for (DeviceInfo* d : run)
            d->currentOp = OpModifyNetwork;
        ReportFromWorker(page.get(), run);
        WaitRunEnd();
        QVERIFY(page->Run().PendingList().isEmpty());
        QVERIFY(watched[0] && watched[2]);

        page->Form()->m_pBtnModify->click(); // nothing listed: nothing queued, the holds go
        DrainDeletes();
        QVERIFY(!watched[0] && !watched[2]);
        QCOMPARE(pool.Tasks().size(), 2);
    }

    // The end of a run shows each device's outcome on the panel's status line, as its row
    // does, where the person who pressed the button looks: at the window's width the status
    // column lies past the table's edge. The line shows the whole text (the refused change's
    // "Authentification requise" in French, which the column cut), names the first few devices
    // of a longer run with the rest in its tool tip, and goes with the next run or search.
    void runOutcomeOnStatusLine()
    {
        RecordingPool pool;
        NewPage(0, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"});
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/FRENCH_VYX.xml"));
        const auto back = qScopeGuard([] { ReloadLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml"); });
        page->resize(1346, 600); // the page of a window maximised on a screen 1366 pixels wide
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        Ui_SearchFrame& u = *page->Form();
        const auto report = [this](int status) {
            const QList<DeviceInfo*> run = page->Run().RunList();
            for (DeviceInfo* d : run) {
                d->currentOp = OpModifyNetwork;
                page->OnTaskFinished(d, Stamped(d, {OpModifyNetwork, status, true}));
            }
            WaitRunEnd();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return run;
        };
        // The page's shown line that names the device, or none.
        const auto statusLine = [this]() -> QLabel* {
            for (QLabel* l : page->findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(QLatin1String("10.0.0.1")))
                    return l;
            return nullptr;
        };

        Click(0, 3);
        u.m_pComNetMode->setCurrentIndex(0); // DHCP: no address to check
        u.m_pBtnModify->click();
        QVERIFY(!statusLine());
        report(Status::AuthRequired);
        // The row's status cell lies past the table's edge.
        CheckBoxTableView* view = page->ActiveView();
        const int statusColumn = page->ActiveModel()->columnCount() - 1;
        QVERIFY(view->columnViewportPosition(statusColumn) + view->columnWidth(statusColumn) > view->viewport()->width());
        QLabel* line = statusLine();
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("10.0.0.1: Authentification requise"));
        QStringList cut;
        for (const QString& c : testenv::CutTexts(page.get()))
            if (c.contains(line->text()))
                cut << c;
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));

        CheckRows({0, 1, 2, 3, 4, 5});
        u.m_pBtnModify->click();
        QVERIFY(!statusLine());
        const QList<DeviceInfo*> run = report(Status::AuthRequired);
        QCOMPARE(run.size(), 6);
        QStringList each;
        for (DeviceInfo* d : run)
            each << d->GetIp() + QStringLiteral(": Authentification requise");
        line = statusLine();
        QVERIFY(line);
        QCOMPARE(line->text(), (each.mid(0, 4) << QString(QChar(0x2026))).join(QStringLiteral("; ")));
        QCOMPARE(line->toolTip(), each.join('\n'));

        page->StartSearch();
        QVERIFY(!statusLine());
    }

    // The double click asks for the login page in the normal view only.
    void doubleClick()
    {
        NewPage(0, {"10.0.0.1"});
        QSignalSpy spy(page.get(), &SearchFrame::SearchFrameDoubleClick);
        QVERIFY(QMetaObject::invokeMethod(page.get(), "OnDoubleClickTableView", Q_ARG(QModelIndex, Index(0, 1))));
        QCOMPARE(spy.count(), 1);
        page->SetProtocolView(1);
        QVERIFY(QMetaObject::invokeMethod(page.get(), "OnDoubleClickTableView", Q_ARG(QModelIndex, Index(0, 1))));
        QCOMPARE(spy.count(), 1);
    }

    // The ONVIF view: its own model without check boxes, the query button, a new search.
    void onvifView()
    {
        NewPage(0, {"10.0.0.1", "10.0.0.2"}, 1);
        QCOMPARE(page->ActiveModel(), page->OnvifModel());
        QCOMPARE(page->Form()->stackedWidget->currentIndex(), 1);
        QVERIFY(!page->Form()->m_pBtnQuery->isHidden());
        QVERIFY(page->Form()->m_pOnvifView->isColumnHidden(2));
        for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices)
            QVERIFY(d->onvifDevice);
        Click(0, 3);
        page->Form()->m_pBtnQuery->click();
        QCOMPARE(page->ActiveModel()->StatusOf(page->ActiveModel()->GetDevice(Index(0, 0))), 4);
        WaitRunEnd();
        page->SetProtocolView(0);
        QCOMPARE(page->ActiveModel(), page->NormalModel());
        QVERIFY(page->Form()->m_pBtnQuery->isHidden());
    }

    // The panel is one row from 1580 pixels on, a grid below.
    void arrangementByWidth()
    {
        NewPage(0, {"10.0.0.1"});
        page->SetEditPanelVisible(true);
        page->resize(1579, 600);
        page->show();
        QTRY_COMPARE(page->PanelArrangement(), 0);
        const Ui_SearchFrame& u = *page->Form();
        page->layout()->activate();
        u.m_pGroupDevInfo->layout()->activate();
        QVERIFY(u.m_pEditIP->y() != u.m_pComNetMode->y());
        page->resize(1580, 600);
        QTRY_COMPARE(page->PanelArrangement(), 1);
        u.m_pGroupDevInfo->layout()->activate();
        QCOMPARE(u.m_pEditIP->y(), u.m_pComNetMode->y());
    }

    // Events: 1028 takes the new default password, 1019 starts a new search.
    void events()
    {
        NewPage(0, {"10.0.0.1"});
        ZQAppSetting::GetInstance()->defaultPassword = "Changed1";
        QEvent pw{QEvent::Type(EventPasswordChanged)};
        QCoreApplication::sendEvent(page.get(), &pw);
        QCOMPARE(page->Form()->m_pEditPassword->text(), QString("Changed1"));
        const auto generation = page->Search()->Generation();
        QEvent tick{QEvent::Type(EventAutoSearch)};
        QCoreApplication::sendEvent(page.get(), &tick);
        QCOMPARE(page->Search()->Generation(), generation + 1);
        QCOMPARE(page->ActiveModel()->rowCount(), 0);
    }

    // A search that lists as many devices as a list holds says so under the table once an
    // answer found no room: how many it lists and that more answered. A list exactly full says
    // nothing; a later publishing of the same search (a reply that is not JSON counts as an end
    // mark) says it once an answer past the bound came. It follows a language change, and the
    // next search clears it as it starts.
    void listCutAtTheBound()
    {
        testenv::ShippedTexts english("ENU.xml");
        SetProfile(0, 0); // the multi-device search alone, published at every end mark
        page = std::make_unique<SearchFrame>(CurrentBrand());
        QLabel* line = cutline::Of(page.get());
        QVERIFY2(line, "the page has no line for a cut list");
        int published = 0;
        connect(page->Search(), &LanSearch::published, this, [&published] { ++published; });
        page->StartSearch();
        auto multi = sdk->Last(Kind::Multi);
        QVERIFY(multi);
        // The answers come on a library thread.
        const auto answer = [&](int from, int to) {
            std::thread library([&] {
                for (int i = from; i < to; ++i)
                    multi->Text(scripted::MultiReply(FloodIp(i), "mac" + std::to_string(i)).c_str());
                multi->Text("not json");
            });
            library.join();
        };
        answer(0, kMaxSearchDevices);
        QTRY_COMPARE_WITH_TIMEOUT(published, 1, 20000);
        QCOMPARE(page->ActiveModel()->rowCount(), kMaxSearchDevices);
        QVERIFY(line->isHidden());

        answer(kMaxSearchDevices, kMaxSearchDevices + 1);
        QTRY_COMPARE_WITH_TIMEOUT(published, 2, 20000);
        QCOMPARE(page->ActiveModel()->rowCount(), kMaxSearchDevices);
        cutline::CheckSaysCut(page.get(), line);
        if (QTest::currentTestFailed())
            return;

        page->StartSearch();
        QVERIFY(line->isHidden());
        multi = sdk->Last(Kind::Multi);
        answer(0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(published, 3, 20000);
        QCOMPARE(page->ActiveModel()->rowCount(), 1);
        QVERIFY(line->isHidden());
    }

    // The filter: remapped by brand, a repeated column changes nothing.
    void filterColumn()
    {
        NewPage(34, {"10.0.0.1"});
        auto* proxy = page->ActiveModel()->GetProxyModel();
        page->SetFilterKeyColumn(2);
        QCOMPARE(proxy->filterKeyColumn(), 3);
        page->SetFilterKeyColumn(1);
        QCOMPARE(proxy->filterKeyColumn(), 1);
        QCOMPARE(page->FilterType(), 1);
        page->SetFilterText("10.0");
        QCOMPARE(page->FilterText(), QString("10.0"));
    }
};

QTEST_MAIN(TestSearchFrame)
#include "tst_searchframe.moc"
