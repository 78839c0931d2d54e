// The manual upgrade page's verified run against simulated devices over the HTTP interface: a
// 64 MiB pack to as many devices as this machine carries uploads at the rate cap, all of them
// uploading at once (at most the program's 30). The figure is the time from the click to the
// page being back (every device uploaded, rebooted, found again with the new version and its
// record saved), against the same devices' floor: curl's own uploads of the pack to them, all
// at once, each at the rate cap the program's firmware uploads keep (8 MiB/s), plus the
// devices' reboot time (set equal to the verifier's hold, which a device waits before it is
// searched for) plus one search window. What is measured is the program, not the machine: the
// simulator serves every upload on one thread, and past what the machine moves the uploads are
// slower than the cap whatever the program does, so the load is sized from curl's uncapped
// uploads to the devices (as the capped-rate benchmark of bench_upload sizes its own). The run
// is made three times, each printed, then the spread of the ratio and of the time over the
// floor. Then, for each run, where its time went: the uploads' ends, the last device back, the
// holds' ends, the search passes, the decision, the records saved. Verification seconds are
// scaled down so that the hold is a few seconds. Also the peak resident memory over the first
// run, against the pack + 64 MiB.
//   bench_upgrade [--devices N (at most; 30)] [--pack-mib M] [--runs R] [--curl PATH]

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/httprequest.h"
#include "device/timing.h"
#include "upgrade/upgradeframe.h"
#include "upgrade/upgraderun.h"
#include "upgrade/upgradescheduler.h"
#include "upgrade/upgraderesultchecker.h"
#include "widgets/toolbarframe.h"
#include "table/checkboxtablemodel.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "benchsupport.h"
#include "devsim.h"
#include "figure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Num;
using bench::Print;

constexpr qint64 kMiB = 1024 * 1024;
// One verification second: the hold of 115 s is then 5.75 s.
constexpr int kSecondMs = 50;
constexpr char kOldVersion[] = "V1.0.0.1";
constexpr char kNewVersion[] = "V2.3.0.9";
// Uploads at a time under the HTTP interface, in both programs.
constexpr int kUploadsAtOnce = 30;

// Where the run's time goes, as the program shows it: the uploads' ends, the holds' ends,
// each search pass (asked for, findings matched: the pause to the next begins), the
// decision on the last record (the findings that ended the run arrive) and the records
// saved (the verifier finished).
class Phases : public QObject {
public:
    Phases(const QElapsedTimer& clock, UpgradeResultChecker* verifier, const QList<DeviceInfo*>& devices)
        : clock_(clock), verifier_(verifier)
    {
        for (DeviceInfo* d : devices) {
            connect(d, &DeviceInfo::uploadFinished, this, [this] {
                const double now = Now();
                firstUploadEnd_ = firstUploadEnd_ < 0 ? now : firstUploadEnd_;
                lastUploadEnd_ = now;
            }, Qt::DirectConnection);
            connect(d, &DeviceInfo::upgradeFinished, this, [this] { lastHoldEnd_ = Now(); }, Qt::DirectConnection);
        }
        connect(verifier, &UpgradeResultChecker::searchStarted, this, [this] {
            passStarts_.push_back(Now());
            passOpen_ = true;
        }, Qt::DirectConnection);
        connect(verifier, &UpgradeResultChecker::finished, this, [this] {
            saved_ = Now();
            decision_ = lastCall_;
            if (passOpen_)
                passEnds_.push_back(decision_);
            passOpen_ = false;
        }, Qt::DirectConnection);
        // A pass's findings reach the verifier as a queued call; the one that ends the run
        // carries the decision on its last record and the last save.
        verifier->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MetaCall)
            lastCall_ = Now();
        return false;
    }

    // A pass's findings are matched once the pause to the next pass runs.
    void Poll()
    {
        if (passOpen_ && verifier_->IsSearching()) {
            passEnds_.push_back(Now());
            passOpen_ = false;
        }
    }

    std::string Fields(double lastDeviceBack, double back) const
    {
        double passSum = 0;
        const std::size_t passes = std::min(passStarts_.size(), passEnds_.size());
        for (std::size_t i = 0; i < passes; ++i)
            passSum += passEnds_[i] - passStarts_[i];
        return Num("first_upload_end_s", firstUploadEnd_) + "," + Num("last_upload_end_s", lastUploadEnd_) + "," +
               Num("last_device_back_s", lastDeviceBack) + "," + Num("last_hold_end_s", lastHoldEnd_) + "," +
               Num("passes", double(passes)) + "," + Num("pass_mean_s", passes ? passSum / passes : 0) + "," +
               Num("first_pass_start_s", passStarts_.empty() ? 0 : passStarts_.front()) + "," +
               Num("last_pass_start_s", passStarts_.empty() ? 0 : passStarts_.back()) + "," +
               Num("decision_s", decision_) + "," + Num("saved_s", saved_) + "," + Num("back_s", back);
    }

