// No device request goes through a proxy that the environment names (http_proxy, https_proxy,
// all_proxy): the requests carry the session's cookie, CSRF token and password proofs. A
// client library proxies only hosts off loopback, so the device must be on such an address:
// the suite runs its case again inside a network namespace of its own (unshare), where a
// second address on loopback, 10.52.0.2, leads to a simulated device (a relay to it, as the
// simulator holds only loopback addresses), and a proxy listening on 127.0.0.1 counts every
// connection it gets. Both clients: the blocking one (the same code in both programs) and the
// asynchronous one of the second program.

#include "device/deviceinfo.h"
#include "device/httpclient.h"
#include "device/timing.h"
#include "devicefixture.h"
#include "devsim.h"
#include "testenv.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace fixture;

namespace {

const char kInnerEnv[] = "TQ_NOPROXY_INNER";
const char kDeviceAddress[] = "10.52.0.2"; // only inside the suite's own namespace
const char kSimAddress[] = "127.52.1.1";
constexpr quint16 kWebPort = 18052;

// A listening socket on ip:port (0: any port); -1 when it cannot be had.
int Listen(const char* ip, quint16 port, quint16* bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(a.sin_port);
    return fd;
}

// Accepts connections on a thread of its own and hands each to `serve`, on a thread of its
// own, until destroyed.
class Listener {
public:
    Listener(const char* ip, quint16 port, std::function<void(int)> serve) : serve_(std::move(serve))
    {
        fd_ = Listen(ip, port, &port_);
        if (fd_ >= 0)
            accept_ = std::thread([this] { AcceptLoop(); });
    }
    ~Listener()
    {
        stop_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (accept_.joinable())
            accept_.join();
        for (std::thread& t : served_)
            t.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    quint16 port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void AcceptLoop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++accepted_;
            served_.emplace_back([this, c] {
                serve_(c);
                ::close(c);
            });
        }
    }
    std::function<void(int)> serve_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread accept_;
    std::vector<std::thread> served_;
};

// Copies both ways between the client's connection and one to the device until either ends.
void Relay(int client, const char* ip, quint16 port)
{
    const int device = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    if (device < 0 || ::connect(device, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (device >= 0)
            ::close(device);
        return;
    }
    char buf[16384];
    pollfd p[2] = {{client, POLLIN, 0}, {device, POLLIN, 0}};
    for (;;) {
        if (::poll(p, 2, 10000) <= 0)
            break;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            ended = n <= 0 || ::write(p[1 - i].fd, buf, size_t(n)) != n;
        }
        if (ended)
            break;
    }
    ::close(device);
}

class ProxiedDevice : public DeviceInfo {
public:
    std::atomic<int> outcomes{0};
    void Done(QJsonObject) { ++outcomes; }
    void Failed(DeviceHttpRequest) { ++outcomes; }
};

int Count(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    int n = 0;
    for (const devsim::LogEntry& e : log)
        n += e.path == path ? 1 : 0;
    return n;
}

} // namespace

