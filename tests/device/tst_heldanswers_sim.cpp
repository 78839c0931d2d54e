// The window never waits on a device. Each step that talks to a device once its session is
// open (the ONVIF refresh, the PTZ default, NTP, the match query), the network change over each
// protocol, the second program's native upgrade start, the logout of an HTTP session and the
// login page's native session start meet a device whose answer a relay holds until the case
// lets it go. As the relay begins to hold, it
// queues a call to the GUI thread; that call must run while the answer is still held and the
// client still waits for it (the event loop is free, whatever waits on the device), and it lets
// the answer go. The step then ends as it always has.

#include "core/appsetting.h"
#include "core/program.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "device/workthreadpool.h"
#include "device/zqdevice.h"
#include "devicefixture.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "discovery.h"
#include "hostilepeers.h"
#include "listeddevice.h"
#include "nativeproto.h"
#include "netpolicy.h"
#include "simfarm.h"
#include "testenv.h"
#include "udpcommand.h"
#include "upgrade/upgraderunvariant.h"
#include "upgrade/upgradescheduler.h"

#include "TQOnvifs.h"

#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>

#include <poll.h>

using namespace fixture;

namespace {

using Clock = std::chrono::steady_clock;

// The one answer a relay holds for a case, and what the GUI thread found while it was held.
class AnswerHold : public std::enable_shared_from_this<AnswerHold> {
public:
    // waiting (GUI thread): whether what the case runs still waits for the answer, beyond the
    // client's connection itself (its operation has not ended).
    explicit AnswerHold(std::function<bool()> waiting) : waiting_(std::move(waiting)) {}

