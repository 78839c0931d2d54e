/*
 * Runs simulated devices for a test and undoes its environment changes at the end. The constructor
 * starts the simulator on the discovery address, which SearchHere publishes in an environment
 * variable as TrustCa does a CA file's path. FreshDevices adds devices on consecutive addresses,
 * and the waits poll the simulator through WaitFor.
 */
#include "simfarm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testenv {

SimFarm::SimFarm(const std::string& discoveryAddress) : discovery_(discoveryAddress)
{
    devsim::Options o;
    o.discoveryAddress = discoveryAddress;
    sim_ = std::make_unique<devsim::Simulator>(o);
    // ctest runs the suites side by side in one network namespace: a suite whose discovery
    // address another one holds would lose its searches and commands to that one's devices,
    // now and then. Each suite keeps loopback networks of its own; this says when one does not.
    if (!sim_->discoveryHeard())
        qFatal("discovery address %s is held by another simulator: give this suite a loopback network of its own",
               discoveryAddress.c_str());
}

SimFarm::~SimFarm()
{
    sim_.reset();
    // Backwards, so a variable set twice ends as it began: unset, then A, then B restores A first
    // and then unsets it.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->was)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void SimFarm::SetEnv(const char* name, const QByteArray& value)
{
    // The flag tells a variable set to an empty value from one not set, which the destructor must
    // remove.
    saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv(name, value);
}

SimFarm& SimFarm::SearchHere()
{
    SetEnv("TQSDK_DISCOVERY_ADDR", QByteArray::fromStdString(discovery_));
    return *this;
}

std::string SimFarm::WriteCa(const std::string& path)
{
    std::string file = path;
    if (file.empty()) {
        if (!dir_)
            dir_ = std::make_unique<QTemporaryDir>();
        file = dir_->filePath(QStringLiteral("ca.pem")).toStdString();
    }
    return sim_->writeCa(file) ? file : std::string();
}

SimFarm& SimFarm::TrustCa(const std::string& path)
{
    SetEnv("TQSDK_CA_FILE", QByteArray::fromStdString(path));
    return *this;
}

std::string SimFarm::Add(const devsim::DeviceSetup& setup) { return sim_->addDevice(setup); }

std::vector<std::string> SimFarm::AddMany(int n, const std::string& baseIp, const devsim::DeviceSetup& templ)
{
    // Counts the devices already there, the new ones and 16 spare: 100 present and 50 more ask for
    // 166.
    devsim::RaiseFileLimit(int(sim_->devices().size()) + n + 16);
    return sim_->addDevices(n, baseIp, templ);
}

bool SimFarm::WaitUp(const std::string& ip, int ms)
{
    return WaitFor([&] { return sim_->isUp(ip); }, ms);
}

bool SimFarm::WentDown(const std::string& ip, int since, int ms)
{
    // Take since from Downs before the action: from 2, a count of 3 ends the wait even if the
    // device is already back up.
    return WaitFor([&] { return sim_->downCount(ip) > since; }, ms);
}

int SimFarm::Downs(const std::string& ip) const { return sim_->downCount(ip); }

int SimFarm::LogCount(const std::string& ip, const std::string& path) const
{
    int n = 0;
    for (const devsim::LogEntry& e : sim_->log(ip))
        n += e.path == path ? 1 : 0;
    return n;
}

FreshDevices::FreshDevices(SimFarm& farm, std::string subnet, Tweak base, int first)
    : farm_(farm), subnet_(std::move(subnet)), base_(std::move(base)), next_(first)
{
}

std::string FreshDevices::Add(const Tweak& tweak)
{
    devsim::DeviceSetup setup;
    setup.ip = subnet_ + std::to_string(next_++);
    // The base runs before the tweak, so a single device can override it, address included.
    if (base_)
        base_(setup);
    if (tweak)
        tweak(setup);
    return farm_.Add(setup);
}

std::string FreshDevices::AddUp(const Tweak& tweak, int ms)
{
    const std::string ip = Add(tweak);
    if (!ip.empty())
        farm_.WaitUp(ip, ms);
    return ip;
}

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        // Checked after the condition, so even a wait of 0 ms tests it once.
        if (t.elapsed() > ms)
            return false;
        // Only on the application's thread are events run here, so conditions that depend on them
        // can come true; other threads just sleep between checks.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace testenv
