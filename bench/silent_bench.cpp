// The GUI thread while devices stay silent: 5 simulated devices that log in and then never
// answer the configuration export (HTTP interface), and 5 that log in and never answer the
// identity write (native protocol). Each run starts the operation on its 5 devices as the
// pages do (one task per device on the worker pool) and turns the event loop until every
// device has its outcome; the figure is the longest single pass of the event loop during
// the run (the longest time the window could not repaint or take input), against the time
// a silent device keeps its request. One JSON line per run.
// The second program adds a run of its manual upgrade, whose requests go through its
// asynchronous client on the GUI thread's event loop, against hostile devices beside
// healthy ones: key material of just under 4 MiB, a body dripped a byte at a time, headers
// without end, and a PBKDF2 iteration count of 1,000,000 (the most a device may ask).
//   bench_silent [--wait-ms N]     (how long a request waits for a silent device; 8000)

#include "core/appsetting.h"
#include "core/program.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "upgrade/upgraderunvariant.h"
#include "upgrade/upgradescheduler.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "benchsupport.h"
#include "devsim.h"
#include "figure.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Num;
using bench::Print;

// Answers the export's save dialog (never reached: the devices stay silent).
class SavePage : public DevicePage {
public:
    void OnTaskFinished(DeviceInfo*, const DeviceReport&) override {}
    QString ChooseExportFile(DeviceInfo*, const QString&) override { return QString(); }
};

// A pack as the upgrade page hands it over.
class BenchPack : public DeviceFirmwarePack {
public:
    explicit BenchPack(QByteArray content) : content_(std::move(content)) {}
    QByteArray Header() const override { return content_.left(1024); }
    QByteArray Content() const override { return content_; }

private:
    QByteArray content_;
};

bool IsSecondProgram() { return std::strcmp(TQ_BENCH_PROGRAM, "quillet") == 0; }

struct Stall {
    double longestMs = 0;
    double runS = 0;
    int failed = 0; // devices whose row shows the failure
};

