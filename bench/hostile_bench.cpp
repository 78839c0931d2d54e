// Hostile devices beside healthy ones: the GUI thread's longest stall and the process's peak
// memory growth while the program reads devices that answer what no device of the family
// sends. The hostile ones, two of each kind: first-login probe answers whose body or header
// lines never end, that inflate to 2100 MiB, or that drip in a byte a second; search records
// announcing 2147483647 channels, whose OSD is queried over the HTTP interface; key material
// asking for 2147483647 PBKDF2 iterations on a reboot over the HTTP interface. As many
// healthy devices run the same beside them. Everything starts at once, as pages start it (a
// login page per probed device, one task per device on the worker pool), and the event loop
// turns until every device has its outcome. The memory is the whole process's, the simulated
// devices' included. One JSON line for the program it is built for.
//   bench_hostile [--wait-ms N]     (the device readers' time-out, which ends the drip; 8000)
//
// With --flood, a flood of search answers instead, in the program's whole window (every page
// the search reloads): a simulated device answers each search's probe with announcements of
// invented devices. Three LAN searches one after the other: as many answers as a search
// lists (kMaxSearchDevices healthy devices), then 143,057 (the flood, cut at the bound), then
// the healthy list again (whose start lets the flood's devices go). The longest single pass
// of the GUI thread's event loop in each, and the peak memory growth of the flood above that
// of the healthy list. Then the same in the ONVIF view, where the device's own match comes
// beside ProbeMatches of invented endpoints whose references are 60,000 characters each. One
// JSON line each.
//   bench_hostile --flood [--answers N] [--long-references N]     (143057 and 20000)

#include "app/mainframe.h"
#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/firstlogin.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "pages/loginframe.h"
#include "search/foundlist.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "device/deviceinfomng.h"

#include "benchsupport.h"
#include "devsim.h"
#include "figure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Num;

constexpr int kEach = 2; // devices of each hostile kind, and healthy ones beside each group
const char kKeyPath[] = "/API/Maintenance/TransKey/Get";

// Takes the reports; the bench reads the devices' own statuses.
class QuietPage : public DevicePage {
public:
    void OnTaskFinished(DeviceInfo*, const DeviceReport&) override {}
};

bool Ended(const DeviceInfo* d)
{
    switch (d->GetStatus()) {
    case Status::QuerySucceeded:
    case Status::QueryFailed:
    case Status::Failed:
    case Status::ConnectionFailed:
    case Status::WrongPassword:
    case Status::RebootFailed:
    case Status::RebootBadReply:
    case Status::RebootSucceeded:
        return !d->busy.load() && !d->sessionPending.load() && !d->HasOpenHandles();
    default:
        return false;
    }
}

// One LAN search of the window's search page, to its publishing: the longest single pass of
// the event loop (deferred deletions included, as the window's loop runs them), and the peak
// resident memory while it ran.
struct SearchRun {
    double longestMs = 0;
    qint64 peak = 0;
    int listed = 0;
    bool published = false;
};

SearchRun RunSearch(SearchFrame* page)
{
    SearchRun r;
    int published = 0;
    const QMetaObject::Connection c =
        QObject::connect(page->Search(), &LanSearch::published, [&published](const QList<DeviceInfo*>&) { ++published; });
    bench::RssSampler sampler;
    QElapsedTimer pass;
    pass.start();
    page->StartSearch();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    r.longestMs = pass.nsecsElapsed() / 1e6;
    QElapsedTimer run;
    run.start();
    // Then until the devices it let go of are freed and the list has settled.
    QElapsedTimer settled;
    settled.start();
    while (run.elapsed() < 60000) {
        pass.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        r.longestMs = std::max(r.longestMs, pass.nsecsElapsed() / 1e6);
        if (!published)
            settled.restart();
        else if (settled.elapsed() > 500)
            break;
        QThread::msleep(1);
    }
    r.peak = sampler.Stop();
    QObject::disconnect(c);
    r.published = published > 0;
    r.listed = DeviceInfoMng::GetInstance()->lanDevices.size();
    return r;
}