class TestNoProxy : public QObject {
    Q_OBJECT

private slots:
    // Runs the case below in a network namespace of its own, with the device's address there.
    void devicesNeverThroughProxy()
    {
        if (qEnvironmentVariableIsSet(kInnerEnv))
            QSKIP("the inner run");
        const QString suite = QFileInfo(QCoreApplication::arguments().first()).fileName();
        const QString script = QStringLiteral("ip link set lo up && ip addr add %1/32 dev lo && exec \"$0\" \"$@\"")
                                   .arg(QLatin1String(kDeviceAddress));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kInnerEnv), QStringLiteral("1"));
        for (const QStringList& unshare : {QStringList{"-n"}, QStringList{"-r", "-n"}}) {
            if (QProcess::execute(QStringLiteral("unshare"), unshare + QStringList{"true"}) != 0)
                continue;
            QProcess inner;
            inner.setProcessEnvironment(env);
            inner.setProcessChannelMode(QProcess::MergedChannels);
            inner.start(QStringLiteral("unshare"),
                        unshare
                            + QStringList{"sh", "-c", script, QCoreApplication::applicationFilePath(), suite,
                                          "insideNamespace"});
            QVERIFY(inner.waitForFinished(120000));
            const QByteArray out = inner.readAll();
            QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, out.constData());
            QVERIFY2(out.contains("PASS   : TestNoProxy::insideNamespace()"), out.constData());
            return;
        }
        QSKIP("no network namespace of our own here (unshare -n)");
    }

    void insideNamespace()
    {
        if (!qEnvironmentVariableIsSet(kInnerEnv))
            QSKIP("runs inside the namespace the case above makes");
        // Only loopback here: nothing of this case can reach a real network.
        bool found = false;
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
            if (!(i.flags() & QNetworkInterface::IsUp))
                continue;
            QVERIFY2(i.flags() & QNetworkInterface::IsLoopBack, qPrintable(i.name()));
            for (const QNetworkAddressEntry& e : i.addressEntries())
                found = found || e.ip() == QHostAddress(QLatin1String(kDeviceAddress));
        }
        QVERIFY(found);

        std::atomic<int> proxied{0};
        Listener proxy("127.0.0.1", 0, [&proxied](int c) {
            char buf[512];
            if (::read(c, buf, sizeof buf) > 0)
                ++proxied;
        });
        QVERIFY(proxy.ok());
        const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            qputenv(name, proxyUrl);
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");

        devsim::Options options;
        options.discoveryAddress = "127.52.0.1";
        devsim::Simulator sim(options);
        devsim::DeviceSetup setup;
        setup.webPort = kWebPort;
        setup.probeOnPort80 = false;
        setup.onvif = false;
        QCOMPARE(sim.addDevices(1, kSimAddress, setup).size(), std::size_t(1));
        Listener relay(kDeviceAddress, kWebPort, [](int c) { Relay(c, kSimAddress, kWebPort); });
        QVERIFY(relay.ok());

        Timing timing;
        timing.httpTransferTimeoutMs = 10000;
        timing.asyncHttpTimeoutMs = 10000;
        SetTimingForTesting(timing);
        const std::string keyPath = "/API/Maintenance/TransKey/Get";
        const QByteArray base = QByteArray("http://") + kDeviceAddress + ':' + QByteArray::number(kWebPort);

        // The blocking client: a JSON request and a GET.
        HttpClient blocking;
        blocking.PostJson(base + keyPath.c_str() + "{\"version\":\"1.0\",\"data\":{}}");
        QCOMPARE(Count(sim.log(kSimAddress), keyPath), 1);
        blocking.Get(base + "/API/AccountRules/Get");
        QCOMPARE(Count(sim.log(kSimAddress), "/API/AccountRules/Get"), 1);

        // The asynchronous client (the second program's).
        {
            ProxiedDevice d;
            SetAddress(&d, QLatin1String(kDeviceAddress), kWebPort);
            d.cookie = "session=1";
            d.token = "t";
            DeviceHttpRequest r;
            r.path = QString::fromStdString(keyPath).mid(1);
            r.body = "{\"version\":\"1.0\",\"data\":{}}";
            r.onSuccess = static_cast<DeviceHttpRequest::SuccessHandler>(&ProxiedDevice::Done);
            r.onFailure = static_cast<DeviceHttpRequest::FailureHandler>(&ProxiedDevice::Failed);
            d.HttpPost(r);
            QTRY_COMPARE_WITH_TIMEOUT(d.outcomes.load(), 1, 30000);
            QCOMPARE(Count(sim.log(kSimAddress), keyPath), 2);
        }
        QCOMPARE(proxy.accepted(), 0);
        QCOMPARE(proxied.load(), 0);
    }
};

QTEST_MAIN(TestNoProxy)
#include "tst_noproxy.moc"
