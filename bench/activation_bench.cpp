// The activation page against N inactive simulated devices (default 200) checked at once,
// as a user activating a batch of new cameras does: how many ended activated, and the time
// from the click to the last device's outcome against one activation's round trip (a single
// device activated through the wrapper's multi-device activation, best of several, in the
// same run). One JSON line.
//   bench_activation [--devices N]

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "pages/initialdevice.h"
#include "table/checkboxtablemodel.h"
#include "widgets/basedialog.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "benchsupport.h"
#include "devsim.h"
#include "figure.h"

#include <json/json.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::Num;
using bench::Print;

const char kPassword[] = "Fresh2024x";

// One result text of a single-device run, waited for by the caller.
struct ResultWait {
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    bool done = false;
};

void OnResult(const char* text, void* user)
{
    auto* w = static_cast<ResultWait*>(user);
    std::lock_guard<std::mutex> lock(w->m);
    if (text && !w->done) {
        w->text = text;
        w->done = true;
        w->cv.notify_all();
    }
}

// One device activated on its own: start to result, in seconds; negative when it failed.
double ActivateOne(const devsim::DeviceSetup& d)
{
    Json::Value device(Json::objectValue);
    device["id"] = d.devId;
    device["key"] = d.devEnc;
    device["password"] = kPassword;
    device["is sync pwd"] = true;
    device["conn ipc pwd"] = "";
    Json::Value inner(Json::objectValue);
    inner["device"].append(device);
    Json::Value outer(Json::objectValue);
    outer["data"] = Json::writeString(Json::StreamWriterBuilder(), inner);
    outer["delay"] = 200;
    outer["timeout"] = 3000;
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), outer);
    ResultWait wait;
    QElapsedTimer t;
    t.start();
    const int32_t run = tq_start_multi_activate(text.c_str(), &OnResult, &wait);
    if (!run)
        return -1;
    std::unique_lock<std::mutex> lock(wait.m);
    wait.cv.wait(lock, [&] { return wait.done; });
    const double seconds = t.nsecsElapsed() / 1e9;
    lock.unlock();
    tq_stop_multi_activate(run);
    return wait.text.find("\"success\"") != std::string::npos ? seconds : -1;
}

bool Final(const DeviceInfo* d)
{
    const int s = d->GetStatus();
    return s >= 0 && s != Status::PleaseWait && s != Status::Activating && !d->busy.load() && !d->HasOpenHandles();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int devices = bench::IntArg(argc, argv, "--devices", 200);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(devices + 64);
    devsim::Options options;
    options.discoveryAddress = "127.94.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.94.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.activated = false;
    setup.probeOnPort80 = false;
    const std::vector<std::string> ips = sim.addDevices(devices, "127.94.1.1", setup);
    const std::vector<std::string> single = sim.addDevices(5, "127.94.200.1", setup);
    if (int(ips.size()) != devices || single.size() != 5) {
        std::fprintf(stderr, "bench_activation: only %d devices started\n", int(ips.size()));
        return 1;
    }
    bench::WaitUp(sim, ips);
    InitDeviceLibraries();

    // The reference: one activation's round trip, the best of five devices one after another.
    double roundTrip = 1e9;
    for (const std::string& ip : single) {
        const double s = ActivateOne(sim.device(ip));
        if (s > 0 && s < roundTrip)
            roundTrip = s;
    }
    if (roundTrip >= 1e9) {
        std::fprintf(stderr, "bench_activation: the single activation failed\n");
        return 1;
    }

    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;
    s->curProtocol = 0; // the page activates through the wrapper's multi-device activation
    s->defaultUser = QStringLiteral("admin"); // the page's user name field starts with it
    const QList<DeviceInfo*> list = bench::ListFarm(sim, ips); // not activated: listed as first login
    auto toolBar = std::make_unique<ToolBarFrame>(nullptr, PageDescriptions());
    auto page = std::make_unique<InitialDevice>(DescribePage(PageInitialDevice), CurrentBrand());
    page->SetToolBar(toolBar.get());
    page->RefreshDeviceList();
    page->Model()->SetAllCheckState(Qt::Checked);
    page->Model()->UpdateHeadCheckState();
    page->Form().m_pEditPwd->setText(QString::fromLatin1(kPassword));
    page->Form().m_pEditConfirmPwd->setText(QString::fromLatin1(kPassword));

    // A page that refuses the run shows a message: said on stderr, and the benchmark fails.
    std::optional<QString> refusal;
    BaseDialog::SetHook([&](BaseDialog& dialog) {
        const auto* box = qobject_cast<ZQMessageBox*>(dialog.Content());
        refusal = box ? box->TextLabel()->text() : dialog.Title();
        return 0;
    });
    QElapsedTimer t;
    t.start();
    page->Form().m_pBtnInitialized->click();
    BaseDialog::SetHook({});
    if (refusal) {
        std::fprintf(stderr, "bench_activation: the page refused the run: \"%s\"\n", qPrintable(*refusal));
        return 1;
    }
    for (;;) {
        app.processEvents(QEventLoop::AllEvents, 5);
        bool done = true;
        for (const DeviceInfo* d : list)
            if (!Final(d)) {
                done = false;
                break;
            }
        if (done || t.elapsed() > 600000)
            break;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    int activated = 0, reported = 0;
    for (const DeviceInfo* d : list) {
        activated += sim.device(d->GetIp().toStdString()).activated ? 1 : 0;
        reported += d->GetStatus() == Status::RunSucceeded ? 1 : 0;
    }
    Print("activation page, inactive devices checked at once",
          Num("devices", devices) + "," + Num("activated", activated) + "," + Num("reported", reported) + ","
              + Num("page_s", seconds) + "," + Num("round_trip_s", roundTrip) + ","
              + Num("ratio", seconds / roundTrip));

    while (page->IsRunning() && t.elapsed() < 600000)
        app.processEvents(QEventLoop::AllEvents, 5);
    page.reset();
    toolBar.reset();
    bench::EndPages();
    return 0;
}