    // Relay thread: holds the first answer it is given (later ones pass at once) until the case
    // lets it go, the client has moved on (connected() false: its end of the connection is no
    // longer open and quiet; null: cannot tell), or a minute has passed; the GUI thread is asked
    // to look as the hold begins.
    void Hold(const std::function<bool()>& connected)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (taken_)
                return;
            taken_ = holding_ = true;
            connected_ = connected;
        }
        const std::weak_ptr<AnswerHold> self = weak_from_this();
        QueueCall(
            QCoreApplication::instance(),
            [self] {
                if (auto hold = self.lock())
                    hold->LookFromGuiThread();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(m_);
        const auto until = Clock::now() + std::chrono::minutes(1);
        while (!released_ && Clock::now() < until && (!connected || connected()))
            cv_.wait_for(lock, std::chrono::milliseconds(20));
        holding_ = false;
        connected_ = nullptr;
    }
    // Relay threads: the client sent something, or opened a connection. While an answer is held,
    // that is a client that has given up waiting for it (the call that asked has returned).
    void ClientActed()
    {
        std::lock_guard<std::mutex> lock(m_);
        if (holding_)
            acted_ = true;
    }
    // The case is over: the answer goes, and a look that comes later finds nothing of the case.
    void Close()
    {
        waiting_ = nullptr;
        Release();
    }
    bool Taken() const { return Get(&AnswerHold::taken_); }
    bool Looked() const { return Get(&AnswerHold::looked_); }
    bool LookedWhileHeld() const { return Get(&AnswerHold::lookedWhileHeld_); }

private:
    void LookFromGuiThread()
    {
        bool held = false;
        {
            // Asked now, not as the hold last looked: a client that gave up just before this
            // call ran does not count as waiting. Under the lock, a hold still on keeps its
            // connection open.
            std::lock_guard<std::mutex> lock(m_);
            held = holding_ && !acted_ && (!connected_ || connected_());
        }
        const bool waits = held && waiting_ && waiting_();
        {
            std::lock_guard<std::mutex> lock(m_);
            looked_ = true;
            lookedWhileHeld_ = waits;
        }
        Release();
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }
    bool Get(bool AnswerHold::*flag) const
    {
        std::lock_guard<std::mutex> lock(m_);
        return this->*flag;
    }

    std::function<bool()> waiting_; // GUI thread
    std::function<bool()> connected_; // guarded by m_, set while holding
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool taken_ = false, holding_ = false, acted_ = false, released_ = false, looked_ = false, lookedWhileHeld_ = false;
};

// A TCP relay at ip:port in front of a device's port: every byte goes through as it comes but
// the one answer the plan names, which waits in the hold: the answer to the first request that
// carries `marker` (HTTP), or the `reply`-th frame of a kind (a reply, the greeting) of a
// connection (the native protocol, whose bodies are sealed: only the frames' headers can be
// read).
class TcpHoldRelay {
public:
    struct Plan {
        std::string marker;
        int reply = 0;
        tqsdk::native::Type frame = tqsdk::native::Type::Reply; // the kind of frame `reply` counts
    };
    TcpHoldRelay(const std::string& ip, uint16_t port, std::string deviceIp, uint16_t devicePort, Plan plan,
                 std::shared_ptr<AnswerHold> hold)
        : deviceIp_(std::move(deviceIp)), devicePort_(devicePort), plan_(std::move(plan)), hold_(std::move(hold))
    {
        peer_ = std::make_unique<hostile::TcpPeer>(ip, port,
                                                   [this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); });
    }
    ~TcpHoldRelay()
    {
        hold_->Close();
        peer_.reset();
    }
    bool Bound() const { return peer_->Bound(); }
    // Clients whose connection through the relay is still open.
    int OpenConnections() const { return open_.load(); }

private:
    void Serve(int client, const std::atomic<bool>& stop)
    {
        const int device = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = hostile::Address(deviceIp_, devicePort_);
        if (::connect(device, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(device);
            return;
        }
        ++open_;
        hold_->ClientActed();
        // The client still waits for the held answer: its end is open and it has sent nothing since.
        const auto connected = [client] {
            pollfd p{client, POLLIN | POLLRDHUP, 0};
            return ::poll(&p, 1, 0) == 0;
        };
        std::string seen, fromDevice;
        bool armed = false, marked = false;
        int replies = 0;
        std::vector<char> buf(65536);
        while (!stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {device, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                hold_->ClientActed();
                hostile::WriteAll(device, std::string(buf.data(), size_t(n)));
                if (!plan_.marker.empty() && !marked) {
                    seen.append(buf.data(), size_t(n));
                    armed = marked = seen.find(plan_.marker) != std::string::npos;
                    if (seen.size() > 65536)
                        seen.erase(0, seen.size() - plan_.marker.size());
                }
            }
            if (p[1].revents) {
                const ssize_t n = ::recv(device, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                fromDevice.append(buf.data(), size_t(n));
                if (plan_.reply > 0) {
                    // Whole frames: 16 bytes of header ("TQNP", type, flags, sequence, body length).
                    size_t whole = 0;
                    while (fromDevice.size() - whole >= tqsdk::native::kHeaderSize) {
                        uint16_t type = 0;
                        uint32_t length = 0;
                        std::memcpy(&type, fromDevice.data() + whole + 4, 2);
                        std::memcpy(&length, fromDevice.data() + whole + 12, 4);
                        if (fromDevice.size() - whole - tqsdk::native::kHeaderSize < length)
                            break;
                        if (type == uint16_t(plan_.frame) && ++replies == plan_.reply) {
                            hostile::WriteAll(client, fromDevice.substr(0, whole));
                            fromDevice.erase(0, whole);
                            whole = 0;
                            hold_->Hold(connected);
                        }
                        whole += tqsdk::native::kHeaderSize + length;
                    }
                    hostile::WriteAll(client, fromDevice.substr(0, whole));
                    fromDevice.erase(0, whole);
                } else {
                    if (armed) {
                        armed = false;
                        hold_->Hold(connected);
                    }
                    hostile::WriteAll(client, fromDevice);
                    fromDevice.clear();
                }
            }
        }
        ::close(device);
        --open_;
    }

    std::string deviceIp_;
    uint16_t devicePort_;
    Plan plan_;
    std::shared_ptr<AnswerHold> hold_;
    std::atomic<int> open_{0};
    std::unique_ptr<hostile::TcpPeer> peer_; // last: its threads use what is above
};

// A UDP relay at ip's discovery port in front of `target`'s (a device's address, or the
// simulator's discovery address): probes and commands go on as they come, announcements come
// back (with the relay's address for the device's where asked: a device found at its address
// is found at the relay's), and the first command result waits in the hold.
class UdpHoldRelay {
public:
    UdpHoldRelay(std::string ip, std::string target, bool announceAsRelay, std::shared_ptr<AnswerHold> hold)
        : ip_(std::move(ip)), target_(std::move(target)), announceAsRelay_(announceAsRelay), hold_(std::move(hold))
    {
        client_ = hostile::BindUdp(ip_, tqsdk::kDiscoveryPort, &bound_);
        device_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~UdpHoldRelay()
    {
        hold_->Close();
        stop_ = true;
        thread_.join();
        ::close(client_);
        ::close(device_);
    }
    bool Bound() const { return bound_; }

private:
    void Run()
    {
        const sockaddr_in to = hostile::Address(target_, tqsdk::kDiscoveryPort);
        sockaddr_in from{};
        bool known = false;
        std::vector<char> buf(65536);
        while (!stop_) {
            pollfd p[2] = {{client_, POLLIN, 0}, {device_, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(client_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0) {
                    known = true;
                    ::sendto(device_, buf.data(), size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::recv(device_, buf.data(), buf.size(), 0);
                if (n <= 0 || !known)
                    continue;
                std::string out(buf.data(), size_t(n));
                if (tqsdk::DecodeResult(buf.data(), size_t(n))) {
                    hold_->Hold(nullptr);
                } else if (announceAsRelay_) {
                    if (auto a = tqsdk::DecodeAnnouncement(buf.data(), size_t(n))) {
                        a->second.ip = ip_;
                        out = tqsdk::EncodeAnnouncement(a->first, a->second);
                    }
                }
                ::sendto(client_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            }
        }
    }

    std::string ip_, target_;
    bool announceAsRelay_;
    std::shared_ptr<AnswerHold> hold_;
    int client_ = -1, device_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The relays' ports at the device's own address.
constexpr uint16_t kHttpRelayPort = 8441;
constexpr uint16_t kNativeRelayPort = 9441;

enum Step {
    OnvifRefresh,
    PtzDefault,
    EnableNtp,
    MatchQuery,
    NetworkNative,
    NetworkWrapper,
    NetworkOnvif,
    HttpLogout,
    NativeUpgradeStart,
};

bool IsSecondProgram() { return std::strcmp(TQ_TEST_VARIANT, "quillet") == 0; }

} // namespace

class TestHeldAnswers : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    std::unique_ptr<UpgradeScheduler> scheduler_;
    QString packPath_;
    int nextDevice_ = 1;

    // A device of its own for a case, up and answering; empty when it did not come up.
    std::string AddDevice(const devsim::DeviceSetup& templ)
    {
        const std::vector<std::string> ips =
            farm_->sim().addDevices(1, Net(("90." + std::to_string(nextDevice_++)).c_str()), templ);
        if (ips.size() != 1 || !farm_->WaitUp(ips.front(), 10000))
            return {};
        return ips.front();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        testenv::UseDeviceTestTimeouts();
        QVERIFY(InitDeviceLibraries());
        // A request the relay holds waits for the GUI thread to look first: the ONVIF library's
        // own request time is a bound against a device that never answers, not a measure.
        QCOMPARE(TQOnvifSetSearchTimeout(2, 20, 20), int(TQ_OK));
        farm_ = std::make_unique<testenv::SimFarm>(Net("90.0"));
        farm_->SearchHere();
        // The second program paces its upgrades as its page sets them up.
        scheduler_ = ProgramPart<UpgradeRunVariant>()->MakeUpgradeScheduler();
        scheduler_->PageBuilt(0);
        packPath_ = dir_.filePath(QStringLiteral("cam_v2.sw"));
        std::ofstream(packPath_.toStdString(), std::ios::binary) << devsim::MakeFirmwarePack("*", "V2.0.0.7", 300000);
    }
    void cleanupTestCase()
    {
        scheduler_.reset();
        farm_.reset();
        ReleaseDeviceLibraries();
    }

    void stepWhileTheDeviceHolds_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("ONVIF refresh") << int(OnvifRefresh);
        QTest::newRow("PTZ default") << int(PtzDefault);
        QTest::newRow("NTP") << int(EnableNtp);
        QTest::newRow("match query") << int(MatchQuery);
        QTest::newRow("network change, native call") << int(NetworkNative);
        QTest::newRow("network change, multi-device update") << int(NetworkWrapper);
        QTest::newRow("network change, ONVIF") << int(NetworkOnvif);
        QTest::newRow("logout of the match check's HTTP session") << int(HttpLogout);
        QTest::newRow("manual upgrade, native start") << int(NativeUpgradeStart);
    }
    void stepWhileTheDeviceHolds()
    {
        QFETCH(int, step);
        if (step == NativeUpgradeStart && !IsSecondProgram())
            QSKIP("the first program's manual upgrade runs on its scheduler's threads, never on the GUI thread");
        const bool onvif = step == OnvifRefresh || step == NetworkOnvif;
        const bool native = step == PtzDefault || step == EnableNtp || step == MatchQuery || step == NativeUpgradeStart;
        SetProfile(1, step == NetworkWrapper || step == HttpLogout ? 0 : 1);
        ZQAppSetting::GetInstance()->onvifTimeoutSet = true; // the ONVIF change reads the settings first

        // A device of its own for each case (the wrapper's update finds it by its ids).
        devsim::DeviceSetup templ;
        templ.matchText = "TQ-MATCH-0777";
        templ.software = "V1.0.0.1";
        templ.rebootMs = 200;
        const std::string ip = AddDevice(templ);
        QVERIFY(!ip.empty());
        const devsim::DeviceSetup setup = farm_->sim().device(ip);

        Pages pages;
        const int kind = onvif || step == NetworkNative || step == NetworkWrapper ? KindSearch
                         : step == MatchQuery || step == HttpLogout || step == NativeUpgradeStart ? KindUpgrade
                                                                                                   : KindDeviceInfo;
        DeviceInfo d;
        testenv::ListFromSim(&d, setup);
        const auto finished = [&] {
            for (const PageCall& c : pages.log.For(&d))
                if (c.flag)
                    return true;
            return false;
        };
        // What waits for the held answer: the step (its operation has not ended), or for the
        // logout, which goes after the operation's end, the logout alone.
        auto hold = std::make_shared<AnswerHold>([&, step] { return step == HttpLogout || !finished(); });
        std::unique_ptr<TcpHoldRelay> tcp;
        std::unique_ptr<UdpHoldRelay> udp;
        // The discovery address as the farm set it, back at the case's end however it ends.
        struct RestoreDiscovery {
            QByteArray was = qgetenv("TQSDK_DISCOVERY_ADDR");
            ~RestoreDiscovery() { qputenv("TQSDK_DISCOVERY_ADDR", was); }
        } restoreDiscovery;
        const std::string relayIp = Net("90.250");
        if (onvif) {
            d.onvifDevice = true;
            d.searchInfo.webPort = kHttpRelayPort;
            tcp = std::make_unique<TcpHoldRelay>(ip, kHttpRelayPort, ip, uint16_t(setup.webPort),
                                                 TcpHoldRelay::Plan{"GetNetworkInterfaces", 0}, hold);
        } else if (native) {
            d.searchInfo.mediaPort = kNativeRelayPort;
            tcp = std::make_unique<TcpHoldRelay>(ip, kNativeRelayPort, ip, uint16_t(setup.mediaPort),
                                                 TcpHoldRelay::Plan{std::string(), 2}, hold);
        } else if (step == HttpLogout) {
            d.searchInfo.webPort = kHttpRelayPort;
            tcp = std::make_unique<TcpHoldRelay>(ip, kHttpRelayPort, ip, uint16_t(setup.webPort),
                                                 TcpHoldRelay::Plan{"/API/Web/Logout", 0}, hold);
        } else if (step == NetworkNative) {
            // The call goes to the device's address: the relay's, as the device is listed.
            CopyLatin1(QString::fromStdString(relayIp), d.searchInfo.ip, sizeof d.searchInfo.ip);
            udp = std::make_unique<UdpHoldRelay>(relayIp, ip, true, hold);
        } else {
            // The multi-device update goes to the discovery address: the relay's, for this case.
            udp = std::make_unique<UdpHoldRelay>(relayIp, farm_->discovery(), false, hold);
            qputenv("TQSDK_DISCOVERY_ADDR", QByteArray::fromStdString(relayIp));
        }
        QVERIFY(tcp ? tcp->Bound() : udp->Bound());

        void (*starter)(DeviceInfo*) = nullptr;
        switch (step) {
        case OnvifRefresh: starter = &DeviceInfo::StartOnvifRefresh; break;
        case PtzDefault: starter = &DeviceInfo::StartPtzDefault; break;
        case EnableNtp: starter = &DeviceInfo::StartEnableNtp; break;
        case MatchQuery: starter = &DeviceInfo::StartMatchQuery; break;
        case NetworkNative:
        case NetworkWrapper: starter = &DeviceInfo::StartModifyNetwork; break;
        case NetworkOnvif: starter = &DeviceInfo::StartOnvifModifyNetwork; break;
        case HttpLogout: starter = &DeviceInfo::StartMatchCheck; break;
        case NativeUpgradeStart: starter = &DeviceInfo::StartUpgrade; break;
        default: QFAIL("no such step");
        }
        const std::string newIp = Net(("91." + std::to_string(nextDevice_)).c_str());
        auto order = std::make_shared<OperationOrder>();
        order->reportTo = std::make_shared<ReportLink>(pages.page(kind));
        order->input.SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")});
        if (step == NetworkNative || step == NetworkWrapper) {
            NetworkParam change;
            change.address = {QString::fromStdString(newIp), 9100, 8100, QString(), QStringLiteral("255.255.0.0"), 2};
            order->input.SetNetworkParam(d, change);
        } else if (step == NetworkOnvif) {
            NetworkParam change; // the address stays; the mask changes
            change.address.mask = QStringLiteral("255.255.0.0");
            order->input.SetNetworkParam(d, change);
        } else if (step == NativeUpgradeStart) {
            order->input.upgradeUpload = UpgradeUpload{packPath_, nullptr, nullptr, nullptr};
        }
        std::function<void(DeviceInfo*)> job = DeviceInfo::QueuedStart(&d, starter, order);
        QVERIFY(job);
        WorkThreadPool::GetInstance()->AddTask(std::move(job), &d, 0);

        // The operation ends, the hold has been looked at from the GUI thread, and everything
        // the operation handed on has run.
        QTRY_VERIFY_WITH_TIMEOUT(finished() && hold->Looked(), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(WorkThreadPool::GetInstance()->QueuedCount() == 0 && d.HoldCount() == 0, 30000);
        QCoreApplication::sendPostedEvents();
        QVERIFY2(hold->Taken(), "the relay held no answer: the step did not go through it");
        QVERIFY2(hold->LookedWhileHeld(), "the GUI thread waited while the device held its answer");

        // The step's outcome, as without the relay.
        const QList<PageCall> calls = pages.log.For(&d);
        const PageCall last = calls.last();
        QVERIFY(last.flag);
        switch (step) {
        case OnvifRefresh:
            QCOMPARE(last.status, int(Status::QuerySucceeded));
            QCOMPARE(d.GetMask(), QString::fromStdString(setup.mask));
            QCOMPARE(d.searchInfo.webPort, setup.webPort); // the device's web server, not the relay
            QCOMPARE(QString::fromLatin1(d.searchInfo.mac), QString::fromStdString(setup.mac));
            break;
        case PtzDefault:
            QCOMPARE(last.status, int(Status::Succeeded));
            QCOMPARE(farm_->sim().device(ip).ptzResets, 1);
            break;
        case EnableNtp:
            QCOMPARE(last.status, int(Status::Succeeded));
            QVERIFY(farm_->sim().device(ip).clock.ntp);
            break;
        case MatchQuery:
            QCOMPARE(last.status, int(Status::QuerySucceeded));
            QCOMPARE(d.queriedMatchText, QStringLiteral("TQ-MATCH-0777"));
            break;
        case NetworkNative:
            QCOMPARE(last.status, int(Status::Succeeded));
            QCOMPARE(d.GetIp(), QString::fromStdString(newIp)); // the row shows what the device took
            QVERIFY(farm_->WaitUp(newIp, 10000));
            break;
        case NetworkWrapper:
            QCOMPARE(last.status, int(Status::RunSucceeded));
            QVERIFY(farm_->WaitUp(newIp, 10000));
            break;
        case NetworkOnvif:
            QCOMPARE(last.status, int(Status::Succeeded));
            QCOMPARE(d.GetMask(), QStringLiteral("255.255.0.0"));
            QTRY_COMPARE_WITH_TIMEOUT(farm_->sim().device(ip).mask, std::string("255.255.0.0"), 10000);
            break;
        case HttpLogout:
            QCOMPARE(last.status, int(Status::LoggedIn));
            // The logout reached the device once it was let go.
            QTRY_COMPARE_WITH_TIMEOUT(farm_->LogCount(ip, "/API/Web/Logout"), 1, 10000);
            break;
        case NativeUpgradeStart:
            QCOMPARE(last.status, int(Status::Uploaded));
            QCOMPARE(d.upgradeHandle.load(), 0);
            QVERIFY(farm_->WaitUp(ip, 20000));
            QCOMPARE(farm_->sim().device(ip).software, std::string("V2.0.0.7"));
            break;
        default: break;
        }
        QVERIFY(!d.busy.load() && !d.HasOpenHandles());
        hold->Close();
        tcp.reset();
        udp.reset();
        if (step == NetworkNative || step == NetworkWrapper)
            farm_->sim().removeDevice(newIp);
        else
            farm_->sim().removeDevice(ip);
    }

    // The login page's session starts while the device holds its greeting: the page's window
    // goes on (the start waits on the worker pool), and the session opens once the greeting
    // comes, with the device's information block read.
    void loginPageStartWhileTheDeviceHolds()
    {
        SetProfile(1, 1);
        devsim::DeviceSetup templ;
        const std::string ip = AddDevice(templ);
        QVERIFY(!ip.empty());
        const devsim::DeviceSetup setup = farm_->sim().device(ip);

        ZQDevice session;
        auto hold = std::make_shared<AnswerHold>([&session] { return session.LoginRunning(); });
        auto relay = std::make_unique<TcpHoldRelay>(
            ip, kNativeRelayPort, ip, uint16_t(setup.mediaPort),
            TcpHoldRelay::Plan{std::string(), 1, tqsdk::native::Type::Hello}, hold);
        QVERIFY(relay->Bound());
        session.Login(QString::fromStdString(ip), kNativeRelayPort, QStringLiteral("admin"), QStringLiteral("Admin123"));
        QTRY_VERIFY_WITH_TIMEOUT(!session.LoginRunning() && hold->Looked(), 90000);
        QVERIFY2(hold->Taken(), "the relay held no greeting: the start did not go through it");
        QVERIFY2(hold->LookedWhileHeld(), "the GUI thread waited while the device held its greeting");
        QCOMPARE(session.state, int(SessionOpen));
        QVERIFY(session.nativeSession.IsOpen());
        QVERIFY(std::any_of(session.devInfo.begin(), session.devInfo.end(), [](std::uint8_t b) { return b != 0; }));
        session.Disconnect();
        hold->Close();
        relay.reset();
        farm_->sim().removeDevice(ip);
    }

    // The login ends while the device holds its greeting (the person leaves the page): the start
    // that was reaching the device stops the session it got, so nothing of it stays open at the
    // device, and the object waits for it as it goes.
    void loginPageEndWhileTheDeviceHolds()
    {
        SetProfile(1, 1);
        devsim::DeviceSetup templ;
        const std::string ip = AddDevice(templ);
        QVERIFY(!ip.empty());
        const devsim::DeviceSetup setup = farm_->sim().device(ip);

        auto session = std::make_unique<ZQDevice>();
        ZQDevice* s = session.get();
        // The end comes on the GUI thread while the greeting is held.
        auto hold = std::make_shared<AnswerHold>([s] {
            s->Disconnect();
            return true;
        });
        auto relay = std::make_unique<TcpHoldRelay>(
            ip, kNativeRelayPort, ip, uint16_t(setup.mediaPort),
            TcpHoldRelay::Plan{std::string(), 1, tqsdk::native::Type::Hello}, hold);
        QVERIFY(relay->Bound());
        s->Login(QString::fromStdString(ip), kNativeRelayPort, QStringLiteral("admin"), QStringLiteral("Admin123"));
        QTRY_VERIFY_WITH_TIMEOUT(hold->Looked(), 90000);
        QVERIFY2(hold->LookedWhileHeld(), "the login had ended before the device held its greeting");
        QCoreApplication::sendPostedEvents(s);
        QVERIFY(!s->LoginRunning());
        QVERIFY(s->state != int(SessionOpen));
        session.reset();
        // A session left running would keep its connection (and its login) open for good.
        QTRY_COMPARE_WITH_TIMEOUT(relay->OpenConnections(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(farm_->sim().nativeSessionCount(ip), 0, 30000);
        hold->Close();
        relay.reset();
        farm_->sim().removeDevice(ip);
    }
};

QTEST_MAIN(TestHeldAnswers)
#include "tst_heldanswers_sim.moc"