int Flood(int answers, int longReferences)
{
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::Options options;
    options.discoveryAddress = "127.99.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.99.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.probeOnPort80 = false;
    const std::vector<std::string> ips = sim.addDevices(1, "127.99.1.1", setup);
    if (ips.size() != 1) {
        std::fprintf(stderr, "bench_hostile: the device did not start\n");
        return 1;
    }
    bench::WaitUp(sim, ips);
    InitDeviceLibraries();
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 0;
    s->curProtocol = 1; // the native search alone

    auto frame = std::make_unique<MainFrame>();
    frame->resize(1280, 800);
    frame->show();
    auto* page = dynamic_cast<SearchFrame*>(frame->ToolPageAt(PageSearch));
    if (!page) {
        std::fprintf(stderr, "bench_hostile: no search page\n");
        return 1;
    }
    // The window's own first search, to its end.
    RunSearch(page);
    const qint64 baseline = bench::ResidentBytes();

    // The device's own answer and the invented ones: as many as a search lists.
    sim.addFault(ips[0], {devsim::Fault::AnnouncementFlood, "discovery", 1, kMaxSearchDevices - 1});
    const SearchRun healthy = RunSearch(page);
    sim.addFault(ips[0], {devsim::Fault::AnnouncementFlood, "discovery", 1, answers});
    const SearchRun flood = RunSearch(page);
    sim.addFault(ips[0], {devsim::Fault::AnnouncementFlood, "discovery", 1, kMaxSearchDevices - 1});
    const SearchRun after = RunSearch(page);

    // One line of a flood: the search alone, beside the flood, and alone again after it.
    const auto printFlood = [&](const char* label, const std::string& what, const SearchRun& alone,
                                const SearchRun& flooded, const SearchRun& later) {
        bench::Print((label + std::string(TQ_BENCH_PROGRAM)).c_str(),
                     what + "," + Num("healthy_listed", alone.listed) + "," + Num("flood_listed", flooded.listed) + ","
                         + Num("after_listed", later.listed) + "," + Num("healthy_stall_ms", alone.longestMs) + ","
                         + Num("flood_stall_ms", flooded.longestMs) + "," + Num("after_stall_ms", later.longestMs) + ","
                         + Num("healthy_growth_mib", (alone.peak - baseline) / 1048576.0) + ","
                         + Num("flood_growth_mib", (flooded.peak - baseline) / 1048576.0) + ","
                         + Num("over_healthy_mib", (flooded.peak - alone.peak) / 1048576.0) + ","
                         + Num("target_stall_ms", 100) + "," + Num("target_growth_mib", 64));
    };
    printFlood("search answers flood, ", Num("answers", answers) + "," + Num("bound", kMaxSearchDevices), healthy,
               flood, after);

    // The ONVIF view: the device's own match alone, then beside a flood of ProbeMatches whose
    // references are 60,000 characters each, then alone again.
    page->SetProtocolView(1);
    const SearchRun onvifHealthy = RunSearch(page);
    sim.addFault(ips[0], {devsim::Fault::ProbeMatchFlood, "wsdiscovery", 1, longReferences});
    const SearchRun longFlood = RunSearch(page);
    const SearchRun onvifAfter = RunSearch(page);
    printFlood("long-reference flood, ", Num("answers", longReferences) + "," + Num("reference_chars", 60000),
               onvifHealthy, longFlood, onvifAfter);
    frame.reset();
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WorkThreadPool::GetInstance()->Stop();
    bench::ReleaseLibraries();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--flood")
            return Flood(bench::IntArg(argc, argv, "--answers", 143057), bench::IntArg(argc, argv, "--long-references", 20000));
    const int waitMs = bench::IntArg(argc, argv, "--wait-ms", 8000);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    Timing timing;
    timing.httpTransferTimeoutMs = waitMs;
    SetTimingForTesting(timing);
    devsim::RaiseFileLimit(128);
    devsim::Options options;
    options.discoveryAddress = "127.98.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.98.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.rebootMs = 200;
    // Probes: four hostile kinds and as many healthy devices; OSD queries and reboots: one
    // hostile kind each and as many healthy devices.
    const std::vector<devsim::FaultRule> probeFaults{
        {devsim::Fault::EndlessBody, kFirstLoginProbePath},
        {devsim::Fault::EndlessHeaders, kFirstLoginProbePath},
        {devsim::Fault::GzipBomb, kFirstLoginProbePath},
        {devsim::Fault::SlowDrip, kFirstLoginProbePath},
    };
    const int probed = 2 * kEach * int(probeFaults.size());
    const std::vector<std::string> probeIps = sim.addDevices(probed, "127.98.1.1", setup);
    setup.probeOnPort80 = false;
    const std::vector<std::string> osdIps = sim.addDevices(2 * kEach, "127.98.2.1", setup);
    const std::vector<std::string> rebootIps = sim.addDevices(2 * kEach, "127.98.3.1", setup);
    if (int(probeIps.size()) != probed || int(osdIps.size()) != 2 * kEach || int(rebootIps.size()) != 2 * kEach) {
        std::fprintf(stderr, "bench_hostile: not every device started\n");
        return 1;
    }
    bench::WaitUp(sim, probeIps);
    bench::WaitUp(sim, osdIps);
    bench::WaitUp(sim, rebootIps);
    // Without port 80 (no right to bind it) the probes find nobody: they are left out.
    const bool probes = sim.port80Bound(probeIps.front());
    for (int i = 0; i < probed; i += 2)
        sim.addFault(probeIps[std::size_t(i)], probeFaults[std::size_t(i / 2) % probeFaults.size()]);
    for (int i = 0; i < 2 * kEach; i += 2)
        sim.addFault(rebootIps[std::size_t(i)], {devsim::Fault::HugeIterations, kKeyPath});

    InitDeviceLibraries();
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;
    s->curProtocol = 0; // the HTTP interface
    QuietPage page;
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    const auto device = [&](const std::string& ip) {
        owned.emplace_back(testenv::FromSim(sim.device(ip)));
        DeviceInfo* d = owned.back().get();
        d->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")});
        d->ReportTo(&page);
        return d;
    };
    std::vector<std::pair<DeviceInfo*, void (*)(DeviceInfo*)>> tasks;
    for (std::size_t i = 0; i < osdIps.size(); ++i) {
        DeviceInfo* d = device(osdIps[i]);
        // As a search lists a device whose answers announce 2147483647 channels.
        if (i % 2 == 0)
            d->searchInfo.channelNum = std::numeric_limits<int>::max();
        tasks.push_back({d, &DeviceInfo::StartOsdQuery});
    }
    for (const std::string& ip : rebootIps)
        tasks.push_back({device(ip), &DeviceInfo::StartReboot});
    // A brand whose login page probes the device it shows.
    std::vector<std::unique_ptr<LoginFrame>> logins;
    if (probes) {
        for (const std::string& ip : probeIps) {
            logins.push_back(std::make_unique<LoginFrame>(DescribePage(PageLogin), BrandProfileFor(0), nullptr));
            logins.back()->Form().m_pEdtIP->setText(QString::fromStdString(ip));
            logins.back()->Form().m_pEdtPort->setText(QStringLiteral("80"));
        }
    }

    QCoreApplication::processEvents();
    const qint64 baseline = bench::ResidentBytes();
    bench::RssSampler sampler;
    for (const auto& login : logins)
        login->FirstLoginDevice();
    for (const auto& t : tasks)
        WorkThreadPool::GetInstance()->AddTask(t.second, t.first, 0);
    double runS = 0;
    const double longestMs = bench::LongestEventLoopPass(
        [&] {
            if (WorkThreadPool::GetInstance()->QueuedCount() != 0)
                return false;
            for (const auto& login : logins)
                if (login->PendingProbe())
                    return false;
            for (const auto& t : tasks)
                if (!Ended(t.first))
                    return false;
            return true;
        },
        600000, &runS);
    const qint64 peak = sampler.Stop();

    int ended = 0;
    for (const auto& t : tasks)
        ended += Ended(t.first) ? 1 : 0;
    for (const auto& login : logins)
        ended += login->PendingProbe() ? 0 : 1;
    const int hostile = int(tasks.size() + logins.size()) / 2;
    bench::Print(("hostile devices beside healthy ones, " + std::string(TQ_BENCH_PROGRAM)).c_str(),
                 Num("hostile", hostile) + "," + Num("healthy", hostile) + "," + Num("probes", double(logins.size()))
                     + "," + Num("ended", ended) + "," + Num("longest_stall_ms", longestMs) + ","
                     + Num("peak_growth_mib", (peak - baseline) / 1048576.0) + "," + Num("run_s", runS) + ","
                     + Num("wait_ms", waitMs) + "," + Num("target_stall_ms", 100) + ","
                     + Num("target_growth_mib", 64));

    logins.clear();
    owned.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WorkThreadPool::GetInstance()->Stop();
    bench::ReleaseLibraries();
    return 0;
}
