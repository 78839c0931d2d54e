#pragma once

// What several benchmarks share: simulated devices as a search lists them (listeddevice.h, the
// suites' own conversion), the manual upgrade page set up for a run over them, the process's
// resident memory, the longest stall of the GUI thread, and curl's own uploads of a pack to
// simulated devices (the reference the upload figures are measured against).

#include "device/deviceinfo.h"
#include "device/timing.h"
#include "devsim.h"
#include "listeddevice.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ToolBarFrame;
class UpgradeFrame;

namespace bench {

// The integer after `name` among the arguments (e.g. "--devices 200"), else fallback.
int IntArg(int argc, char** argv, const char* name, int fallback);

// Stops the device libraries' threads before the process ends.
void ReleaseLibraries();

// The settings of a run over the HTTP interface with the simulator's account (admin,
// Admin123), company 1.
void UseHttpAccount();

// The devices as a search lists them, made the LAN list the pages show.
QList<DeviceInfo*> ListFarm(const devsim::Simulator& sim, const std::vector<std::string>& ips);

// The manual upgrade page over the LAN list as a user leaves it before the run: on its tool
// bar, every device checked, the pack at `packPath` chosen.
struct UpgradePage {
    explicit UpgradePage(const QString& packPath);
    ~UpgradePage();
    // The run is over: the upgrade button and the tool bar are back.
    bool Back() const;
    // The page, then its tool bar.
    void Close();

    std::unique_ptr<ToolBarFrame> toolBar;
    std::unique_ptr<UpgradeFrame> page;
};

// The verified upgrade's timing scaled down to a second of `secondMs`, with short drains and
// search grace, in force for the program's runs; returned for what the figures derive from it.
Timing UseScaledUpgradeTiming(int secondMs);

// The end of a benchmark with pages: the LAN list emptied, the deleted objects gone and the
// device libraries stopped.
void EndPages();

// Blocks until every one of the devices answers again.
void WaitUp(const devsim::Simulator& sim, const std::vector<std::string>& ips);

qint64 ResidentBytes();

// Turns the event loop pass by pass until done() holds or limitMs have passed. Returns the
// longest single pass in milliseconds: the longest time the window could not repaint or take
// input. *runS (may be null) gets the seconds the whole took.
double LongestEventLoopPass(const std::function<bool()>& done, int limitMs, double* runS = nullptr);

// Samples the resident memory while a phase runs; keeps the peak.
class RssSampler {
public:
    RssSampler();
    ~RssSampler();
    qint64 Stop();

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> peak_{0};
    std::thread thread_;
};

// A device's session and upgrade token, granted for one pack.
struct Grant {
    std::string ip, cookie, token, upgradeToken;
};

// A fresh session and upgrade token on every device (user admin, password "Admin123"), for
// a pack of this 1024-byte head and size. False at the first device that refuses, with
// refusal saying which device, at which step, and what it replied.
bool Announce(devsim::Simulator& sim, const std::vector<std::string>& ips, const std::string& head, qint64 size,
              std::vector<Grant>* grants, std::string* refusal);

struct CurlRun {
    double seconds = 0; // first start to last end
    int ok = 0;
};

// curl's command-line upload of the file to every granted device, at most `concurrency`
// at once (all at once when 0), each sending at most `rateBytes` per second (no cap when 0).
CurlRun UploadWithCurl(const QString& curl, const std::vector<Grant>& grants, const QString& file,
                       int concurrency = 0, qint64 rateBytes = 0);

} // namespace bench
