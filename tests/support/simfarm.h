#pragma once
// Simulated devices for one suite, started in-process on the suite's own loopback range so that
// suites run in parallel: the simulator, the discovery address the libraries search, the test
// CA, fresh devices per case, and waits on what a device does. The suite's range is its row
// of tests/support/suitenets.h.
//
//   const std::string net = testnet::Net("tst_mine", TQ_TEST_VARIANT, "");  // "127.<n>."
//   testenv::SimFarm farm(net + "0.1");         // discovery address of the suite's range
//   farm.SearchHere();                           // TQSDK_DISCOVERY_ADDR, restored at the end
//   const std::string ca = farm.WriteCa();       // the test CA in a private file
//   farm.TrustCa(ca);                            // TQSDK_CA_FILE, restored at the end
//   auto ips = farm.AddMany(300, net + "1.1");  // raises the open-file limit first
//   farm->addFault(ips[0], {devsim::Fault::Http500, "/API/Maintenance/Reset/Set", 1});
//   QVERIFY(farm.WaitUp(ips[0], 5000));
//
// Faults are set on the simulator itself (farm->addFault, farm->clearFaults): the kinds and
// paths are listed in devsim.h.
#include <QByteArray>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim.h"

namespace testenv {

class SimFarm {
public:
    explicit SimFarm(const std::string& discoveryAddress);
    ~SimFarm();
    SimFarm(const SimFarm&) = delete;
    SimFarm& operator=(const SimFarm&) = delete;

    devsim::Simulator& sim() { return *sim_; }
    devsim::Simulator* operator->() { return sim_.get(); }
    const std::string& discovery() const { return discovery_; }

    // The libraries' searches and commands go to this farm (TQSDK_DISCOVERY_ADDR) until it ends.
    SimFarm& SearchHere();
    // Writes the test CA to `path` (a file of a private folder when empty); returns the path.
    std::string WriteCa(const std::string& path = std::string());
    // The libraries trust the CA file at `path` (TQSDK_CA_FILE) until the farm ends.
    SimFarm& TrustCa(const std::string& path);

    // Starts a device; its address, empty when it did not start.
    std::string Add(const devsim::DeviceSetup& setup);
    // n generated devices from baseIp on (devsim::Simulator::addDevices), the open-file limit
    // raised for them first.
    std::vector<std::string> AddMany(int n, const std::string& baseIp,
                                     const devsim::DeviceSetup& templ = devsim::DeviceSetup());

    // Polls until the device is up, handling Qt events meanwhile; false on time-out.
    bool WaitUp(const std::string& ip, int ms);
    // Polls until the device has gone down more than `since` times (Downs before the action):
    // a restart counts even when the device is back before the poll looks.
    bool WentDown(const std::string& ip, int since, int ms);
    int Downs(const std::string& ip) const;
    // How many requests of this path (as logged) the device was sent.
    int LogCount(const std::string& ip, const std::string& path) const;

private:
    void SetEnv(const char* name, const QByteArray& value);

    std::string discovery_;
    std::unique_ptr<devsim::Simulator> sim_;
    std::unique_ptr<QTemporaryDir> dir_;
    struct SavedEnv {
        QByteArray name, value;
        bool was = false;
    };
    std::vector<SavedEnv> saved_;
};

// Devices that each case takes fresh: <subnet><first>, <subnet><first + 1>, ... each made from
// a plain setup on its own address, then the suite's `base`, then the case's tweak.
class FreshDevices {
public:
    using Tweak = std::function<void(devsim::DeviceSetup&)>;
    FreshDevices(SimFarm& farm, std::string subnet, Tweak base = nullptr, int first = 1);
    // Its address, empty when it did not start.
    std::string Add(const Tweak& tweak = nullptr);
    // The same, once the device serves (`ms` at most), handling Qt events meanwhile.
    std::string AddUp(const Tweak& tweak = nullptr, int ms = 10000);

private:
    SimFarm& farm_;
    std::string subnet_;
    Tweak base_;
    int next_ = 1;
};

// Polls a condition, handling Qt events meanwhile; false on time-out.
bool WaitFor(const std::function<bool()>& condition, int ms);

} // namespace testenv
