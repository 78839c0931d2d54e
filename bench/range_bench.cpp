// The IP-range search page over a range of 1,024 loopback addresses holding 100 simulated
// devices: time from the search button to the published table, against one per-address wait
// (the library's range search of a single silent address, start to end mark, measured in the
// same run). The addresses are probed concurrently, so the whole range should take little
// more than one address. Once over the wrapper's JSON search and once over the
// point-to-point search. One JSON line per figure.
#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "search/extranetsearchframe.h"
#include "search/rangesearch.h"
#include "table/checkboxtablemodel.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "benchsupport.h"
#include "devsim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kRange = 1024;
constexpr int kDevices = 100;

std::string At(int offset) { return "127.78." + std::to_string(4 + offset / 256) + "." + std::to_string(offset % 256); }

std::atomic<bool> g_ended{false};
std::int32_t OnRecord(const SearchDevRsp* r, void*)
{
    if (!r)
        g_ended.store(true);
    return 1;
}
void OnText(const char* t, void*)
{
    if (!t)
        g_ended.store(true);
}

// One per-address wait: the library's range search of one address where no device answers.
double OneAddressSeconds(bool json, const std::string& silent)
{
    g_ended = false;
    QElapsedTimer t;
    t.start();
    if (json) {
        const std::string request = "{\"oem type\":\"default\",\"start ip\":\"" + silent + "\",\"stop ip\":\"" + silent + "\"}";
        tq_search_device(request.c_str(), &OnText, nullptr);
    } else {
        TQPointToPointSearchRequest r{};
        r.onRecord = &OnRecord;
        r.kind = kRangeSearchKind;
        std::snprintf(r.startIp, sizeof r.startIp, "%s", silent.c_str());
        std::snprintf(r.stopIp, sizeof r.stopIp, "%s", silent.c_str());
        TQNetSearchDevPoint2Point(&r);
    }
    while (!g_ended.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return t.nsecsElapsed() / 1e9;
}

std::string Num(const char* key, double v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "\"%s\":%.4f", key, v);
    return buf;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(kDevices + 32);
    devsim::Options options;
    options.discoveryAddress = "127.78.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.78.0.1");
    devsim::Simulator sim(options);
    // Every tenth address or so: 100 devices spread over the whole range.
    for (int i = 0; i < kDevices; ++i) {
        devsim::DeviceSetup setup;
        setup.ip = At(i * kRange / kDevices + 3);
        setup.probeOnPort80 = false;
        setup.onvif = false;
        sim.addDevice(setup);
    }
    TQNetInit();
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 0;

    auto page = std::make_unique<ExtranetsearchFrame>(DescribePage(PageExtranetSearch), CurrentBrand(), nullptr);
    page->resize(1200, 800);
    page->show();
    page->Form().m_pEditStaIP->setText(QString::fromStdString(At(0)));
    page->Form().m_pEditEndIP->setText(QString::fromStdString(At(kRange - 1)));

    for (int protocol : {1, 0}) {
        const bool json = protocol == 0;
        const double wait = OneAddressSeconds(json, At(0));
        QThread::msleep(200);
        s->curProtocol = protocol;
        bool published = false;
        const auto c = QObject::connect(page->Engine(), &RangeSearch::published, [&] { published = true; });
        QElapsedTimer t;
        t.start();
        page->Form().m_pBtnQuery->click();
        while (!published && t.elapsed() < 30000)
            app.processEvents(QEventLoop::AllEvents, 5);
        const double ours = t.nsecsElapsed() / 1e9;
        QObject::disconnect(c);
        const int listed = page->Model()->rowCount();
        std::printf("{\"figure\":\"range search to table, %s\",%s,%s,%s,%s}\n",
                    json ? "JSON search" : "point-to-point search", Num("ours_s", ours).c_str(),
                    Num("one_address_s", wait).c_str(), Num("ratio", ours / wait).c_str(),
                    Num("listed", listed).c_str());
        std::fflush(stdout);
        QThread::msleep(200);
    }
    page.reset();
    DeviceInfoMng::GetInstance()->ReplaceExtranetDevices({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench::ReleaseLibraries();
    return 0;
}
