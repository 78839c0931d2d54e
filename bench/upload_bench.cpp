// Firmware uploads to simulated devices, each figure against a reference measured in the
// same run:
//   - 30 simultaneous uploads of one 64 MiB pack with the rate cap lifted, through the
//     program's upload thread (the automatic upgrade's file path and the manual upgrade's
//     in-memory pack), against curl's own command-line upload of the same file to the same
//     devices;
//   - the process's resident memory while 1, 10 and 30 uploads run, against the pack size;
//   - uploads with the cap at factor 16 (30, or as many as the machine carries at the cap):
//     each upload's rate against 8 MiB/s.
// Prints one JSON object per figure on standard output.
//   bench_upload [--devices N] [--pack-mib M] [--curl PATH]

#include "device/devicehooks.h"
#include "device/httprequest.h"
#include "device/timing.h"
#include "devsim.h"
#include "simclient.h"
#include "benchsupport.h"
#include "figure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::Num;
using bench::Print;
using bench::Grant;
using bench::ResidentBytes;
using bench::RssSampler;
using bench::Announce;

constexpr qint64 kMiB = 1024 * 1024;

class MemoryPack : public DeviceFirmwarePack {
public:
    explicit MemoryPack(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QByteArray Header() const override { return bytes_.left(1024); }
    QByteArray Content() const override { return bytes_; }

private:
    QByteArray bytes_;
};

// The pages of the manual upgrade hand their pack over like this one.
class PackPage : public DevicePage {
public:
    void OnTaskFinished(DeviceInfo*, const DeviceReport&) override {}
};

QByteArray UploadUrl(const std::string& ip)
{
    return QByteArray("http://") + QByteArray::fromStdString(ip) + ":80/API/Maintenance/SystemUpgrade/Upgrade";
}

struct UploadRun {
    double seconds = 0;             // first start to last end
    std::vector<double> eachSeconds; // per upload
    int ok = 0;
    qint64 peakRss = 0;
};

// The program's upload threads, all started together. file: the automatic upgrade's
// path; otherwise the manual upgrade's in-memory pack.
UploadRun RunOurs(const std::vector<Grant>& grants, const QString& file, std::shared_ptr<const DeviceFirmwarePack> pack,
                  qint64 length, int rateFactor)
{
    UploadRun out;
    RssSampler sampler;
    QObject progressSink; // receives the progress events, as a device does
    std::vector<std::unique_ptr<httpRequest>> threads;
    std::vector<QElapsedTimer> clocks(grants.size());
    std::vector<double> each(grants.size(), 0);
    int finished = 0;
    for (std::size_t i = 0; i < grants.size(); ++i) {
        auto r = std::make_unique<httpRequest>();
        r->SetOwner(&progressSink);
        const auto done = [&, i](bool ok) {
            each[i] = clocks[i].nsecsElapsed() / 1e9;
            out.ok += ok ? 1 : 0;
            ++finished;
        };
        QObject::connect(r.get(), &httpRequest::taskFinished, &progressSink, done);
        QObject::connect(r.get(), &httpRequest::taskAutoFinished, &progressSink, done);
        r->SetClientParams(QByteArray::fromStdString(grants[i].cookie), QByteArray::fromStdString(grants[i].token),
                           QString::fromStdString(grants[i].ip), false, 80);
        if (pack)
            r->SetPack(pack);
        r->SetTask(UploadUrl(grants[i].ip), QByteArray::fromStdString(grants[i].upgradeToken), file, length, rateFactor);
        r->SetAutoUpgrade(!file.isEmpty());
        threads.push_back(std::move(r));
    }
    QElapsedTimer all;
    all.start();
    for (std::size_t i = 0; i < threads.size(); ++i) {
        clocks[i].start();
        threads[i]->start();
    }
    while (finished < int(threads.size()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    out.seconds = all.nsecsElapsed() / 1e9;
    out.eachSeconds = each;
    for (auto& t : threads)
        t->wait();
    threads.clear();
    QCoreApplication::sendPostedEvents(&progressSink);
    out.peakRss = sampler.Stop();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int devices = 30;
    qint64 packMib = 64;
    QString curl = QStringLiteral("curl");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--devices")
            devices = std::atoi(argv[i + 1]);
        else if (a == "--pack-mib")
            packMib = std::atoll(argv[i + 1]);
        else if (a == "--curl")
            curl = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(devices + 16);

    devsim::Options options;
    options.discoveryAddress = "127.87.0.1";
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.rebootMs = 50;
    const std::vector<std::string> ips = sim.addDevices(devices, "127.87.1.1", setup);
    if (int(ips.size()) != devices) {
        std::fprintf(stderr, "bench_upload: only %d devices started\n", int(ips.size()));
        return 1;
    }

    const qint64 length = packMib * kMiB;
    const QString file = dir.filePath(QStringLiteral("pack.bin"));
    std::string head;
    {
        const std::string pack = devsim::MakeFirmwarePack("*", "V2.0.0.1", size_t(length - 1024));
        head = pack.substr(0, 1024);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(pack.data(), qint64(pack.size())) != qint64(pack.size())) {
            std::fprintf(stderr, "bench_upload: cannot write the pack\n");
            return 1;
        }
    }
    const qint64 baseline = ResidentBytes();

    std::vector<Grant> grants;
    auto announce = [&](int n) {
        const std::vector<std::string> some(ips.begin(), ips.begin() + n);
        std::string refusal;
        if (!Announce(sim, some, head, length, &grants, &refusal)) {
            std::fprintf(stderr, "bench_upload: no upgrade token: %s\n", refusal.c_str());
            std::exit(1);
        }
    };

    // Throughput with the cap lifted: ours from the file, curl from the file, ours from memory.
    announce(devices);
    const UploadRun oursFile = RunOurs(grants, file, nullptr, length, 0);
    announce(devices);
    const bench::CurlRun reference = bench::UploadWithCurl(curl, grants, file);
    QByteArray packBytes;
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        packBytes = f.readAll();
    }
    auto pack = std::make_shared<const MemoryPack>(packBytes);
    packBytes.clear();
    announce(devices);
    const UploadRun oursMemory = RunOurs(grants, QString(), pack, length, 0);
    const double total = double(length) * devices / kMiB;
    for (const auto& row : {std::make_pair("file", &oursFile), std::make_pair("memory", &oursMemory)}) {
        Print((std::string("upload throughput, ") + row.first).c_str(),
              Num("ours_mib_s", total / row.second->seconds) + "," + Num("curl_mib_s", total / reference.seconds) + "," +
                  Num("ratio", reference.seconds / row.second->seconds) + ",\"ok\":" + std::to_string(row.second->ok) +
                  ",\"curl_ok\":" + std::to_string(reference.ok) + ",\"uploads\":" + std::to_string(devices));
    }

    // Resident memory while 1, 10 and 30 uploads run, each from memory (one shared pack).
    for (int n : {1, 10, devices}) {
        announce(n);
        const UploadRun r = RunOurs(grants, QString(), pack, length, 0);
        Print("resident memory, pack in memory",
              "\"uploads\":" + std::to_string(n) + "," + Num("peak_mib", double(r.peakRss) / kMiB) + "," +
                  Num("baseline_mib", double(baseline) / kMiB) + "," + Num("pack_mib", double(length) / kMiB) + "," +
                  Num("limit_mib", double(length) / kMiB + 64) + ",\"ok\":" + std::to_string(r.ok));
    }
    pack.reset();
    for (int n : {1, 10, devices}) {
        announce(n);
        const UploadRun r = RunOurs(grants, file, nullptr, length, 0);
        Print("resident memory, pack from file",
              "\"uploads\":" + std::to_string(n) + "," + Num("peak_mib", double(r.peakRss) / kMiB) + "," +
                  Num("baseline_mib", double(baseline) / kMiB) + "," + Num("pack_mib", double(length) / kMiB) + "," +
                  Num("limit_mib", double(length) / kMiB + 64) + ",\"ok\":" + std::to_string(r.ok));
    }

    // The cap at factor 16: every upload against 8 MiB/s. What is measured is the cap, so the
    // run has as many uploads as this machine carries at the cap with room to spare (judged
    // from the uncapped run above), all of them on a machine that carries them: beyond that
    // every upload is slower than the cap because the machine is, whatever the cap does.
    const double cap = 16.0 * double(GetTiming().uploadRateUnitBytes) / kMiB;
    const double machine = total / oursFile.seconds;
    const int cappedUploads = std::max(1, std::min(devices, int(0.75 * machine / cap)));
    announce(cappedUploads);
    const UploadRun capped = RunOurs(grants, file, nullptr, length, 16);
    double slowest = 1e9, fastest = 0;
    for (double s : capped.eachSeconds) {
        const double rate = double(length) / kMiB / s;
        slowest = std::min(slowest, rate);
        fastest = std::max(fastest, rate);
    }
    Print("capped upload rate, factor 16",
          Num("cap_mib_s", cap) + "," + Num("slowest_mib_s", slowest) + "," + Num("fastest_mib_s", fastest) + "," +
              Num("worst_deviation", std::max(cap - slowest, fastest - cap) / cap) + ",\"ok\":" +
              std::to_string(capped.ok) + ",\"uploads\":" + std::to_string(cappedUploads) + "," +
              Num("machine_mib_s", machine));
    return 0;
}
