/*
 * Sets up what a benchmark needs around its measured run, takes the measurements and tears
 * everything down again. The settings and the LAN list live in process-wide singletons, so
 * UseHttpAccount and ListFarm come before a page is built, and EndPages comes after the pages are
 * gone. Memory is sampled on a thread of its own while the caller turns the event loop. For the
 * curl reference, Announce logs in to each device and collects one grant per device, which
 * UploadWithCurl then spends on one curl process each.
 */
#include "benchsupport.h"

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfomng.h"
#include "simclient.h"
#include "table/checkboxtablemodel.h"
#include "upgrade/upgradeframe.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace bench {

void UseHttpAccount()
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;
    s->curProtocol = 0; // the HTTP interface
    s->defaultUser = QStringLiteral("admin");
    s->defaultPassword = QStringLiteral("Admin123");
}

// The returned list holds the same pointers as the manager's LAN list, so they are not for use
// once EndPages has replaced that list.
QList<DeviceInfo*> ListFarm(const devsim::Simulator& sim, const std::vector<std::string>& ips)
{
    QList<DeviceInfo*> list;
    for (const std::string& ip : ips)
        list << testenv::FromSim(sim.device(ip));
    DeviceInfoMng::GetInstance()->ReplaceLanDevices(list);
    return list;
}

UpgradePage::UpgradePage(const QString& packPath)
    : toolBar(std::make_unique<ToolBarFrame>(nullptr, PageDescriptions())),
      page(std::make_unique<UpgradeFrame>(DescribePage(PageUpgrade), CurrentBrand()))
{
    page->SetToolBar(toolBar.get());
    page->RefreshDeviceList();
    page->Model()->SetAllCheckState(Qt::Checked);
    page->Model()->UpdateHeadCheckState();
    page->Form().m_pEditFilePath->setText(packPath);
}

UpgradePage::~UpgradePage() { Close(); }

// Needs both objects alive, so it must not be called after Close.
bool UpgradePage::Back() const
{
    return page->Form().m_pBtnUpgrade->isEnabled() && !toolBar->IsRunInProgress();
}

// The page was given a raw pointer to the tool bar, so it has to go first. A second call, as from
// the destructor, finds both pointers empty and does nothing.
void UpgradePage::Close()
{
    page.reset();
    toolBar.reset();
}

// Starts from a fresh Timing, so the fields not set here carry their defaults, whatever an earlier
// call had put in force.
Timing UseScaledUpgradeTiming(int secondMs)
{
    Timing timing;
    timing.upgradeSecondMs = secondMs;
    timing.upgradeDrainMs = 50;
    timing.upgradeSearchGraceMs = 200;
    SetTimingForTesting(timing);
    return timing;
}

void EndPages()
{
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    // Deferred deletions normally wait for an event loop; none turns here, so they are run by hand
    // before the libraries stop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseLibraries();
}

// Polls without a time limit: a device that never comes up blocks the caller for good.
void WaitUp(const devsim::Simulator& sim, const std::vector<std::string>& ips)
{
    for (const std::string& ip : ips)
        while (!sim.isUp(ip))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

qint64 ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is the resident size in pages. If the file can't be read, the
    // count stays 0 and so does the result.
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

double LongestEventLoopPass(const std::function<bool()>& done, int limitMs, double* runS)
{
    double longestMs = 0;
    QElapsedTimer run;
    run.start();
    // The limit is checked between passes only, so one long pass can overrun it.
    while (!done() && run.elapsed() < limitMs) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestMs = std::max(longestMs, pass.nsecsElapsed() / 1e6);
        // This pause lies outside the timed pass and keeps an idle loop from spinning.
        QThread::msleep(1);
    }
    if (runS)
        *runS = run.nsecsElapsed() / 1e9;
    return longestMs;
}

