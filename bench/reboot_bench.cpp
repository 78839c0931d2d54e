// The reboot page's batch run over the HTTP interface (protocol 0) against 1,000 simulated
// devices on loopback, against the same work done directly in the same run: 30 plain
// threads, each taking the next device and logging in through the SDK wrapper, asking for
// the key material and sending the reboot with its proof through the HTTP client, then
// logging out (no page, no worker pool, no events).
//   - time from the click to the last device's outcome (every device rebooted and its
//     session closed), and to the page being back (its timer's next tick), against the
//     direct run's time;
// The two runs alternate over several rounds; each figure is the best round of each. One
// JSON line per figure.
//   bench_reboot [--devices N] [--rounds R]

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/events.h"
#include "device/httpclient.h"
#include "device/keyexchange.h"
#include "device/requests.h"
#include "pages/rebootdevice.h"
#include "table/checkboxtablemodel.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "devsim.h"
#include "benchsupport.h"
#include "figure.h"

#include <json/json.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Num;
using bench::Print;
using bench::WaitUp;

constexpr int kDirectThreads = 30;
const char kUser[] = "admin";
const char kPassword[] = "Admin123";

// ---- The direct run ----

// The login result of one wrapper login, waited for by the thread that started it.
struct LoginWait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string text;
};

void OnLogin(const char* text, void* user)
{
    auto* w = static_cast<LoginWait*>(user);
    std::lock_guard<std::mutex> lock(w->m);
    if (w->done || !text)
        return;
    w->text = text;
    w->done = true;
    w->cv.notify_all();
}

void IgnoreNotice(const char*, void*) {}

std::string LoginText(const std::string& ip, int webPort)
{
    Json::Value login(Json::objectValue);
    login["ip or id"] = ip;
    login["user"] = kUser;
    login["password"] = kPassword;
    login["ddns id server addr"] = "";
    login["p2p type"] = "ip";
    login["oem type"] = "default";
    login["protocol"] = "auto";
    login["port"] = webPort;
    login["enable_new_cgi_check"] = true;
    return Json::writeString(Json::StreamWriterBuilder(), login);
}

// One device: login, key material, reboot with its proof, logout. True when the device
// accepted the reboot.
bool RebootDirectly(const std::string& ip, int webPort)
{
    const std::string text = LoginText(ip, webPort);
    const int device = tq_create_device();
    LoginWait wait;
    TQWrapperLoginRecord record{};
    record.device = device;
    record.loginJson = text.c_str();
    record.onResult = &OnLogin;
    record.onNotice = &IgnoreNotice;
    record.user = &wait;
    bool ok = false;
    if (tq_device_login_ex(&record) == 0) {
        std::unique_lock<std::mutex> lock(wait.m);
        wait.cv.wait(lock, [&] { return wait.done; });
    }
    Json::Value reply;
    if (wait.done && ParseJsonString(QByteArray::fromStdString(wait.text), &reply)
        && reply["status"].asString() == "success") {
        const Json::Value& info = reply["info"];
        tq_get_device_type(device);
        DeviceHttpTarget target;
        target.cookie = QByteArray::fromStdString(info["cookie"].asString());
        target.token = QByteArray::fromStdString(info["token"].asString());
        target.https = info["is_https"].asBool();
        target.ip = QString::fromStdString(ip);
        target.webPort = webPort;
        HttpClient client;
        client.SetCookie(target.cookie);
        client.SetCsrfToken(target.token);
        client.SetHttps(target.https);
        const QByteArray base = DeviceBaseUrl(target);
        Json::Value keys;
        std::vector<KeyEntry> entries;
        QByteArray cipher;
        if (client.PostJson(base + "/API/Maintenance/TransKey/Get" + kKeyRequestSalt)
            && ParseJsonString(client.GetResponse(), &keys) && ReadKeyList(keys, 1, &entries)
            && MakeSecondaryAuth(QString::fromLatin1(kPassword), entries[0].key, entries[0].iter, &cipher)) {
            client.PostJson(base + "/API/Maintenance/DeviceReboot/Set" + BuildRebootBody(cipher, entries[0].seq));
            Json::Value done;
            ok = ParseJsonString(client.GetResponse(), &done) && done["result"].asString() == "success";
        }
    }
    tq_device_logout(device);
    tq_destroy_device(device);
    return ok;
}

struct RunResult {
    double seconds = 0;
    int succeeded = 0;
    double backSeconds = 0; // the page run: until the page is back
};

