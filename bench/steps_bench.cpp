// The GUI thread while slow devices run the steps that talk to them once their session is
// open: 50 simulated devices that answer every request (each native request, each ONVIF and
// HTTP request, each discovery probe and command) 1.8 s late run, as the pages queue them (one
// order per device on the worker pool), the ONVIF refresh, the ONVIF network change, the PTZ
// default, NTP, the match query, the match check (whose end logs out of its HTTP session) and
// the network change over the native call and over the multi-device update; and the login
// page's native session start, one device at a time (each greeting comes as late). Each run turns the
// event loop until every device has its outcome; the figure is the longest single pass of the
// event loop during the run (the longest time the window could not repaint or take input).
// One JSON line per run, and one for the longest of them all.
//   bench_steps [--devices N] [--late-ms N]     (50 devices, 1800 ms)

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "device/zqdevice.h"

#include "benchsupport.h"
#include "devsim.h"
#include "figure.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Num;
using bench::Print;

// Counts the devices whose operation has ended (any thread).
class CountingPage : public DevicePage {
public:
    void OnTaskFinished(DeviceInfo*, const DeviceReport& report) override
    {
        if (report.finished)
            ended_.fetch_add(1);
    }
    int Ended() const { return ended_.load(); }
    void Reset() { ended_.store(0); }

private:
    std::atomic<int> ended_{0};
};

struct Outcome {
    double longestMs = 0;
    double runS = 0;
    int ended = 0;
    int succeeded = 0; // devices whose status is the step's success
};

struct StepRun {
    const char* name;
    void (*starter)(DeviceInfo*);
    int protocol;
    bool onvif;
    int success;
};

// One step over every device, queued as a page queues it; the caller's inputs per device.
Outcome Run(const StepRun& step, const std::vector<DeviceInfo*>& devices, CountingPage& page,
            const std::function<void(DeviceInfo*, OperationInput&)>& fill)
{
    ZQAppSetting::GetInstance()->curProtocol = step.protocol;
    page.Reset();
    auto link = std::make_shared<ReportLink>(&page);
    for (DeviceInfo* d : devices) {
        d->onvifDevice = step.onvif;
        auto order = std::make_shared<OperationOrder>();
        order->reportTo = link;
        order->input.SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")});
        if (fill)
            fill(d, order->input);
        if (auto job = DeviceInfo::QueuedStart(d, step.starter, std::move(order)))
            WorkThreadPool::GetInstance()->AddTask(std::move(job), d, 0);
    }
    const auto done = [&] {
        if (page.Ended() < int(devices.size()) || WorkThreadPool::GetInstance()->QueuedCount() != 0)
            return false;
        for (const DeviceInfo* d : devices)
            if (d->busy.load() || d->HoldCount() != 0)
                return false;
        return true;
    };
    Outcome o;
    o.longestMs = bench::LongestEventLoopPass(done, 600000, &o.runS);
    QCoreApplication::sendPostedEvents();
    o.ended = page.Ended();
    for (const DeviceInfo* d : devices)
        o.succeeded += d->GetStatus() == step.success ? 1 : 0;
    return o;
}

std::vector<std::unique_ptr<DeviceInfo>> List(const devsim::Simulator& sim, const std::vector<std::string>& ips)
{
    std::vector<std::unique_ptr<DeviceInfo>> out;
    for (const std::string& ip : ips)
        out.emplace_back(testenv::FromSim(sim.device(ip)));
    return out;
}