RssSampler::RssSampler()
    : thread_([this] {
          while (!stop_.load()) {
              const qint64 now = ResidentBytes();
              qint64 seen = peak_.load();
              // A failed exchange reloads seen, so the loop ends once the peak is at least now.
              while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
      })
{
}

RssSampler::~RssSampler() { Stop(); }

qint64 RssSampler::Stop()
{
    // Only the first call joins the thread; a later one, such as the destructor's, just returns
    // the peak.
    if (!stop_.exchange(true))
        thread_.join();
    return peak_.load();
}

// The head must hold at least 1024 bytes, since the loop below indexes it unchecked. On a refusal,
// grants keeps those of the devices before it.
bool Announce(devsim::Simulator& sim, const std::vector<std::string>& ips, const std::string& head, qint64 size,
              std::vector<Grant>* grants, std::string* refusal)
{
    grants->clear();
    const auto refuse = [&](const std::string& ip, const std::string& step, const std::string& reply) {
        *refusal = "device " + ip + (sim.isUp(ip) ? "" : " (down)") + ", " + step + ": " +
                   (reply.empty() ? std::string("no reply") : reply);
        return false;
    };
    for (const std::string& ip : ips) {
        // Up to 500 waits of 10 ms, about 5 seconds per device; after that the login is tried
        // anyway and its failure reported.
        for (int i = 0; i < 500 && !sim.isUp(ip); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        simclient::Session s;
        s.base = "http://" + ip + ":80";
        const std::string login = simclient::Login(s, "admin", "Admin123");
        if (login != "success")
            return refuse(ip, "login", login);
        simclient::KeyMaterial k;
        if (!simclient::FetchKeys(s, true, false, &k))
            return refuse(ip, "key material", std::string());
        Json::Value body;
        body["data"]["base_secondary_authentication"] = simclient::SecondaryAuth(k, "Admin123");
        body["data"]["file_name"] = "pack.bin";
        body["data"]["file_size"] = Json::Int64(size);
        for (int i = 0; i < 1024; ++i)
            body["data"]["upgrade_head"].append(int(static_cast<unsigned char>(head[size_t(i)])));
        body["version"] = "1.0";
        const simclient::Reply reply =
            simclient::Post(s, "/API/Maintenance/SystemUpgrade/Token", simclient::Compact(body));
        Grant g{ip, s.cookie, s.token, reply.json()["data"]["upgrade_token"].asString()};
        if (g.upgradeToken.empty())
            return refuse(ip, "upgrade token (HTTP " + std::to_string(reply.status) + ")", reply.body);
        grants->push_back(g);
    }
    return true;
}

namespace {

QByteArray UploadUrl(const std::string& ip)
{
    return QByteArray("http://") + QByteArray::fromStdString(ip) + ":80/API/Maintenance/SystemUpgrade/Upgrade";
}

// The body goes to /dev/null and -w prints the status, so standard output holds the HTTP code
// alone. The empty Expect header stops curl from waiting for a 100 Continue before it sends the
// file.
std::unique_ptr<QProcess> StartCurl(const QString& curl, const Grant& g, const QString& file, qint64 rateBytes)
{
    QStringList cap;
    if (rateBytes > 0)
        cap << QStringLiteral("--limit-rate") << QString::number(rateBytes);
    auto p = std::make_unique<QProcess>();
    p->start(curl, cap + QStringList{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"),
                    file, QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-H"),
                    QString::fromStdString("Cookie: " + g.cookie), QStringLiteral("-H"),
                    QString::fromStdString("X-csrftoken: " + g.token), QStringLiteral("-H"),
                    QString::fromStdString("X-Upgrade-Token: " + g.upgradeToken), QString::fromLatin1(UploadUrl(g.ip))});
    return p;
}

} // namespace

CurlRun UploadWithCurl(const QString& curl, const std::vector<Grant>& grants, const QString& file, int concurrency,
                       qint64 rateBytes)
{
    CurlRun out;
    const std::size_t limit = concurrency > 0 ? std::size_t(concurrency) : grants.size();
    std::vector<std::unique_ptr<QProcess>> running;
    std::size_t next = 0;
    QElapsedTimer all;
    all.start();
    while (next < grants.size() || !running.empty()) {
        while (next < grants.size() && running.size() < limit)
            running.push_back(StartCurl(curl, grants[next++], file, rateBytes));
        // A place is given again as soon as any upload ends, as a pool would.
        for (auto it = running.begin(); it != running.end();) {
            // Waiting up to 1 ms also drives the process without an event loop. It returns false
            // for one that has already ended or never started, hence the state check; a curl that
            // never started has no output and isn't counted as ok.
            if ((*it)->waitForFinished(1) || (*it)->state() == QProcess::NotRunning) {
                out.ok += (*it)->readAllStandardOutput().trimmed() == "200" ? 1 : 0;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    out.seconds = all.nsecsElapsed() / 1e9;
    return out;
}

// A name that comes last, with no value after it, gives the fallback, but a value that isn't a
// number gives 0.
int IntArg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

void ReleaseLibraries()
{
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
}

} // namespace bench
