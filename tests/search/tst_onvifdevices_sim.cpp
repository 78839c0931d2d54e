// ONVIF devices as others build them, through the search page's ONVIF view against the
// simulator: a device that needs a restart for new settings is restarted and shown at its new
// address only once it answers there; devices that announce tds:Device only are listed; every
// ProbeMatch of a message counts; the XAddr the answer came from is the one spoken to; a
// disabled Wi-Fi interface listed first is passed over; two devices behind one address are two
// rows, each spoken to at its own port and path, and so are two endpoints behind one port; a
// device that wants HTTP digest gets it, also when it comes back from a restart; a service on
// a port of its own stays there, and the row shows the web server's port, the one a typed port
// changes; an https XAddr whose certificate is not trusted gives way to the host's plain one,
// whose port the row then shows; two devices of one cloned endpoint reference are both listed;
// ticked rows never take another row's port as typed. A trusted https XAddr slow to start TLS is
// still the session's, and no credentials go in clear text; a web XAddr that errs gives way; a
// listed device stays reachable after a flood of endpoints; a typed port moves the web server the
// row shows or nothing; a change taken in part shows what was taken; a recorder's rows move
// together. An https XAddr whose handshake completed holds the row's sessions however late it
// answers, and so does one that refuses the plain clock with a WS-Security fault, or answers it
// with any other fault, in each form devices write; a wrong password refused in those forms
// reads as wrong, over https and plain http alike; a digest nonce let go without calling it
// stale is answered anew. A device waiting for activation reads so,
// from the search on and at its queries.
#include <QtTest>

#include "TQOnvifs.h"
#include "device/devicelibraries.h"
#include "devsim.h"
#include "reloadcounter.h"
#include "simfarm.h"
#include "soaprelay.h"
#include "stderrcapture.h"
#include "suitenets.h"
#include "testenv.h"
#include "testpki.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicestatus.h"
#include "search/searchframe.h"
#include "search/searchframe_ui.h"
#include "table/checkboxtableview.h"
#include <QPushButton>
#include "table/checkboxtablemodel.h"
#include "table/columnsets.h"
#include "table/tableviewsortproxy.h"

#include <algorithm>

namespace {

// Each build of the suite has its own loopback range.
std::string Net(const std::string& rest)
{
    return testnet::Net("tst_onvifdevices_sim", TQ_TEST_VARIANT, rest);
}

constexpr int kWebPort = 8000;
constexpr int kSecondPort = 8001;
constexpr int kServicePort = 8899; // a device service on a port of its own
constexpr int kHttpsPort = 8443;
constexpr int kOtherWebPort = 8003; // a web server on a port no other device here has
// Bounds against a device that never answers, well above what a busy machine takes.
constexpr int kSearchBoundMs = 30000;
constexpr int kRunBoundMs = 90000;
// The sessions' connect and request times, in seconds: bounds too, well above a TLS handshake's
// time on a busy machine (a sanitizer build beside other work), where the program's own 2 s
// would fail healthy devices or cut an https attempt short before its check fails. Its search
// window stays the program's.
constexpr int kSessionSeconds = 20;

// How many requests the device took at this port and path, and how many it refused as unknown.
int Requests(devsim::Simulator& sim, const std::string& ip, int port, const std::string& path, int status = 0)
{
    int n = 0;
    for (const devsim::LogEntry& e : sim.log(ip))
        n += e.port == port && e.path == path && (status == 0 || e.status == status) ? 1 : 0;
    return n;
}

// Requests with credentials (a UsernameToken or an HTTP digest) the device took in clear text
// from a client (not those a relay sent on for a client that spoke TLS to it).
int CredentialsInClear(devsim::Simulator& sim, const std::string& ip)
{
    int n = 0;
    for (const devsim::LogEntry& e : sim.log(ip))
        n += e.scheme == "http" && !e.headers.count(hostile::kRelayedHeader) &&
                     (e.body.find("UsernameToken") != std::string::npos || e.headers.count("authorization"))
                 ? 1
                 : 0;
    return n;
}

int Sent(devsim::Simulator& sim, const std::string& ip, const std::string& text)
{
    int n = 0;
    for (const devsim::LogEntry& e : sim.log(ip))
        n += e.body.find(text) != std::string::npos ? 1 : 0;
    return n;
}

using hostile::kRelayPort;
using hostile::RelayXaddr;
using hostile::TlsPlan;

// The fault form of faultforms.h whose name begins so; null when none does.
const faultforms::FaultForm* FormNamed(const QString& start)
{
    for (const faultforms::FaultForm& f : faultforms::Forms())
        if (QString::fromUtf8(f.name).startsWith(start))
            return &f;
    return nullptr;
}

} // namespace

class TestOnvifDevicesSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<testenv::FreshDevices> fresh_;
    std::unique_ptr<SearchFrame> page_;
    testenv::ReloadCounter reloads_;

    // An ONVIF search of the page, once it has published.
    QList<DeviceInfo*> Search()
    {
        const int target = reloads_.count + 2; // the start lets go of the old list, the publishing reloads
        page_->StartSearch();
        if (!testenv::WaitFor([&] { return reloads_.count >= target; }, kSearchBoundMs))
            qWarning("the search did not publish");
        return DeviceInfoMng::GetInstance()->lanDevices;
    }
    // The rows of this address.
    static QList<DeviceInfo*> Rows(const QList<DeviceInfo*>& lan, const std::string& ip)
    {
        QList<DeviceInfo*> out;
        for (DeviceInfo* d : lan)
            if (d->GetIp() == QString::fromStdString(ip))
                out.append(d);
        return out;
    }
    // The device of this address's row (at this web port when given); null when not listed.
    DeviceInfo* Row(const std::string& ip, int port = 0)
    {
        for (DeviceInfo* d : Rows(DeviceInfoMng::GetInstance()->lanDevices, ip))
            if (port == 0 || d->searchInfo.webPort == port)
                return d;
        return nullptr;
    }
    // Searches, and the row of this address whose web port is the relay's (the search read the
    // relay's XAddr); null when not listed so.
    DeviceInfo* ListedBehindRelay(const std::string& ip)
    {
        Search();
        DeviceInfo* d = Row(ip);
        return d && d->searchInfo.webPort == int(kRelayPort) ? d : nullptr;
    }
    // The row of this address whose name ends so (a second endpoint's name marks it).
    DeviceInfo* RowNamed(const std::string& ip, bool second)
    {
        for (DeviceInfo* d : Rows(DeviceInfoMng::GetInstance()->lanDevices, ip))
            if (QString::fromLatin1(d->searchInfo.devName).endsWith(QLatin1String("channel 2")) == second)
                return d;
        return nullptr;
    }
    // Makes the device's row current, as a click does (the panel shows the device).
    bool Select(DeviceInfo* d)
    {
        CheckBoxTableModel* model = page_->ActiveModel();
        auto* proxy = model->GetProxyModel();
        for (int row = 0; row < proxy->rowCount(); ++row) {
            const QModelIndex index = proxy->index(row, 0);
            if (d && model->GetDevice(index) == d) {
                page_->ActiveView()->setCurrentIndex(index);
                return QMetaObject::invokeMethod(page_.get(), "onClickTableView", Q_ARG(QModelIndex, index));
            }
        }
        return false;
    }
    // Ticks exactly these rows (none: unticks them all), as the header's box does.
    bool Tick(const QList<DeviceInfo*>& devices)
    {
        CheckBoxTableModel* model = page_->ActiveModel();
        auto* proxy = model->GetProxyModel();
        for (int row = 0; row < proxy->rowCount(); ++row) {
            const QModelIndex index = proxy->index(row, 0);
            model->SetCheckState(index, devices.contains(model->GetDevice(index)) ? Qt::Checked : Qt::Unchecked);
        }
        model->UpdateHeadCheckState();
        const Qt::CheckState state = devices.isEmpty() ? Qt::Unchecked : Qt::PartiallyChecked;
        return QMetaObject::invokeMethod(page_.get(), "onHeadCheckChanged", Q_ARG(Qt::CheckState, state));
    }
    // Presses a button of the panel; true once the run it started is over.
    static bool Press(QPushButton* button)
    {
        button->click();
        return testenv::WaitFor([&] { return button->isEnabled(); }, kRunBoundMs);
    }
    bool Query(DeviceInfo* d) { return Select(d) && Press(page_->Form()->m_pBtnQuery); }
    // A query of the row that succeeded, the device answering it at this port and path.
    bool QueriedAt(DeviceInfo* d, const std::string& ip, int port, const std::string& path)
    {
        sim_->clearLog();
        return Query(d) && d->GetStatus() == int(Status::QuerySucceeded) && Requests(*sim_, ip, port, path, 200) > 0;
    }
    // New static IPv4 settings for the device's row.
    // (and a web port typed in place of the row's, when given).
    bool Modify(DeviceInfo* d, const std::string& newIp, int typedPort = 0)
    {
        if (!Select(d))
            return false;
        Ui_SearchFrame& u = *page_->Form();
        u.m_pComNetMode->setCurrentIndex(1);
        u.m_pEditIP->setText(QString::fromStdString(newIp));
        u.m_pEditNetMask->setText("255.0.0.0");
        u.m_pEditGateway->setText("127.0.0.1");
        if (typedPort != 0)
            u.m_pEditWebPort->setText(QString::number(typedPort));
        return Press(u.m_pBtnModify);
    }
    // The same for the ticked rows: the address typed is the first of those counted up.
    bool ModifyTicked(const QList<DeviceInfo*>& rows, const std::string& newIp, int typedPort)
    {
        if (!Tick(rows))
            return false;
        Ui_SearchFrame& u = *page_->Form();
        u.m_pComNetMode->setCurrentIndex(1);
        u.m_pEditIP->setText(QString::fromStdString(newIp));
        u.m_pEditNetMask->setText("255.0.0.0");
        u.m_pEditGateway->setText("127.0.0.1");
        u.m_pEditWebPort->setText(QString::number(typedPort));
        const bool pressed = Press(u.m_pBtnModify);
        return Tick({}) && pressed;
    }
    // The status the page's column shows for the row.
    int Shown(const DeviceInfo* d) const { return page_->Run().Statuses().Of(d); }
    // What the row's activation column shows (an invalid value when the table has no such row
    // or column).
    QVariant ActivatedCell(const DeviceInfo* d) const
    {
        CheckBoxTableModel* model = page_->ActiveModel();
        const std::vector<int>& ids = model->ColumnTextIds();
        const auto column = std::find(ids.begin(), ids.end(), int(ColumnId::Activated));
        const int row = model->RowOf(d);
        if (column == ids.end() || row < 0)
            return QVariant();
        return model->index(row, int(column - ids.begin())).data();
    }
    std::string Add(const testenv::FreshDevices::Tweak& tweak)
    {
        const std::string ip = fresh_->AddUp(tweak);
        added_.push_back(ip);
        return ip;
    }
    std::vector<std::string> added_;
    QTemporaryDir caDir_;
    // The library trusts the CA of `pki` (and no other) until the case ends.
    bool TrustRelayCa(const TestPki& pki) { return hostile::TrustRelayCa(pki, caDir_.filePath("relay-ca.pem")); }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        // The wait for a restarted device to answer at its new address: its 0.3 s restart
        // fits many times over.
        qputenv("TQSDK_ONVIF_RESTART_MS", "20000");
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        fresh_ = std::make_unique<testenv::FreshDevices>(*farm_, Net("1."), [](devsim::DeviceSetup& s) {
            s.webPort = kWebPort;
            s.probeOnPort80 = false;
            s.rebootMs = 300;
        });
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->onvifTimeoutSet = InitDeviceLibraries(); // as the program's start-up does
        QCOMPARE(TQOnvifSetSearchTimeout(kOnvifSearchSeconds, kSessionSeconds, kSessionSeconds), TQ_OK);
        s->companyId = 0;
        s->curProtocol = 1;
        page_ = std::make_unique<SearchFrame>(CurrentBrand());
        page_->SetReloadedPages(std::vector<ToolPage*>{&reloads_});
        page_->Form()->m_pEditUserName->setText("admin");
        page_->Form()->m_pEditPassword->setText("Admin123");
        const int target = reloads_.count + 2;
        page_->SetProtocolView(1); // starts a search of its own
        QVERIFY(testenv::WaitFor([&] { return reloads_.count >= target; }, kSearchBoundMs));
    }
    void cleanup()
    {
        qunsetenv("TQSDK_CA_FILE");
        TQOnvifSetSearchTimeout(kOnvifSearchSeconds, kSessionSeconds, kSessionSeconds);
        page_->Form()->m_pEditPassword->setText("Admin123");
        for (const std::string& ip : added_)
            for (const std::string& at : sim_->devices())
                if (at == ip)
                    sim_->removeDevice(ip);
        added_.clear();
    }
    void cleanupTestCase()
    {
        page_.reset();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }

    // A device that answers RebootNeeded keeps its address until it restarts: it is told to,
    // and the row shows the new address once the device answers there. A restart that cannot
    // be asked for is no success, and the row keeps the address the device still has; so is
    // a device that never comes back, though another device (same account, another MAC)
    // answers at the new address.
    void restartNeededForNewSettings_data()
    {
        QTest::addColumn<bool>("restartRefused");
        QTest::addColumn<bool>("strangerThere");
        QTest::newRow("restart taken") << false << false;
        QTest::newRow("restart refused") << true << false;
        QTest::newRow("never back, a stranger at the new address") << false << true;
    }
    void restartNeededForNewSettings()
    {
        QFETCH(bool, restartRefused);
        QFETCH(bool, strangerThere);
        const std::string ip = Add([](devsim::DeviceSetup& s) { s.onvifRebootNeeded = true; });
        const std::string target = Net(restartRefused ? "2.2" : strangerThere ? "2.3" : "2.1");
        if (restartRefused)
            sim_->addFault(ip, {devsim::Fault::RefuseCommand, "onvif/SystemReboot"});
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        // The stranger lives on a network of its own the device cannot see (it would refuse
        // an address in use), so the device takes the address and never comes back there.
        std::unique_ptr<devsim::Simulator> elsewhere;
        if (strangerThere) {
            sim_->addFault(ip, {devsim::Fault::NeverComeBack, ""});
            devsim::Options options;
            options.discoveryAddress = Net("0.2");
            elsewhere = std::make_unique<devsim::Simulator>(options);
            devsim::DeviceSetup stranger;
            stranger.ip = target;
            stranger.webPort = kWebPort;
            stranger.probeOnPort80 = false;
            QCOMPARE(elsewhere->addDevice(stranger), target);
            QVERIFY(testenv::WaitFor([&] { return elsewhere->isUp(target); }, 10000));
            QVERIFY(elsewhere->device(target).mac != sim_->device(ip).mac);
        }
        QVERIFY(Modify(d, target));
        QCOMPARE(Sent(*sim_, ip, "SystemReboot"), 1);
        if (strangerThere) {
            QCOMPARE(d->GetStatus(), int(Status::Failed));
            QCOMPARE(d->GetIp(), QString::fromStdString(ip));
            QVERIFY(Sent(*elsewhere, target, "GetNetworkInterfaces") >= 1);
            return;
        }
        if (restartRefused) {
            QCOMPARE(d->GetStatus(), int(Status::Failed));
            QCOMPARE(d->GetIp(), QString::fromStdString(ip));
            QVERIFY(sim_->isUp(ip));
            QCOMPARE(sim_->downCount(ip), 0);
            return;
        }
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        QCOMPARE(d->GetIp(), QString::fromStdString(target));
        QVERIFY(sim_->isUp(target));
        QCOMPARE(sim_->downCount(target), 1);
        added_.push_back(target);
    }

    // Every ONVIF device carries tds:Device; some announce nothing else. Both kinds are
    // listed, one row per device.
    void devicesOfEitherTypeListedOnce()
    {
        const std::string both = Add(nullptr);
        const std::string deviceOnly = Add([](devsim::DeviceSetup& s) { s.onvifDeviceTypeOnly = true; });
        const QList<DeviceInfo*> lan = Search();
        QCOMPARE(Rows(lan, both).size(), 1);
        QCOMPARE(Rows(lan, deviceOnly).size(), 1);
        QVERIFY(Query(Row(deviceOnly)));
        QCOMPARE(Row(deviceOnly)->GetStatus(), int(Status::QuerySucceeded));
    }

    // One ProbeMatches message with a match per endpoint of a recorder: each is a row.
    void everyMatchOfAMessageListed()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) {
            s.onvifSecondPort = kSecondPort;
            s.onvifMatchesTogether = true;
        });
        const QList<DeviceInfo*> lan = Search();
        QCOMPARE(Rows(lan, ip).size(), 2);
        QVERIFY(Row(ip, kWebPort));
        QVERIFY(Row(ip, kSecondPort));
    }

    // Several XAddrs, the first on an address the device did not answer from (a second
    // interface's): the one it answered from is listed and spoken to.
    void xaddrOfTheAnsweringAddress()
    {
        const std::string other = Net("250.1");
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.extraXaddrs = {"http://" + other + ":" + std::to_string(kWebPort) + "/onvif/device_service"};
        });
        const QList<DeviceInfo*> lan = Search();
        QCOMPARE(Rows(lan, ip).size(), 1);
        QCOMPARE(Rows(lan, other).size(), 0);
        QVERIFY(Query(Row(ip)));
        QCOMPARE(Row(ip)->GetStatus(), int(Status::QuerySucceeded));
    }

    // A disabled Wi-Fi interface without IPv4 listed first: the wired one is read and changed.
    void wifiInterfaceListedFirst()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) {
            s.onvifWifiFirst = true;
            s.mask = "255.255.0.0";
        });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QVERIFY(Query(d));
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(d->GetMask(), QStringLiteral("255.255.0.0"));
        const std::string target = Net("2.3");
        QVERIFY(Modify(d, target));
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        QVERIFY(sim_->isUp(target));
        QVERIFY(!sim_->isUp(ip));
        added_.push_back(target);
    }

    // Two ONVIF devices behind one address, each on a port (and path) of its own: both are
    // listed, and each is spoken to where it serves.
    void twoDevicesBehindOneAddress()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) { s.onvifSecondPort = kSecondPort; });
        const QList<DeviceInfo*> lan = Search();
        QCOMPARE(Rows(lan, ip).size(), 2);
        for (int port : {kWebPort, kSecondPort}) {
            DeviceInfo* d = Row(ip, port);
            QVERIFY(d);
            QVERIFY(Query(d));
            QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
            QCOMPARE(d->searchInfo.webPort, port);
        }
        QVERIFY(Requests(*sim_, ip, kWebPort, "/onvif/device_service", 200) > 0);
        QVERIFY(Requests(*sim_, ip, kSecondPort, "/onvif/channel2", 200) > 0);
        QCOMPARE(Requests(*sim_, ip, kSecondPort, "/onvif/device_service"), 0);
        QCOMPARE(Requests(*sim_, ip, kWebPort, "/onvif/channel2"), 0);
    }

    // A device that wants HTTP digest (on every request, the clock too, for some): the right
    // password works, a wrong one reads as wrong.
    void digestAuthentication_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<bool>("everyRequest");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("MD5") << "MD5" << false << "Admin123" << int(Status::QuerySucceeded);
        QTest::newRow("MD5, wrong password") << "MD5" << false << "Wrong999x" << int(Status::WrongPassword);
        QTest::newRow("SHA-256") << "SHA-256" << false << "Admin123" << int(Status::QuerySucceeded);
        QTest::newRow("MD5 on every request") << "MD5" << true << "Admin123" << int(Status::QuerySucceeded);
        QTest::newRow("MD5 on every request, wrong password") << "MD5" << true << "Wrong999x" << int(Status::WrongPassword);
    }
    void digestAuthentication()
    {
        QFETCH(QString, algorithm);
        QFETCH(bool, everyRequest);
        QFETCH(QString, password);
        QFETCH(int, status);
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.onvifDigest = algorithm.toStdString();
            s.onvifDigestAll = everyRequest;
        });
        Search();
        page_->Form()->m_pEditPassword->setText(password);
        QVERIFY(Query(Row(ip)));
        QCOMPARE(Row(ip)->GetStatus(), status);
    }

    // A device service on a port of its own (its XAddr's), the web server on another, as many
    // cameras have it: every query and change speaks to the service's port; the row shows the
    // web server's port once a session has read it, which is the port a typed one changes, and
    // SetNetworkProtocols goes only for a port the user typed, moving the web server alone, as
    // the row then shows. A service on the web port moves with a typed port.
    void servicePortKept_data()
    {
        QTest::addColumn<bool>("ownPort");
        QTest::addColumn<int>("typedPort");
        QTest::newRow("own port, address only") << true << 0;
        QTest::newRow("own port, web port typed") << true << 8080;
        QTest::newRow("on the web port, port typed") << false << 8080;
    }
    void servicePortKept()
    {
        QFETCH(bool, ownPort);
        QFETCH(int, typedPort);
        const std::string ip = Add([&](devsim::DeviceSetup& s) { s.onvifPort = ownPort ? kServicePort : 0; });
        const int servicePort = ownPort ? kServicePort : kWebPort;
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QCOMPARE(d->searchInfo.webPort, servicePort); // all that discovery names
        for (int i = 0; i < 2; ++i) { // the second query too, after the first read the web port
            QVERIFY(QueriedAt(d, ip, servicePort, "/onvif/device_service"));
            QCOMPARE(d->searchInfo.webPort, kWebPort);
            QCOMPARE(page_->Form()->m_pEditWebPort->text(), QString::number(kWebPort));
        }
        const std::string target = Net(ownPort ? (typedPort ? "2.11" : "2.10") : "2.12");
        QVERIFY(Modify(d, target, typedPort));
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        QCOMPARE(d->GetIp(), QString::fromStdString(target));
        added_.push_back(target);
        QVERIFY(sim_->isUp(target));
        const devsim::DeviceSetup now = sim_->device(target);
        QCOMPARE(Sent(*sim_, target, "SetNetworkProtocols") + Sent(*sim_, ip, "SetNetworkProtocols"), typedPort ? 1 : 0);
        QCOMPARE(now.webPort, typedPort ? typedPort : kWebPort);
        QCOMPARE(now.onvifPort, ownPort ? kServicePort : 0);
        const int webNow = typedPort ? typedPort : kWebPort;
        QCOMPARE(d->searchInfo.webPort, webNow);
        const int movedTo = ownPort || !typedPort ? servicePort : typedPort;
        QVERIFY(QueriedAt(d, target, movedTo, "/onvif/device_service"));
        QCOMPARE(d->searchInfo.webPort, webNow);
    }

    // A device that wants HTTP digest on every request, the clock too, and needs a restart
    // for a new address: the wait asks with the credentials, and the row moves once the
    // device answers there with its own MAC.
    void restartBehindDigestOnEveryRequest()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) {
            s.onvifDigest = "MD5";
            s.onvifDigestAll = true;
            s.onvifRebootNeeded = true;
        });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        const std::string target = Net("2.20");
        QVERIFY(Modify(d, target));
        QCOMPARE(Sent(*sim_, ip, "SystemReboot"), 1);
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        QCOMPARE(d->GetIp(), QString::fromStdString(target));
        added_.push_back(target);
        QVERIFY(sim_->isUp(target));
        // The clock was asked there with a digest, and answered.
        int clockWithDigest = 0;
        for (const devsim::LogEntry& e : sim_->log(target))
            clockWithDigest += e.body.find("GetSystemDateAndTime") != std::string::npos && e.status == 200 &&
                               e.headers.count("authorization") ? 1 : 0;
        QVERIFY(clockWithDigest >= 1);
    }

    // A device that needs a restart for a new address and comes back there in a way the first
    // question does not reach: its https XAddr (listed first, spoken to before) carries a
    // certificate that still names its old address, with a plain XAddr beside it; or it wants
    // the UsernameToken for its clock too and refuses the plain question with a NotAuthorized
    // fault (HTTP 400). The wait asks as a session start does, the other XAddr and with the
    // credentials, and the row moves once the device answers there with its own MAC. Nothing
    // with credentials went in clear text while the https XAddr worked, and the next session
    // starts at the https XAddr's own port.
    void restartFoundAgain_data()
    {
        QTest::addColumn<bool>("oldCertificate");
        QTest::newRow("certificate of the old address, plain XAddr beside") << true;
        QTest::newRow("the clock wants the token") << false;
    }
    void restartFoundAgain()
    {
        QFETCH(bool, oldCertificate);
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.onvifRebootNeeded = true;
            s.onvifTokenAll = !oldCertificate;
            s.onvifIssuedHttps = oldCertificate;
            s.certKeepsAddress = oldCertificate;
            s.httpsPort = kHttpsPort;
        });
        // The https XAddr's failure at the new address is what the log is read for (the
        // suite's session times are well above a TLS handshake's).
        if (oldCertificate)
            qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(farm_->WriteCa()));
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        const std::string target = Net(oldCertificate ? "2.40" : "2.41");
        QByteArray said;
        bool modified = false;
        {
            StderrCapture err;
            modified = Modify(d, target);
            said = err.Text();
        }
        QVERIFY(modified);
        QCOMPARE(Sent(*sim_, ip, "SystemReboot"), 1);
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        QCOMPARE(d->GetIp(), QString::fromStdString(target));
        added_.push_back(target);
        QVERIFY(sim_->isUp(target));
        QVERIFY(Requests(*sim_, target, kWebPort, "/onvif/device_service", 200) > 0);
        if (!oldCertificate)
            return;
        // Before the restart the session speaks over TLS; after it, the old address's
        // certificate fails its check at the new one, and the log says why, and only then does
        // the plain XAddr take over.
        QCOMPARE(CredentialsInClear(*sim_, ip), 0);
        QVERIFY(Requests(*sim_, ip, kHttpsPort, "/onvif/device_service", 200) > 0);
        const QByteArray httpsThere = QByteArray::fromStdString("https://" + target + ":" + std::to_string(kHttpsPort));
        QVERIFY2(said.contains(httpsThere + "/onvif/device_service: TLS failed"), said);
        QVERIFY2(said.contains("host name mismatch"), said);
        // The next session asks the https XAddr at its own port first: the plain port the
        // restart's session learnt never goes onto it.
        sim_->clearLog();
        bool queried = false;
        {
            StderrCapture err;
            queried = Query(d);
            said = err.Text();
        }
        qunsetenv("TQSDK_CA_FILE");
        QVERIFY(queried);
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QVERIFY2(said.contains(httpsThere), said);
        QVERIFY2(!said.contains(QByteArray::fromStdString("https://" + target + ":" + std::to_string(kWebPort))), said);
    }

    // An https XAddr listed before the plain one, whose certificate no trusted CA issued: the
    // session takes the host's plain XAddr, and the verify result is written down; the row then
    // shows that XAddr's port, and a port typed in its place moves it (and the row shows the
    // new one). With no other XAddr the row shows the connection failed.
    void untrustedHttpsGivesWay_data()
    {
        QTest::addColumn<bool>("plainToo");
        QTest::addColumn<int>("typedPort");
        QTest::newRow("plain XAddr after it") << true << 0;
        QTest::newRow("plain XAddr after it, port typed") << true << 8005;
        QTest::newRow("https only") << false << 0;
    }
    void untrustedHttpsGivesWay()
    {
        QFETCH(bool, plainToo);
        QFETCH(int, typedPort);
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.httpsPort = kHttpsPort;
            s.onvifUntrustedHttps = true;
            s.ownXaddr = plainToo;
        });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QCOMPARE(d->searchInfo.webPort, kHttpsPort); // the XAddr named first
        sim_->clearLog();
        QByteArray said;
        {
            StderrCapture err;
            QVERIFY(Query(d));
            said = err.Text();
        }
        QCOMPARE(Requests(*sim_, ip, kHttpsPort, "/onvif/device_service"), 0); // no request went over it
        if (!plainToo) {
            // The verify result is written down when the https XAddr's attempt fails; beside a
            // plain XAddr that may answer first, the attempt can be called off before it fails.
            QVERIFY2(said.contains(QByteArray("https://" + QByteArray::fromStdString(ip) + ":8443/onvif/device_service")), said);
            QVERIFY2(said.contains("certificate verify result"), said);
            QVERIFY2(said.contains("self-signed") || said.contains("self signed"), said);
            QCOMPARE(d->GetStatus(), int(Status::ConnectionFailed));
            return;
        }
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QVERIFY(Requests(*sim_, ip, kWebPort, "/onvif/device_service", 200) > 0);
        QCOMPARE(d->searchInfo.webPort, kWebPort);
        QCOMPARE(page_->Form()->m_pEditWebPort->text(), QString::number(kWebPort));
        const std::string target = Net(typedPort ? "2.31" : "2.30");
        QVERIFY(Modify(d, target, typedPort));
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        added_.push_back(target);
        QVERIFY(sim_->isUp(target));
        const int webNow = typedPort ? typedPort : kWebPort;
        QCOMPARE(sim_->device(target).webPort, webNow);
        QCOMPARE(sim_->device(target).httpsPort, kHttpsPort);
        QCOMPARE(d->searchInfo.webPort, webNow);
        // The next session falls back again, to where the plain XAddr now is.
        QVERIFY(QueriedAt(d, target, webNow, "/onvif/device_service"));
        QCOMPARE(d->searchInfo.webPort, webNow);
    }

    // A network change that is the first session after the search, over the plain XAddr after
    // an untrusted https one: the row then shows the plain XAddr's port, whether the change read
    // the settings first or not (nothing else names the port then), and the device keeps its own.
    void fallbackChangeShowsXaddrInUse_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("settings read first") << true;
        QTest::newRow("no read") << false;
    }
    void fallbackChangeShowsXaddrInUse()
    {
        QFETCH(bool, readFirst);
        const std::string ip = Add([](devsim::DeviceSetup& s) {
            s.httpsPort = kHttpsPort;
            s.onvifUntrustedHttps = true;
        });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QCOMPARE(d->searchInfo.webPort, kHttpsPort);
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        const bool wasRead = setting->onvifTimeoutSet;
        setting->onvifTimeoutSet = readFirst;
        const std::string target = Net(readFirst ? "2.32" : "2.33");
        const bool changed = Modify(d, target);
        setting->onvifTimeoutSet = wasRead;
        QVERIFY(changed);
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        added_.push_back(target);
        QVERIFY(sim_->isUp(target));
        QCOMPARE(Sent(*sim_, ip, "SetNetworkProtocols") + Sent(*sim_, target, "SetNetworkProtocols"), 0);
        QCOMPARE(sim_->device(target).webPort, kWebPort);
        QCOMPARE(d->searchInfo.webPort, kWebPort);
        QCOMPARE(page_->Form()->m_pEditWebPort->text(), QString::number(kWebPort));
    }

    // Rows ticked, each device with a port of its own and the current row's another: after a
    // run over them, a change with no port typed (static, no address typed: each keeps its
    // own) sends no port to any of them, and each keeps its own.
    void tickedRowsKeepTheirPorts()
    {
        const std::string service = Add([](devsim::DeviceSetup& s) { s.onvifPort = kServicePort; });
        const std::string other = Add([](devsim::DeviceSetup& s) { s.webPort = kOtherWebPort; });
        Search();
        DeviceInfo* first = Row(service);
        DeviceInfo* second = Row(other);
        QVERIFY(first && second);
        QVERIFY(Select(first));
        QCOMPARE(page_->Form()->m_pEditWebPort->text(), QString::number(kServicePort));
        QVERIFY(Tick({first, second}));
        QVERIFY(page_->AllCheckedMode());
        Ui_SearchFrame& u = *page_->Form();
        QVERIFY(Press(u.m_pBtnQuery));
        QCOMPARE(first->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(second->GetStatus(), int(Status::QuerySucceeded));
        u.m_pComNetMode->setCurrentIndex(1);
        const bool pressed = Press(u.m_pBtnModify);
        QVERIFY(Tick({}));
        QVERIFY(pressed);
        for (const std::string& ip : {service, other})
            QCOMPARE(Sent(*sim_, ip, "SetNetworkProtocols"), 0);
        QCOMPARE(first->GetStatus(), int(Status::Succeeded));
        QCOMPARE(second->GetStatus(), int(Status::Succeeded));
        QCOMPARE(sim_->device(service).webPort, kWebPort);
        QCOMPARE(sim_->device(service).onvifPort, kServicePort);
        QCOMPARE(sim_->device(other).webPort, kOtherWebPort);
    }

    // Two endpoints behind one address and port, each at a path of its own (a recorder's
    // service per channel): two rows, each spoken to at its own path, whether their matches
    // come in one message or two.
    void twoEndpointsBehindOnePort_data()
    {
        QTest::addColumn<bool>("together");
        QTest::newRow("a message each") << false;
        QTest::newRow("one message") << true;
    }
    void twoEndpointsBehindOnePort()
    {
        QFETCH(bool, together);
        const std::string channel = "/onvif/device_service/ch2";
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.onvifSecondPath = channel;
            s.onvifMatchesTogether = together;
        });
        const QList<DeviceInfo*> lan = Search();
        QCOMPARE(Rows(lan, ip).size(), 2);
        for (bool second : {false, true}) {
            DeviceInfo* d = RowNamed(ip, second);
            QVERIFY(d);
            QCOMPARE(d->searchInfo.webPort, kWebPort);
            sim_->clearLog();
            QVERIFY(Query(d));
            QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
            const std::string own = second ? channel : "/onvif/device_service";
            const std::string other = second ? "/onvif/device_service" : channel;
            QVERIFY(Requests(*sim_, ip, kWebPort, own, 200) > 0);
            QCOMPARE(Requests(*sim_, ip, kWebPort, other), 0);
        }
    }

    // Two devices at two addresses that announce one endpoint reference (a cloned firmware
    // image): both are listed, every search, and each answers for itself.
    void clonedEndpointReference()
    {
        const auto clone = [](devsim::DeviceSetup& s) { s.onvifEndpointRef = "urn:uuid:0b5e55ed-0000-4000-8000-0000c10e0001"; };
        const std::string first = Add(clone);
        const std::string second = Add(clone);
        QVERIFY(sim_->device(first).mac != sim_->device(second).mac);
        for (int run = 0; run < 3; ++run) {
            const QList<DeviceInfo*> lan = Search();
            QCOMPARE(Rows(lan, first).size(), 1);
            QCOMPARE(Rows(lan, second).size(), 1);
        }
        for (const std::string& ip : {first, second}) {
            QVERIFY(QueriedAt(Row(ip), ip, kWebPort, "/onvif/device_service"));
        }
    }

    // A trusted https XAddr named first, its plain one beside it, on a device slow to start
    // TLS: the row's sessions are the https ones, though the plain XAddr answers sooner, and
    // nothing with credentials goes in clear text.
    void slowHttpsKept_data()
    {
        QTest::addColumn<int>("handshakeMs");
        QTest::newRow("TLS after 0.8 s") << 800;
        QTest::newRow("TLS after 1.5 s") << 1500;
    }
    void slowHttpsKept()
    {
        QFETCH(int, handshakeMs);
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.httpsPort = kHttpsPort;
            s.onvifIssuedHttps = true;
            s.tlsHandshakeDelayMs = handshakeMs;
        });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(farm_->WriteCa()));
        // The suite's connect time is well above the handshake's wait, whatever else the
        // machine does.
        sim_->clearLog();
        QVERIFY(Query(d));
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(CredentialsInClear(*sim_, ip), 0);
        QVERIFY(Requests(*sim_, ip, kHttpsPort, "/onvif/device_service", 200) > 0);
    }

    // A trusted https XAddr named before the device's plain one, its TLS handshake done within
    // the connect time and its first answer past that time (held until the connect time is
    // over from when the connection came, whatever the machine does; the connect time set well
    // above the handshake's wait, the request time as long, as the program has them): the
    // row's query goes over TLS and succeeds, and nothing with credentials goes in clear text.
    void lateHttpsAnswerKept_data()
    {
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<int>("answerAfterMs");
        QTest::newRow("handshake after 1.2 s, each answer 1.0 s later, the first after the connect time")
            << 1200 << false << 1000;
        QTest::newRow("handshake at once, the answer after the connect time") << 0 << false << 0;
        QTest::newRow("handshake at once, the answer trickling in past the connect time") << 0 << true << 0;
    }
    void lateHttpsAnswerKept()
    {
        QFETCH(int, handshakeMs);
        QFETCH(bool, trickle);
        QFETCH(int, answerAfterMs);
        constexpr int kConnectSeconds = 8, kRequestSeconds = 8;
        const std::string ip = Add([](devsim::DeviceSetup& s) { s.extraXaddrs = {RelayXaddr(s.ip, true)}; });
        const TestPki pki = MakeTestPki({QByteArray::fromStdString(ip)});
        hostile::RelayPlan plan = TlsPlan(pki);
        plan.handshakeAfterMs = handshakeMs;
        plan.firstAnswerAtMs = kConnectSeconds * 1000 + 500;
        plan.answerAfterMs = answerAfterMs;
        plan.trickle = trickle;
        hostile::SoapRelay relay(ip, kRelayPort, ip, kWebPort, plan);
        QVERIFY(relay.Bound());
        DeviceInfo* d = ListedBehindRelay(ip);
        QVERIFY(d);
        QVERIFY(TrustRelayCa(pki));
        QCOMPARE(TQOnvifSetSearchTimeout(kOnvifSearchSeconds, kConnectSeconds, kRequestSeconds), TQ_OK);
        sim_->clearLog();
        QVERIFY(Query(d));
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(CredentialsInClear(*sim_, ip), 0);
        QVERIFY(Requests(*sim_, ip, kWebPort, "/onvif/device_service", 200) > 0); // the plain XAddr was there
        QVERIFY(relay.Took("GetNetworkInterfaces") >= 1);
    }

    // An https XAddr named before the plain one that refuses the plain question of the clock
    // with a WS-Security fault (HTTP 400): a refusal, not an error, so the row's query goes over
    // TLS with the credentials and succeeds; nothing with credentials goes in clear text.
    void wsSecurityRefusalOnTheClock()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) { s.extraXaddrs = {RelayXaddr(s.ip, true)}; });
        const TestPki pki = MakeTestPki({QByteArray::fromStdString(ip)});
        hostile::RelayPlan plan = TlsPlan(pki);
        plan.take = [](const hostile::HttpMessage& request) -> std::optional<hostile::HttpMessage> {
            if (request.body.find("UsernameToken") != std::string::npos)
                return std::nullopt;
            return hostile::HttpMessage::Answer(
                400, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                     "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\"><s:Body>"
                     "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>wsse:FailedAuthentication</s:Value>"
                     "</s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">authentication failed</s:Text></s:Reason>"
                     "</s:Fault></s:Body></s:Envelope>");
        };
        hostile::SoapRelay relay(ip, kRelayPort, ip, kWebPort, plan);
        QVERIFY(relay.Bound());
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QVERIFY(TrustRelayCa(pki));
        // A connect time well above a TLS handshake's on a busy machine.
        QCOMPARE(TQOnvifSetSearchTimeout(kOnvifSearchSeconds, 10, 10), TQ_OK);
        sim_->clearLog();
        QVERIFY(Query(d));
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(CredentialsInClear(*sim_, ip), 0);
        QVERIFY(relay.Took("GetNetworkInterfaces") >= 1);
    }

    // Faults as devices write them, from the row's device. An https XAddr named before the plain
    // one that answers the plain question of the clock with a fault, a refusal in another
    // wording or one that refuses nothing (the device service speaking over TLS either way):
    // the row's query goes over TLS with the credentials and succeeds, the row shows the https
    // XAddr's port, and nothing with credentials goes in clear text; an HTML page there is no
    // device service, and the plain XAddr takes over. A wrong password refused in another
    // wording reads as wrong, over https and by a device of plain http only.
    void faultFormsInTheView_data()
    {
        QTest::addColumn<QString>("form");          // the start of a form's name in faultforms.h
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("https");            // an https relay before the plain XAddr; else a plain one, the only XAddr
        QTest::addColumn<bool>("wrongPassword");    // the device's refusals in that form; else its answers to the plain requests
        QTest::addColumn<int>("shown");
        const int succeeded = int(Status::QuerySucceeded), wrong = int(Status::WrongPassword);
        QTest::newRow("the clock: ter:ActionNotSupported, 500")
            << "SOAP 1.2, ter:ActionNotSupported" << 500 << true << false << succeeded;
        QTest::newRow("the clock: ter:InvalidArgVal, 400") << "SOAP 1.2, ter:InvalidArgVal" << 400 << true << false << succeeded;
        QTest::newRow("the clock: SOAP 1.1 Server, 500") << "SOAP 1.1, SOAP-ENV:Server" << 500 << true << false << succeeded;
        QTest::newRow("the clock: NotAuthorized unprefixed, 400")
            << "SOAP 1.2, NotAuthorized unprefixed" << 400 << true << false << succeeded;
        QTest::newRow("the clock: FailedAuthentication of the 2002/07 draft, 500")
            << "SOAP 1.1, wsse:FailedAuthentication of the 2002/07" << 500 << true << false << succeeded;
        QTest::newRow("the clock: an HTML page, 500") << "an HTML error page" << 500 << true << false << succeeded;
        QTest::newRow("wrong password: NotAuthorized unprefixed, 500, https")
            << "SOAP 1.2, NotAuthorized unprefixed" << 500 << true << true << wrong;
        QTest::newRow("wrong password: NotAuthorized unprefixed, 400, http only")
            << "SOAP 1.2, NotAuthorized unprefixed" << 400 << false << true << wrong;
        QTest::newRow("wrong password: FailedAuthentication of the 2002/07 draft, 200, http only")
            << "SOAP 1.1, wsse:FailedAuthentication of the 2002/07" << 200 << false << true << wrong;
    }
    void faultFormsInTheView()
    {
        QFETCH(QString, form);
        QFETCH(int, status);
        QFETCH(bool, https);
        QFETCH(bool, wrongPassword);
        QFETCH(int, shown);
        const faultforms::FaultForm* f = FormNamed(form);
        QVERIFY(f);
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.ownXaddr = https;
            s.extraXaddrs = {RelayXaddr(s.ip, https)};
        });
        const TestPki pki = MakeTestPki({QByteArray::fromStdString(ip)});
        const hostile::RelayPlan plan = FaultPlan(https ? TlsPlan(pki) : hostile::RelayPlan(), *f, status,
                                                  wrongPassword ? hostile::FaultFor::Refusals : hostile::FaultFor::Unauthenticated);
        hostile::SoapRelay relay(ip, kRelayPort, ip, kWebPort, plan);
        QVERIFY(relay.Bound());
        DeviceInfo* d = ListedBehindRelay(ip);
        QVERIFY(d);
        QVERIFY(TrustRelayCa(pki));
        // A connect time well above a TLS handshake's on a busy machine.
        QCOMPARE(TQOnvifSetSearchTimeout(kOnvifSearchSeconds, 10, 10), TQ_OK);
        if (wrongPassword)
            page_->Form()->m_pEditPassword->setText("Wrong999x");
        sim_->clearLog();
        QVERIFY(Query(d));
        QCOMPARE(d->GetStatus(), shown);
        QVERIFY(relay.Took("UsernameToken") >= 1 || f->meaning == faultforms::Meaning::NotAnEnvelope);
        if (!https)
            return;
        if (f->meaning == faultforms::Meaning::NotAnEnvelope) {
            QVERIFY(Requests(*sim_, ip, kWebPort, "/onvif/device_service", 200) > 0);
            QCOMPARE(relay.Took("UsernameToken"), 0);
            return;
        }
        QCOMPARE(CredentialsInClear(*sim_, ip), 0);
        if (wrongPassword)
            return;
        QVERIFY(relay.Took("GetNetworkInterfaces") >= 1);
        QCOMPARE(d->searchInfo.webPort, int(kRelayPort));
    }

    // A device that wants HTTP digest and lets each nonce go after one request with a plain 401
    // (no stale flag) and a fresh nonce: every request meets it once and answers it anew, and
    // the row's queries succeed, the second as the first.
    void rotatedDigestNonce()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) {
            s.onvifDigest = "MD5";
            s.ownXaddr = false;
            s.extraXaddrs = {RelayXaddr(s.ip, false)};
        });
        const hostile::RelayPlan plan = hostile::NonceLetGoPlan(sim_, ip, false);
        hostile::SoapRelay relay(ip, kRelayPort, ip, kWebPort, plan);
        QVERIFY(relay.Bound());
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(Query(d));
            QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        }
        QVERIFY(relay.Took("GetNetworkProtocols") >= 2);
    }

    // The device's web server named before its device service (on a port of its own) answers
    // the session with an HTTP error: it gives way, and the row is queried at the service.
    void erringWebXaddrGivesWay()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) {
            s.onvifPort = kServicePort;
            s.onvifWebXaddrFirst = true;
        });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QCOMPARE(d->searchInfo.webPort, kWebPort); // the XAddr named first
        QVERIFY(Query(d));
        QCOMPARE(d->GetStatus(), int(Status::QuerySucceeded));
        QCOMPARE(Requests(*sim_, ip, kWebPort, "/onvif/device_service", 501), 1);
        QVERIFY(Requests(*sim_, ip, kServicePort, "/onvif/device_service", 200) > 0);
    }

    // A device listed first, then another host's flood of endpoints with long XAddrs, more
    // than the library keeps: the device stays reachable at the path where it was found.
    void listedDeviceReachableAfterAFlood()
    {
        const std::string ip = Add([](devsim::DeviceSetup& s) { s.onvifPath = "/onvif/services"; });
        const std::string crowd = Add(nullptr);
        sim_->addFault(crowd, {devsim::Fault::ProbeMatchHeavyCrowd, "wsdiscovery"});
        Search();
        sim_->clearFaults(crowd);
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QVERIFY(QueriedAt(d, ip, kWebPort, "/onvif/services"));
        QCOMPARE(Requests(*sim_, ip, kWebPort, "/onvif/device_service"), 0);
    }

    // A port typed on a row that shows an https XAddr's port: it moves the device's HTTPS web
    // server, and the row and the next session follow; where the device names no HTTPS web
    // server (its https XAddr untrusted, a plain one beside it), nothing is sent and the row
    // says why. The plain web server never moves in its place.
    void typedPortMovesTheShownWebServer_data()
    {
        QTest::addColumn<bool>("httpsServer");
        QTest::newRow("device with an HTTPS web server") << true;
        QTest::newRow("https XAddr, no HTTPS web server named") << false;
    }
    void typedPortMovesTheShownWebServer()
    {
        QFETCH(bool, httpsServer);
        constexpr int kTypedPort = 8444;
        const std::string ip = Add([&](devsim::DeviceSetup& s) {
            s.httpsPort = kHttpsPort;
            s.https = httpsServer;
            s.onvifUntrustedHttps = !httpsServer;
        });
        qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(farm_->WriteCa()));
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QCOMPARE(d->searchInfo.webPort, kHttpsPort);
        sim_->clearLog();
        QVERIFY(Modify(d, ip, kTypedPort)); // its own address: only the port is new
        QCOMPARE(sim_->device(ip).webPort, kWebPort);
        if (!httpsServer) {
            QCOMPARE(d->GetStatus(), int(Status::PortNotAWebPort));
            QCOMPARE(Shown(d), int(Status::PortNotAWebPort));
            QCOMPARE(d->StatusText(Shown(d)), LangString(TextId::PortNotAWebPort));
            for (const char* set : {"SetNetworkProtocols", "SetNetworkInterfaces", "SetNetworkDefaultGateway"})
                QCOMPARE(Sent(*sim_, ip, set), 0);
            QCOMPARE(sim_->device(ip).httpsPort, kHttpsPort);
            QCOMPARE(d->searchInfo.webPort, kHttpsPort);
            return;
        }
        QCOMPARE(d->GetStatus(), int(Status::Succeeded));
        QCOMPARE(sim_->device(ip).httpsPort, kTypedPort);
        QCOMPARE(d->searchInfo.webPort, kTypedPort);
        QVERIFY(QueriedAt(d, ip, kTypedPort, "/onvif/device_service"));
        QCOMPARE(d->searchInfo.webPort, kTypedPort);
    }

    // A change the device takes in part: the web server's port moves, then the new address is
    // refused (a fault, or an address another device holds). The row says it changed in part
    // and shows what the device took, and the next query reaches the device there.
    void partlyTakenChangeShown_data()
    {
        QTest::addColumn<bool>("addressTaken");
        QTest::newRow("SetNetworkInterfaces refused") << false;
        QTest::newRow("the address is another device's") << true;
    }
    void partlyTakenChangeShown()
    {
        QFETCH(bool, addressTaken);
        constexpr int kTypedPort = 8098;
        const std::string ip = Add(nullptr);
        const std::string target = addressTaken ? Add(nullptr) : Net("2.50");
        if (!addressTaken)
            sim_->addFault(ip, {devsim::Fault::RefuseCommand, "onvif/SetNetworkInterfaces"});
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QVERIFY(Modify(d, target, kTypedPort));
        sim_->clearFaults(ip);
        QCOMPARE(d->GetStatus(), int(Status::PartlyChanged));
        QCOMPARE(Shown(d), int(Status::PartlyChanged));
        QCOMPARE(d->StatusText(Shown(d)), LangString(TextId::PartlyChanged));
        QCOMPARE(sim_->device(ip).webPort, kTypedPort);
        QCOMPARE(d->GetIp(), QString::fromStdString(ip));
        QCOMPARE(d->searchInfo.webPort, kTypedPort);
        QVERIFY(QueriedAt(d, ip, kTypedPort, "/onvif/device_service"));
    }

    // A recorder's two rows (two paths behind one address and port): a change through one row
    // takes the other along, and with both ticked and an address typed the device is changed
    // once, both rows showing the outcome; each row's next query reaches its own path there.
    void recorderRowsMoveTogether_data()
    {
        QTest::addColumn<bool>("bothTicked");
        QTest::newRow("through one row") << false;
        QTest::newRow("both rows ticked") << true;
    }
    void recorderRowsMoveTogether()
    {
        QFETCH(bool, bothTicked);
        constexpr int kTypedPort = 8097;
        const std::string channel = "/onvif/device_service/ch2";
        const std::string ip = Add([&](devsim::DeviceSetup& s) { s.onvifSecondPath = channel; });
        Search();
        DeviceInfo* first = RowNamed(ip, false);
        DeviceInfo* second = RowNamed(ip, true);
        QVERIFY(first && second);
        const std::string target = Net(bothTicked ? "2.61" : "2.60");
        QVERIFY(bothTicked ? ModifyTicked({first, second}, target, kTypedPort) : Modify(first, target, kTypedPort));
        added_.push_back(target);
        QCOMPARE(Sent(*sim_, ip, "SetNetworkInterfaces") + Sent(*sim_, target, "SetNetworkInterfaces"), 1);
        QCOMPARE(Shown(first), int(Status::Succeeded));
        if (bothTicked)
            QCOMPARE(Shown(second), int(Status::Succeeded));
        QVERIFY(sim_->isUp(target));
        for (DeviceInfo* row : {first, second}) {
            QCOMPARE(row->GetIp(), QString::fromStdString(target));
            QCOMPARE(row->searchInfo.webPort, kTypedPort);
        }
        for (DeviceInfo* row : {second, first}) {
            QVERIFY(QueriedAt(row, target, kTypedPort, row == first ? "/onvif/device_service" : channel));
        }
    }

    // A device waiting for activation, as the ONVIF view shows it: the row says so from the
    // search on, as the device's discovery does (never "activated"); a query with the device's
    // password reads "not activated", never a wrong password, and asks nothing further. A device reset to wait again after the search reads so at its next query.
    // Once it has its password, a query is let in and the row says it is activated.
    void waitingForActivation_data()
    {
        QTest::addColumn<bool>("waitingWhenSearched");
        QTest::newRow("waiting when searched") << true;
        QTest::newRow("made to wait after the search") << false;
    }
    void waitingForActivation()
    {
        QFETCH(bool, waitingWhenSearched);
        const std::string ip = Add([&](devsim::DeviceSetup& s) { s.activated = !waitingWhenSearched; });
        Search();
        DeviceInfo* d = Row(ip);
        QVERIFY(d);
        QCOMPARE(ActivatedCell(d), QVariant(!waitingWhenSearched));
        if (!waitingWhenSearched)
            sim_->update(ip, [](devsim::DeviceSetup& s) { s.activated = false; });
        sim_->clearLog();
        QVERIFY(Query(d));
        QCOMPARE(Shown(d), int(Status::NotActivated));
        QCOMPARE(ActivatedCell(d), QVariant(false));
        QCOMPARE(Sent(*sim_, ip, "GetNetworkInterfaces"), 0);
        sim_->update(ip, [](devsim::DeviceSetup& s) { s.activated = true; });
        QVERIFY(Query(d));
        QCOMPARE(Shown(d), int(Status::QuerySucceeded));
        QCOMPARE(ActivatedCell(d), QVariant(true));
    }
};

QTEST_MAIN(TestOnvifDevicesSim)
#include "tst_onvifdevices_sim.moc"