Stall Run(QApplication& app, const std::vector<DeviceInfo*>& devices, void (*starter)(DeviceInfo*), int failure)
{
    for (DeviceInfo* d : devices)
        WorkThreadPool::GetInstance()->AddTask(starter, d, 0);
    Stall s;
    QElapsedTimer run;
    run.start();
    const auto done = [&] {
        if (WorkThreadPool::GetInstance()->QueuedCount() != 0)
            return false;
        for (const DeviceInfo* d : devices)
            if (d->busy.load() || d->sessionPending.load() || d->HasOpenHandles() || d->GetStatus() != failure)
                return false;
        return true;
    };
    while (!done() && run.elapsed() < 300000) {
        QElapsedTimer pass;
        pass.start();
        app.processEvents(QEventLoop::AllEvents);
        s.longestMs = std::max(s.longestMs, pass.nsecsElapsed() / 1e6);
        QThread::msleep(1);
    }
    s.runS = run.nsecsElapsed() / 1e9;
    for (const DeviceInfo* d : devices)
        s.failed += d->GetStatus() == failure ? 1 : 0;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int waitMs = 8000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--wait-ms") == 0)
            waitMs = std::atoi(argv[++i]);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    qputenv("TQSDK_NATIVE_TIMEOUT_MS", QByteArray::number(waitMs));
    Timing timing;
    timing.httpTransferTimeoutMs = waitMs;
    timing.asyncHttpTimeoutMs = waitMs;
    SetTimingForTesting(timing);
    devsim::RaiseFileLimit(128);
    devsim::Options options;
    options.discoveryAddress = "127.97.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.97.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.probeOnPort80 = false;
    // The second program's upgrade run: 2 devices of each hostile kind, then 2 healthy ones.
    const int upgraders = IsSecondProgram() ? 10 : 0;
    const std::vector<std::string> ips = sim.addDevices(10 + upgraders, "127.97.1.1", setup);
    if (int(ips.size()) != 10 + upgraders) {
        std::fprintf(stderr, "bench_silent: only %d devices started\n", int(ips.size()));
        return 1;
    }
    bench::WaitUp(sim, ips);
    // Logged in, then silent: the export's requests and the logout over HTTP, the identity
    // write over the native protocol.
    for (int i = 0; i < 5; ++i) {
        sim.addFault(ips[std::size_t(i)], {devsim::Fault::Timeout, "/API/Maintenance/"});
        sim.addFault(ips[std::size_t(i)], {devsim::Fault::Timeout, "/API/Web/Logout"});
        sim.addFault(ips[std::size_t(i + 5)], {devsim::Fault::Timeout, "native/setex"});
    }
    const char* keys = "/API/Maintenance/TransKey/Get";
    for (int i = 0; i < upgraders; ++i) {
        const std::string& ip = ips[std::size_t(10 + i)];
        switch (i / 2) {
        case 0: sim.addFault(ip, {devsim::Fault::LargeReply, keys}); break;
        case 1: sim.addFault(ip, {devsim::Fault::Drip, keys, -1, 200}); break;
        case 2: sim.addFault(ip, {devsim::Fault::EndlessHeaders, keys}); break;
        case 3: sim.update(ip, [](devsim::DeviceSetup& d) { d.pbkdf2Iterations = 1000000; }); break;
        default: break;
        }
        // Every token is refused: the runs end there, without uploads.
        sim.addFault(ip, {devsim::Fault::Http500, "/API/Maintenance/SystemUpgrade/Token"});
    }
    InitDeviceLibraries();
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;

    SavePage page;
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    std::vector<DeviceInfo*> exports, identities;
    for (int i = 0; i < 10; ++i) {
        owned.emplace_back(testenv::FromSim(sim.device(ips[std::size_t(i)])));
        DeviceInfo* d = owned.back().get();
        d->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")},
                        NewPasswordParam{QStringLiteral("Admin123")});
        d->ReportTo(&page);
        (i < 5 ? exports : identities).push_back(d);
        if (i >= 5) {
            TQIdentityBlock block{};
            block.size = sizeof block;
            block.mask = 0x20;
            std::strcpy(block.deviceName, "Silent");
            d->SetConfigBlock(&block);
        }
    }

    // The second program's manual upgrade, paced as its page sets it up.
    std::unique_ptr<UpgradeScheduler> scheduler = ProgramPart<UpgradeRunVariant>()->MakeUpgradeScheduler();
    scheduler->PageBuilt(0);
    const QString packPath = QDir(dir.path()).filePath(QStringLiteral("cam_v2.sw"));
    const auto pack = std::make_shared<BenchPack>(QByteArray(64 * 1024, 'p'));
    std::vector<DeviceInfo*> upgrades;
    for (int i = 0; i < upgraders; ++i) {
        owned.emplace_back(testenv::FromSim(sim.device(ips[std::size_t(10 + i)])));
        DeviceInfo* d = owned.back().get();
        d->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")});
        d->upgradeUpload = UpgradeUpload{packPath, pack, nullptr, nullptr};
        d->ReportTo(&page);
        upgrades.push_back(d);
    }

    s->curProtocol = 0; // the configuration over the HTTP interface
    const Stall exportRun = Run(app, exports, &DeviceInfo::StartExportConfig, Status::ExportFailed);
    Stall upgradeRun;
    if (!upgrades.empty())
        upgradeRun = Run(app, upgrades, &DeviceInfo::StartUpgrade, Status::UploadFailed);
    s->curProtocol = 1; // the identity write over the native protocol
    const Stall identityRun = Run(app, identities, &DeviceInfo::StartSetDeviceParams, Status::Failed);

    const std::string program = TQ_BENCH_PROGRAM;
    const auto line = [&](const std::string& figure, const Stall& st, int devices) {
        Print((figure + ", " + program).c_str(), Num("devices", devices) + "," + Num("longest_stall_ms", st.longestMs) + ","
                          + Num("silent_wait_ms", waitMs) + "," + Num("run_s", st.runS) + "," + Num("failed", st.failed)
                          + "," + Num("target_ms", 100));
    };
    line("longest GUI stall, configuration export of 5 silent devices", exportRun, 5);
    line("longest GUI stall, identity write to 5 silent devices", identityRun, 5);
    if (!upgrades.empty())
        line("longest GUI stall, second program's manual upgrade of 8 hostile devices (4 MiB key material, "
             "dripped body, endless headers, 1,000,000 iterations) and 2 healthy ones",
             upgradeRun, upgraders);

    owned.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench::ReleaseLibraries();
    return 0;
}