std::vector<DeviceInfo*> Raw(const std::vector<std::unique_ptr<DeviceInfo>>& owned)
{
    std::vector<DeviceInfo*> out;
    for (const auto& d : owned)
        out.push_back(d.get());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = bench::IntArg(argc, argv, "--devices", 50);
    const int lateMs = bench::IntArg(argc, argv, "--late-ms", 1800);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(64 + 8 * count);
    devsim::Options options;
    options.discoveryAddress = "127.105.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.105.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.probeOnPort80 = false;
    setup.rebootMs = 200;
    std::vector<std::string> ips = sim.addDevices(count, "127.105.1.1", setup);
    if (int(ips.size()) != count) {
        std::fprintf(stderr, "bench_steps: only %d devices started\n", int(ips.size()));
        return 1;
    }
    bench::WaitUp(sim, ips);
    // Every request of every device is answered late: native requests, ONVIF and HTTP requests,
    // discovery probes and the commands that follow them.
    for (const char* path : {"native/", "/onvif/", "/API/", "discovery", "command/"})
        sim.addFault(std::string(), {devsim::Fault::Slow, path, -1, lateMs});
    if (!InitDeviceLibraries())
        std::fprintf(stderr, "bench_steps: the ONVIF time-outs were not taken\n");
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;
    s->onvifTimeoutSet = true;

    CountingPage page;
    const std::string program = TQ_BENCH_PROGRAM;
    double worst = 0;
    const auto line = [&](const StepRun& step, const Outcome& o) {
        worst = std::max(worst, o.longestMs);
        Print((std::string("longest GUI stall, ") + step.name + ", " + program).c_str(),
              Num("devices", count) + "," + Num("late_ms", lateMs) + "," + Num("longest_stall_ms", o.longestMs) + ","
                  + Num("run_s", o.runS) + "," + Num("ended", o.ended) + "," + Num("succeeded", o.succeeded) + ","
                  + Num("target_ms", 100));
    };

    std::vector<std::unique_ptr<DeviceInfo>> owned = List(sim, ips);
    const StepRun inPlace[] = {
        {"ONVIF refresh", &DeviceInfo::StartOnvifRefresh, 1, true, Status::QuerySucceeded},
        {"ONVIF network change", &DeviceInfo::StartOnvifModifyNetwork, 1, true, Status::Succeeded},
        {"PTZ default", &DeviceInfo::StartPtzDefault, 1, false, Status::Succeeded},
        {"NTP", &DeviceInfo::StartEnableNtp, 1, false, Status::Succeeded},
        {"match query", &DeviceInfo::StartMatchQuery, 1, false, Status::QuerySucceeded},
        {"match check over HTTP (its logout)", &DeviceInfo::StartMatchCheck, 0, false, Status::LoggedIn},
    };
    for (const StepRun& step : inPlace) {
        const bool onvifChange = step.starter == &DeviceInfo::StartOnvifModifyNetwork;
        line(step, Run(step, Raw(owned), page, [&](DeviceInfo* d, OperationInput& in) {
                 if (!onvifChange)
                     return;
                 NetworkParam change; // the address stays, the mask changes
                 change.address.mask = QStringLiteral("255.255.0.0");
                 in.SetNetworkParam(*d, change);
             }));
    }

    // The login page's session, to one device at a time: its native start, asked from the
    // event loop as the login button asks it, until the session is open.
    {
        s->curProtocol = 1;
        const int logins = std::min(count, 5);
        Outcome o;
        ZQDevice session;
        for (int i = 0; i < logins; ++i) {
            const devsim::DeviceSetup device = sim.device(ips[std::size_t(i)]);
            bool asked = false;
            QTimer::singleShot(0, [&] {
                session.Login(QString::fromStdString(device.ip), device.mediaPort, QStringLiteral("admin"),
                              QStringLiteral("Admin123"));
                asked = true;
            });
            double runS = 0;
            o.longestMs = std::max(o.longestMs, bench::LongestEventLoopPass(
                                                    [&] { return asked && !session.LoginRunning(); }, 60000, &runS));
            o.runS += runS;
            ++o.ended;
            o.succeeded += session.state == SessionOpen ? 1 : 0;
            session.Disconnect();
        }
        const StepRun step{"login page, native session start", nullptr, 1, false, SessionOpen};
        worst = std::max(worst, o.longestMs);
        Print((std::string("longest GUI stall, ") + step.name + ", " + program).c_str(),
              Num("devices", logins) + "," + Num("late_ms", lateMs) + "," + Num("longest_stall_ms", o.longestMs) + ","
                  + Num("run_s", o.runS) + "," + Num("ended", o.ended) + "," + Num("succeeded", o.succeeded) + ","
                  + Num("target_ms", 100));
    }

    // The network changes move the devices: over the native call to 127.105.2.x, then (listed
    // there afresh) over the multi-device update to 127.105.3.x.
    for (int round = 0; round < 2; ++round) {
        const StepRun step = round == 0
                                 ? StepRun{"network change, native call", &DeviceInfo::StartModifyNetwork, 1, false,
                                           Status::Succeeded}
                                 : StepRun{"network change, multi-device update", &DeviceInfo::StartModifyNetwork, 0,
                                           false, Status::RunSucceeded};
        const int subnet = 2 + round;
        owned = List(sim, ips);
        const std::vector<DeviceInfo*> devices = Raw(owned);
        std::vector<std::string> moved;
        for (std::size_t i = 0; i < ips.size(); ++i)
            moved.push_back(ips[i].substr(0, ips[i].rfind('.', ips[i].rfind('.') - 1)) + "." + std::to_string(subnet)
                            + ips[i].substr(ips[i].rfind('.')));
        line(step, Run(step, devices, page, [&](DeviceInfo* d, OperationInput& in) {
                 const std::size_t i = std::size_t(std::find(devices.begin(), devices.end(), d) - devices.begin());
                 NetworkParam change;
                 change.address = {QString::fromStdString(moved[i]), 0, 0, QString(), QStringLiteral("255.0.0.0"), 2};
                 in.SetNetworkParam(*d, change);
             }));
        for (const std::string& ip : moved)
            for (int wait = 0; wait < 1000 && !sim.isUp(ip); ++wait)
                QThread::msleep(10);
        ips = moved;
    }
    Print(("longest GUI stall of every step, " + program).c_str(),
          Num("devices", count) + "," + Num("late_ms", lateMs) + "," + Num("longest_stall_ms", worst) + ","
              + Num("target_ms", 100));

    owned.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench::ReleaseLibraries();
    return 0;
}