private:
    double Now() const { return clock_.nsecsElapsed() / 1e9; }

    const QElapsedTimer& clock_;
    UpgradeResultChecker* verifier_;
    bool passOpen_ = false;
    double lastCall_ = 0;
    double firstUploadEnd_ = -1;
    double lastUploadEnd_ = 0;
    double lastHoldEnd_ = 0;
    std::vector<double> passStarts_;
    std::vector<double> passEnds_;
    double decision_ = 0;
    double saved_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int maxDevices = kUploadsAtOnce;
    qint64 packMib = 64;
    int runs = 3;
    QString curl = QStringLiteral("curl");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--devices")
            maxDevices = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--pack-mib")
            packMib = std::atoll(argv[i + 1]);
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--curl")
            curl = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(maxDevices * 2 + 64);
    const Timing timing = bench::UseScaledUpgradeTiming(kSecondMs);

    devsim::Options options;
    options.discoveryAddress = "127.95.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.95.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.software = kOldVersion;
    setup.rebootMs = timing.upgradeHoldSecs * kSecondMs;
    const std::vector<std::string> farm = sim.addDevices(maxDevices, "127.95.1.1", setup);
    if (int(farm.size()) != maxDevices) {
        std::fprintf(stderr, "bench_upgrade: only %d devices started\n", int(farm.size()));
        return 1;
    }

    const qint64 length = packMib * kMiB;
    const QString file = dir.filePath(QStringLiteral("pack.sw"));
    std::string head;
    {
        const std::string pack = devsim::MakeFirmwarePack("*", kNewVersion, size_t(length - 1024));
        head = pack.substr(0, 1024);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(pack.data(), qint64(pack.size())) != qint64(pack.size())) {
            std::fprintf(stderr, "bench_upgrade: cannot write the pack\n");
            return 1;
        }
    }

    // The reference uploads first, all at once; the devices then take the new version, so they
    // are set back. Uncapped to the whole farm, they show what the machine moves; the floor's
    // uploads send at the rate cap every firmware upload of the program keeps.
    const auto curlUploads = [&](const std::vector<std::string>& ips, qint64 rateBytes, bench::CurlRun* run) {
        std::vector<bench::Grant> grants;
        std::string refusal;
        if (!bench::Announce(sim, ips, head, length, &grants, &refusal)) {
            std::fprintf(stderr, "bench_upgrade: no upgrade token: %s\n", refusal.c_str());
            return false;
        }
        *run = bench::UploadWithCurl(curl, grants, file, int(ips.size()), rateBytes);
        bench::WaitUp(sim, ips);
        for (const std::string& ip : ips)
            sim.update(ip, [](devsim::DeviceSetup& s) { s.software = kOldVersion; });
        return true;
    };
    const qint64 rateCap = qint64(kUpgradeUploadRateFactor) * timing.uploadRateUnitBytes;
    bench::CurlRun uncapped;
    if (!curlUploads(farm, 0, &uncapped))
        return 1;
    // As many devices as the machine carries at the cap with room to spare.
    const double machine = double(farm.size()) * double(length) / kMiB / uncapped.seconds;
    const int devices = std::max(1, std::min(maxDevices, int(0.75 * machine / (double(rateCap) / kMiB))));
    const std::vector<std::string> ips(farm.begin(), farm.begin() + devices);
    bench::CurlRun reference;
    if (!curlUploads(ips, rateCap, &reference))
        return 1;
    const double searchWindow = SearchWorker::PassWaitMs() / 1000.0;
    const double floor = reference.seconds + setup.rebootMs / 1000.0 + searchWindow;

    InitDeviceLibraries();
    bench::UseHttpAccount();
    const QList<DeviceInfo*> list = bench::ListFarm(sim, ips);
    // One page for every run: its tool bar going away would end the program's searches.
    bench::UpgradePage upgrade(file);
    UpgradeFrame* page = upgrade.page.get();
    const std::string program = TQ_BENCH_PROGRAM;
    const qint64 baseline = bench::ResidentBytes();
    qint64 peak = 0;
    std::vector<double> ratios, gaps;
    for (int run = 1; run <= runs; ++run) {
        if (run > 1) {
            // The devices as the search lists them before an upgrade, all checked again.
            bench::WaitUp(sim, ips);
            for (const std::string& ip : ips)
                sim.update(ip, [](devsim::DeviceSetup& s) { s.software = kOldVersion; });
            for (DeviceInfo* d : list) {
                std::memset(d->searchInfo.software, 0, sizeof d->searchInfo.software);
                std::memcpy(d->searchInfo.software, kOldVersion, sizeof kOldVersion);
            }
            page->RefreshDeviceList();
            page->Model()->SetAllCheckState(Qt::Checked);
        }
        bench::RssSampler sampler;
        QElapsedTimer t;
        Phases phases(t, page->Run().Verifier().get(), list);
        std::vector<int> downsBefore;
        for (const std::string& ip : ips)
            downsBefore.push_back(sim.downCount(ip));
        double lastBackS = 0;
        int devicesBack = 0;
        t.start();
        page->Form().m_pBtnUpgrade->click();
        while (!upgrade.Back() && t.elapsed() < 1800000) {
            app.processEvents(QEventLoop::AllEvents, 5);
            phases.Poll();
            // When the last device is up again after its upgrade's reboot.
            for (std::size_t i = 0; devicesBack < devices && i < ips.size(); ++i) {
                if (downsBefore[i] >= 0 && sim.downCount(ips[i]) > downsBefore[i] && sim.isUp(ips[i])) {
                    downsBefore[i] = -1;
                    ++devicesBack;
                    lastBackS = t.nsecsElapsed() / 1e9;
                }
            }
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        const qint64 runPeak = sampler.Stop();
        // The memory figure is the first run's: a later click reads the pack again while the
        // page still holds the one of the run before.
        if (run == 1)
            peak = runPeak;
        int upgraded = 0;
        for (const DeviceInfo* d : list)
            upgraded += std::strcmp(d->searchInfo.software, kNewVersion) == 0 ? 1 : 0;
        ratios.push_back(seconds / floor);
        gaps.push_back(seconds - floor);
        Print(("verified manual upgrade, HTTP interface, " + program).c_str(),
              Num("run", run) + "," + Num("uploads_at_once", std::min(devices, page->Run().Scheduler()->UploadLimit())) +
                  "," + Num("devices", devices) + "," + Num("machine_mib_s", machine) + "," +
                  Num("pack_mib", double(packMib)) + "," + Num("run_s", seconds) + "," + Num("floor_s", floor) + "," +
                  Num("curl_upload_s", reference.seconds) + "," + Num("cap_mib_s", double(rateCap) / kMiB) + "," +
                  Num("curl_uncapped_s", uncapped.seconds) + "," + Num("curl_uncapped_devices", double(farm.size())) +
                  "," + Num("reboot_s", setup.rebootMs / 1000.0) + "," + Num("search_window_s", searchWindow) + "," +
                  Num("ratio", seconds / floor) + "," + Num("gap_s", seconds - floor) + "," + Num("upgraded", upgraded) +
                  "," + Num("curl_ok", reference.ok) + "," + Num("peak_mib", double(runPeak) / kMiB));
        Print(("verified manual upgrade, phases, " + program).c_str(), Num("run", run) + "," + phases.Fields(lastBackS, seconds));
    }
    Print(("verified manual upgrade, spread, " + program).c_str(),
          Num("runs", double(runs)) + "," + Num("devices", devices) + "," +
              Num("ratio_min", *std::min_element(ratios.begin(), ratios.end())) + "," +
              Num("ratio_max", *std::max_element(ratios.begin(), ratios.end())) + "," +
              Num("gap_min_s", *std::min_element(gaps.begin(), gaps.end())) + "," +
              Num("gap_max_s", *std::max_element(gaps.begin(), gaps.end())) + "," + Num("floor_s", floor));
    Print(("verified manual upgrade, resident memory, " + program).c_str(),
          Num("peak_mib", double(peak) / kMiB) + "," + Num("baseline_mib", double(baseline) / kMiB) + "," +
              Num("growth_mib", double(peak - baseline) / kMiB) + "," + Num("limit_mib", double(length) / kMiB + 64));

    bench::WaitUp(sim, ips);
    upgrade.Close();
    bench::EndPages();
    return 0;
}