RunResult DirectRun(const std::vector<std::string>& ips, int webPort)
{
    std::atomic<int> next{0};
    std::atomic<int> succeeded{0};
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < kDirectThreads; ++i)
        threads.emplace_back([&] {
            for (int k = next.fetch_add(1); k < int(ips.size()); k = next.fetch_add(1))
                if (RebootDirectly(ips[std::size_t(k)], webPort))
                    succeeded.fetch_add(1);
        });
    for (std::thread& th : threads)
        th.join();
    RunResult r;
    r.seconds = t.nsecsElapsed() / 1e9;
    r.succeeded = succeeded.load();
    return r;
}

// ---- The page's run ----

// The device's row shows its outcome: neither blank, nor queued or logging in, nor rebooting.
bool Final(const DeviceInfo* d)
{
    const int s = d->GetStatus();
    return s >= 0 && s != Status::PleaseWait && s != Status::Rebooting;
}

RunResult PageRun(QApplication& app, RebootDevice& page, const QList<DeviceInfo*>& devices)
{
    page.RefreshDeviceList(); // as a search does: blank statuses
    page.Model()->SetAllCheckState(Qt::Checked);
    page.Model()->UpdateHeadCheckState();
    RunResult r;
    QElapsedTimer t;
    t.start();
    page.Form().m_pBtnReboot->click();
    for (;;) {
        app.processEvents(QEventLoop::AllEvents, 5);
        bool done = true;
        for (const DeviceInfo* d : devices)
            if (!Final(d) || d->busy.load() || d->HasOpenHandles()) {
                done = false;
                break;
            }
        if (done)
            break;
        if (t.elapsed() > 600000)
            break;
    }
    r.seconds = t.nsecsElapsed() / 1e9;
    while (page.IsRunning() && t.elapsed() < 600000)
        app.processEvents(QEventLoop::AllEvents, 5);
    r.backSeconds = t.nsecsElapsed() / 1e9;
    for (const DeviceInfo* d : devices)
        if (d->GetStatus() == Status::RebootSucceeded)
            ++r.succeeded;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int devices = bench::IntArg(argc, argv, "--devices", 1000);
    const int rounds = bench::IntArg(argc, argv, "--rounds", 3);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(devices + 64);
    devsim::Options options;
    options.discoveryAddress = "127.93.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.93.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.rebootMs = 100;
    setup.probeOnPort80 = false;
    const std::vector<std::string> ips = sim.addDevices(devices, "127.93.1.1", setup);
    if (int(ips.size()) != devices) {
        std::fprintf(stderr, "bench_reboot: only %d devices started\n", int(ips.size()));
        return 1;
    }
    InitDeviceLibraries();

    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;
    s->curProtocol = 0; // the HTTP interface
    s->defaultUser = QString::fromLatin1(kUser);
    s->defaultPassword = QString::fromLatin1(kPassword);

    const QList<DeviceInfo*> list = bench::ListFarm(sim, ips);
    auto toolBar = std::make_unique<ToolBarFrame>(nullptr, PageDescriptions());
    auto page = std::make_unique<RebootDevice>(DescribePage(PageRebootDevice), CurrentBrand());
    page->SetToolBar(toolBar.get());

    RunResult bestPage, bestDirect;
    bestPage.seconds = bestPage.backSeconds = bestDirect.seconds = 1e9;
    for (int round = 0; round < rounds; ++round) {
        WaitUp(sim, ips);
        const RunResult direct = DirectRun(ips, setup.webPort);
        if (direct.seconds < bestDirect.seconds)
            bestDirect = direct;
        WaitUp(sim, ips);
        const RunResult run = PageRun(app, *page, list);
        if (run.seconds < bestPage.seconds)
            bestPage = run;
        std::fprintf(stderr, "round %d: page %.3f s (back %.3f s, %d rebooted), direct %.3f s (%d rebooted)\n", round,
                     run.seconds, run.backSeconds, run.succeeded, direct.seconds, direct.succeeded);
    }
    Print("reboot page batch run, HTTP interface",
          Num("devices", devices) + "," + Num("page_s", bestPage.seconds) + "," + Num("page_back_s", bestPage.backSeconds)
              + "," + Num("direct_s", bestDirect.seconds) + "," + Num("ratio", bestPage.seconds / bestDirect.seconds)
              + "," + Num("back_ratio", bestPage.backSeconds / bestDirect.seconds) + ","
              + Num("page_ok", bestPage.succeeded) + "," + Num("direct_ok", bestDirect.succeeded));

    WaitUp(sim, ips);
    page.reset();
    toolBar.reset();
    bench::EndPages();
    return 0;
}
