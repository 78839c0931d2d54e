// The LAN search page against 5,000 simulated devices on loopback (bench_search --devices N):
//   - time from the start of a search to the published table, against the search window
//     of the library's own search measured alone in the same run (the protocol's time);
//   - the GUI thread's busy time handling the publishing (with the page's first paint of
//     the new rows), and its whole busy time from the start to the published table, each
//     as a fraction of that window;
//   - heap memory per listed device (device object, lists and table rows), measured by
//     freeing the listed devices again.
// One JSON line per figure.
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "benchsupport.h"
#include "reloadcounter.h"
#include "devsim.h"
#include "figure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using bench::Num;
using bench::Print;

int g_devices = 5000;

// The GUI thread's time inside the search's publishing event (the engine publishes, the page
// shows the list and the pages reload), and inside every event it handles (outermost calls
// only), for its whole time busy while a search runs.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool publishing = event->type() == QEvent::Type(EventDeviceListChanged);
        const bool outermost = depth_ == 0;
        QElapsedTimer t;
        t.start();
        ++depth_;
        const bool r = QApplication::notify(receiver, event);
        // The table's first paint of the new rows counts as part of the publishing.
        if (publishing && page)
            page->repaint();
        --depth_;
        const qint64 ns = t.nsecsElapsed();
        if (publishing)
            publishNs += ns;
        if (outermost)
            busyNs += ns;
        return r;
    }
    qint64 publishNs = 0;
    qint64 busyNs = 0;
    QWidget* page = nullptr;

private:
    int depth_ = 0;
};

// The library's own search alone: start to end mark.
std::atomic<bool> g_ended{false};
std::atomic<int> g_found{0};
std::int32_t OnRecord(const SearchDevRsp* r, void*)
{
    if (r)
        g_found.fetch_add(1);
    else
        g_ended.store(true);
    return 1;
}
void OnText(const char* t, void*)
{
    if (t)
        g_found.fetch_add(1);
    else
        g_ended.store(true);
}

double WindowSeconds(bool multi)
{
    g_ended = false;
    g_found = 0;
    QElapsedTimer t;
    t.start();
    std::int32_t run = 0;
    if (multi) {
        run = tq_start_multi_search("{\"delay\":200,\"timeout\":3000}", &OnText, nullptr);
    } else {
        TQSdkSearchRequest request{};
        request.onRecord = &OnRecord;
        TQNetSearchDev(&request);
    }
    while (!g_ended.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)run;
    return t.nsecsElapsed() / 1e9;
}

std::size_t HeapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char** argv)
{
    TimedApp app(argc, argv);
    g_devices = bench::IntArg(argc, argv, "--devices", g_devices);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(g_devices + 32);
    devsim::Options options;
    options.discoveryAddress = "127.76.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.76.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.probeOnPort80 = false;
    // Neither search measured here is the ONVIF one: without ONVIF a device takes three files
    // instead of four, and 5,000 of them fit under a 20,000-file limit.
    setup.onvif = false;
    const std::vector<std::string> ips = sim.addDevices(g_devices, "127.76.1.1", setup);
    if (int(ips.size()) != g_devices) {
        std::fprintf(stderr, "bench_search: only %d devices started\n", int(ips.size()));
        return 1;
    }
    TQNetInit();
    TQOnvifInit();
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 0;

    testenv::ReloadCounter reloads;
    auto page = std::make_unique<SearchFrame>(CurrentBrand());
    page->SetReloadedPages(std::vector<ToolPage*>(13, &reloads));
    page->resize(1200, 800);
    page->show();
    app.page = page.get();

    for (int protocol : {1, 0}) {
        const bool multi = protocol == 0;
        const double window = WindowSeconds(multi);
        const int windowFound = g_found.load();
        s->curProtocol = protocol;
        // Settle: the library's run has ended.
        QThread::msleep(300);
        const std::size_t heapBefore = HeapInUse();
        app.publishNs = 0;
        const int target = reloads.count + 26; // 13 registrations: the start, then the publishing
        QElapsedTimer t;
        t.start();
        page->StartSearch();
        const qint64 startNs = t.nsecsElapsed();
        app.busyNs = 0;
        while (reloads.count < target && t.elapsed() < 30000)
            app.processEvents(QEventLoop::AllEvents, 5);
        const double ours = t.nsecsElapsed() / 1e9;
        const double busy = (startNs + app.busyNs) / 1e9;
        const int listed = DeviceInfoMng::GetInstance()->lanDevices.size();
        // Let the library release its run before the heap is read.
        QThread::msleep(300);
        app.processEvents();
        const std::size_t heapListed = HeapInUse();
        // Free the listed devices again, to see what they held.
        page->NormalModel()->Clear();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        // Retired devices go a slice per pass of the event loop.
        for (int i = 0; i < 3 || DeviceInfo::PendingFrees() > 0; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const std::size_t heapFreed = HeapInUse();
        const char* channel = multi ? "multi-device search" : "native search";
        Print((std::string("search to table, ") + channel).c_str(),
              Num("ours_s", ours) + "," + Num("window_s", window) + "," + Num("ratio", ours / window) + ","
                  + Num("listed", listed) + "," + Num("window_found", windowFound));
        Print((std::string("GUI busy while publishing, ") + channel).c_str(),
              Num("busy_ms", app.publishNs / 1e6) + "," + Num("fraction", app.publishNs / 1e9 / window));
        Print((std::string("GUI busy during the search, ") + channel).c_str(),
              Num("busy_ms", busy * 1e3) + "," + Num("fraction", busy / window));
        Print((std::string("memory per listed device, ") + channel).c_str(),
              Num("bytes", listed ? double(heapListed - heapFreed) / listed : 0) + ","
                  + Num("sizeof_device", double(sizeof(DeviceInfo))) + ","
                  + Num("heap_growth_bytes", double(heapListed) - double(heapBefore)));
    }
    app.page = nullptr;
    page.reset();
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench::ReleaseLibraries();
    return 0;
}
