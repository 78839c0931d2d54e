// A command reaches only the device it was meant for, over a session of the kind it needs.
// The walk presses every action of every registered page that opens sessions, under each
// protocol it runs under, over two simulated devices, while a third device (the bystander)
// or the rows' own device is in a session of each kind:
//   none     nothing else is open;
//   native   the bystander holds a native session;
//   wrapper  the bystander holds a wrapper login (and with it an HTTP session);
//   ONVIF    the rows were found by the ONVIF search, and the bystander holds a native and an
//            ONVIF session (an ONVIF session's number must never reach the native library);
//   another run's  the first row's device is in another run's session (a match run whose
//            login the device answers slowly) when the action is pressed.
// For every row: nothing reaches the bystander; no row shows a success unless its own device
// was sent the operation and answered it; no session is left open on a row's device; a run
// whose devices cannot hold the session its operation needs is refused whole before
// anything is sent (text 261); and a row ends with the outcome of the action's operation.
// The network change and the activations open no session and are not walked here.

#include "app/pageregistry.h"
#include "batch/batchpage.h"
#include "core/appsetting.h"
#include "core/textids.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/requests.h"
#include "device/timing.h"
#include "pages/defaultselection.h"
#include "pages/filechooser.h"
#include "pagepresses.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "simdevices.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/basedialog.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using namespace pagefixture;
using namespace pagewalks;

namespace {

// This suite's loopback range, one per program and share so that all can run at once:
// "x.y" is x.y of the share's own block of ten networks.
std::string Net(const std::string& tail)
{
    const bool second = std::strcmp(TQ_TEST_VARIANT, "quillet") == 0;
    const int share = qEnvironmentVariableIsSet("TQ_SHARD") ? qgetenv("TQ_SHARD").split('/').value(0).toInt() : 0;
    const std::size_t dot = tail.find('.');
    const int network = 10 * share + std::stoi(tail.substr(0, dot));
    return std::string(second ? "127.135." : "127.134.") + std::to_string(network) + tail.substr(dot);
}

enum Kind { KindNone, KindNative, KindWrapper, KindOnvif, KindOtherRun, KindCount };
const char* const kKindNames[] = {"none", "native", "wrapper", "ONVIF", "another run's"};

// The operations that open no session: the walk of every page's runs covers them.
bool Sessionless(const Action& a)
{
    for (int op : a.ops)
        if (op == OpModifyNetwork || op == OpInitialize || op == OpActivateBeforeUpgrade)
            return true;
    return false;
}

// Statuses that say the device did what it was asked.
const std::set<int> kSuccess{Status::Succeeded,       Status::Uploaded,         Status::UpgradeSucceeded,
                             Status::ExportSucceeded, Status::ImportSucceeded,  Status::QuerySucceeded,
                             Status::Activated,       Status::RebootSucceeded,  Status::SetSucceeded,
                             Status::SwitchQuerySucceeded, Status::OperationSucceeded, Status::RunSucceeded};

// What a session's start and end send, and what a device sends by itself: none of it is an
// operation.
bool SessionTraffic(const devsim::LogEntry& e)
{
    static const std::set<std::string> paths{"native/connect",       "native/login",
                                             "native/keepalive",     "discovery",
                                             "/API/Web/Login",       "/API/Web/Logout",
                                             "/API/Web/Login/Challenge",
                                             "onvif/GetSystemDateAndTime", "onvif/GetDeviceInformation",
                                             "onvif/GetServices",    "onvif/GetCapabilities"};
    return paths.count(e.path) != 0 || e.path.rfind("command/", 0) == 0;
}

QString Describe(const std::vector<devsim::LogEntry>& log)
{
    QStringList out;
    for (const devsim::LogEntry& e : log)
        out << QStringLiteral("%1 %2 (%3)").arg(QString::fromStdString(e.method), QString::fromStdString(e.path))
                   .arg(e.status);
    return out.join(QStringLiteral(", "));
}

// The bystander's own sessions, opened through the libraries as the login page's would be.
struct BystanderSessions {
    std::int32_t native = 0;
    std::int32_t onvif = 0;
    std::int32_t wrapper = 0;
    std::atomic<int> nativeCode{0}, onvifCode{0};
    std::atomic<bool> wrapperDone{false}, wrapperOk{false};

    static void OnNative(std::int32_t code, void* user) { static_cast<BystanderSessions*>(user)->nativeCode = code; }
    static void OnOnvif(std::int32_t code, void* user) { static_cast<BystanderSessions*>(user)->onvifCode = code; }
    static void OnWrapper(const char* text, void* user)
    {
        auto* self = static_cast<BystanderSessions*>(user);
        self->wrapperOk = text && std::strstr(text, "\"success\"") != nullptr;
        self->wrapperDone = true;
    }
    static void Ignore(const char*, void*) {}

    bool OpenNative(const devsim::DeviceSetup& x)
    {
        const QByteArray ip = QByteArray::fromStdString(x.ip);
        TQNetSessionStart start{};
        start.ip = ip.constData();
        start.port = x.mediaPort;
        start.userName = "admin";
        start.password = "Admin123";
        start.user = this;
        start.onStatus = &OnNative;
        native = TQNetConnectionStartEx(&start);
        return native != 0 && testenv::WaitFor([this] { return nativeCode.load() != 0; }, 20000)
               && nativeCode.load() == 101;
    }
    bool OpenOnvif(const devsim::DeviceSetup& x)
    {
        const QByteArray ip = QByteArray::fromStdString(x.ip);
        TQOnvifSessionStart start{};
        start.ip = ip.constData();
        start.port = x.webPort;
        start.userName = "admin";
        start.password = "Admin123";
        start.user = this;
        start.onStatus = &OnOnvif;
        onvif = TQOnvifConnectionStart(&start);
        return onvif != 0 && testenv::WaitFor([this] { return onvifCode.load() != 0; }, 20000)
               && onvifCode.load() == 101;
    }
    bool OpenWrapper(const devsim::DeviceSetup& x)
    {
        wrapper = tq_create_device();
        const std::string text = BuildWrapperLoginText(QString::fromStdString(x.ip), QStringLiteral("admin"),
                                                       QStringLiteral("Admin123"), x.webPort, 1, true);
        TQWrapperLoginRecord record{};
        record.device = wrapper;
        record.loginJson = text.c_str();
        record.onResult = &OnWrapper;
        record.onNotice = &Ignore;
        record.user = this;
        return wrapper != 0 && tq_device_login_ex(&record) == 0 && testenv::WaitFor([this] { return wrapperDone.load(); }, 20000) && wrapperOk.load();
    }
    ~BystanderSessions()
    {
        if (native)
            TQNetConnectionStop(&native);
        if (onvif)
            TQOnvifConnectionStop(&onvif);
        if (wrapper) {
            tq_device_logout(wrapper);
            tq_destroy_device(wrapper);
        }
    }
};

} // namespace

class TestSessionKindsSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    devsim::DeviceSetup bystander_, first_, second_;
    QString importPath_;
    QStringList messages_;

    // The two rows' devices as a search lists them (by the ONVIF search: as its view lists
    // them), fresh objects each time, with the bystander beside them.
    QList<DeviceInfo*> ListDevices(bool onvif)
    {
        QList<DeviceInfo*> lan;
        for (const devsim::DeviceSetup& s : {first_, second_, bystander_}) {
            const SearchDevRsp record = testenv::SimSearchRecord(s);
            auto* d = new DeviceInfo;
            d->SetSearchInfo(&record, onvif);
            lan << d;
        }
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(lan);
        return lan;
    }
    // Each device back as it was: up, its account and its faults as at the start, and no
    // session an earlier row left open (that row has failed already).
    void Restore()
    {
        for (const devsim::DeviceSetup* s : {&first_, &second_, &bystander_}) {
            if (sim_->sessionCount(s->ip) != 0 || sim_->nativeSessionCount(s->ip) != 0)
                sim_->reboot(s->ip);
            QVERIFY(farm_->WaitUp(s->ip, 30000));
            sim_->clearFaults(s->ip);
            sim_->update(s->ip, [s](devsim::DeviceSetup& now) {
                now.users = s->users;
                now.activated = true;
            });
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        QVERIFY(StartSimPages(60, Net("0.1"), farm_, sim_, toolBar_));
        NetworkTarget() = {QString::fromStdString(Net("1.60")), QString::fromStdString(Net("1.254"))};

        devsim::DeviceSetup s;
        s.rebootMs = 200;
        s.rules.lockAfterFailures = 0;
        bystander_ = AddDevice(sim_, s, Net("1.1"), "KIND-B", "KEY-B");
        first_ = AddDevice(sim_, s, Net("1.2"), "KIND-1", "KEY-1");
        second_ = AddDevice(sim_, s, Net("1.3"), "KIND-2", "KEY-2");
        for (const devsim::DeviceSetup* d : {&bystander_, &first_, &second_})
            QVERIFY(!d->ip.empty() && farm_->WaitUp(d->ip, 10000));

        // A pack for a model none of them is: each upgrade is sent, and refused by the device.
        WritePack(dir_.filePath(QStringLiteral("kinds.sw")), "NO-SUCH-MODEL");
        importPath_ = dir_.filePath(QStringLiteral("kinds.txt"));
        std::ofstream(importPath_.toStdString()) << "{\"config\":1}";
        filechooser::SetChooser([this](filechooser::Mode mode, const QString&, const QString&, const QString&) {
            // An export is saved (a cancelled one asks nothing of the device).
            return mode == filechooser::Mode::Open ? importPath_ : dir_.filePath(QStringLiteral("export.txt"));
        });
        BaseDialog::SetHook(AnswerDialogs(&messages_));
    }
    void cleanupTestCase()
    {
        EndWalk(toolBar_, farm_);
    }
    void init() { messages_.clear(); }

    void onlyTheRowsDevice_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("kind");
        int position = 0;
        for (const PageRegistryRow& row : PageRegistry()) {
            const auto it = Walks().find(row.description.page);
            if (it == Walks().end())
                continue;
            for (int i = 0; i < int(it->second.size()); ++i) {
                const Action& a = it->second[std::size_t(i)];
                if (Sessionless(a))
                    continue;
                for (int protocol : a.protocols)
                    for (int kind = 0; kind < KindCount; ++kind)
                        if (testenv::InThisShard(position++))
                            QTest::addRow("%s: %s, protocol %d, %s", row.description.name, a.name, protocol,
                                          kKindNames[kind])
                                << int(row.description.page) << i << protocol << kind;
            }
        }
    }
    void onlyTheRowsDevice()
    {
        QFETCH(int, page);
        QFETCH(int, action);
        QFETCH(int, protocol);
        QFETCH(int, kind);
        const Action& a = Walks().at(page)[std::size_t(action)];
        Restore();
        ZQAppSetting::GetInstance()->curProtocol = protocol;

        // The bystander's sessions.
        BystanderSessions bystander;
        if (kind == KindNative || kind == KindOnvif)
            QVERIFY(bystander.OpenNative(bystander_));
        if (kind == KindOnvif)
            QVERIFY(bystander.OpenOnvif(bystander_));
        if (kind == KindWrapper)
            QVERIFY(bystander.OpenWrapper(bystander_));

        std::unique_ptr<ToolPage> made = MakePage(page, toolBar_.get());
        ToolPage* p = made.get();
        const QList<DeviceInfo*> lan = ListDevices(kind == KindOnvif);
        List(p, lan);
        if (a.prepare)
            a.prepare(p->Widget());
        QPushButton* button = p->Widget()->findChild<QPushButton*>(QLatin1String(a.button));
        QVERIFY2(button, a.button);
        const QList<DeviceInfo*> rows{lan[0], lan[1]};
        // Whether the rows can hold the session the action needs at all: a device the ONVIF
        // search found holds ONVIF sessions only, which only the ONVIF operations need.
        bool onvifOps = true;
        for (int op : a.ops)
            onvifOps = onvifOps && (op == OpOnvifRefresh || op == OpOnvifModifyNetwork);
        const bool holdable = onvifOps == (kind == KindOnvif);

        // Another run's session on the first row's device: a match run whose login the
        // device answers only after a while (on the upgrade page itself when that is the
        // page walked, as a second press there would).
        std::unique_ptr<ToolPage> otherPage;
        if (kind == KindOtherRun) {
            ToolPage* matchPage = p;
            if (page != PageUpgrade) {
                otherPage = MakePage(PageUpgrade, toolBar_.get());
                List(otherPage.get(), lan);
                matchPage = otherPage.get();
            }
            QLineEdit* version = matchPage->Widget()->findChild<QLineEdit*>(QStringLiteral("m_pEditVersion"));
            QVERIFY(version);
            version->setText(QStringLiteral("V1.0"));
            for (const char* path : {"native/login", "/API/Web/Login"})
                sim_->addFault(first_.ip, {devsim::Fault::Slow, path, 1, 1500});
            QCOMPARE(CheckListed(matchPage, {rows[0]}), 1);
            matchPage->Widget()->findChild<QPushButton*>(QStringLiteral("m_pBtnMatch"))->click();
            // The match's login is on its way.
            QVERIFY(testenv::WaitFor([&] { return rows[0]->sessionPending.load(); }, 10000));
            if (a.prepare)
                a.prepare(p->Widget());
        }
        sim_->clearLog();

        const BatchRun* run = RunOf(p);
        for (const QList<DeviceInfo*>& devices : Presses(a, rows)) {
            messages_.clear();
            QCOMPARE(CheckListed(p, devices), devices.size());
            const quint64 before = run->RunNumber();
            QVERIFY(button->isEnabled());
            QVERIFY(Press(p, button));
            if (!holdable && AsBatch(p)) {
                // Refused whole, before anything is sent.
                QCOMPARE(run->RunNumber(), before);
                QVERIFY2(messages_.contains(LangString(TextId::NotSupportedByProtocol)),
                         qPrintable(messages_.join(QStringLiteral(", "))));
                continue;
            }
            QVERIFY2(run->RunNumber() == before + 1,
                     qPrintable(QStringLiteral("nothing queued; messages: ") + messages_.join(QStringLiteral(", "))));
            QVERIFY2(testenv::WaitFor([&] { return RunOver(p, button, lan, toolBar_.get()); }, 120000), "the run did not end");
            for (DeviceInfo* d : devices) {
                const int status = ModelOf(p)->StatusOf(d);
                QVERIFY2(status != Status::PleaseWait && status != Status::Blank, qPrintable(d->GetIp()));
                // The row's outcome is the action's, not the other run's.
                QVERIFY2(a.ops.count(d->currentOp.load()),
                         qPrintable(QStringLiteral("%1: operation %2").arg(d->GetIp()).arg(d->currentOp.load())));
                const std::vector<devsim::LogEntry> log = sim_->log(d->GetIp().toStdString());
                if (kSuccess.count(status)) {
                    bool answered = false;
                    for (const devsim::LogEntry& e : log)
                        answered = answered || (!SessionTraffic(e) && e.status != 0);
                    QVERIFY2(answered, qPrintable(QStringLiteral("%1 shows %2, but was sent: %3")
                                                      .arg(d->GetIp())
                                                      .arg(status)
                                                      .arg(Describe(log))));
                }
                if (!holdable) {
                    // Nothing but the other run's session.
                    std::vector<devsim::LogEntry> sent;
                    for (const devsim::LogEntry& e : log)
                        if (kind != KindOtherRun || !SessionTraffic(e))
                            sent.push_back(e);
                    QVERIFY2(sent.empty(), qPrintable(QStringLiteral("%1 was sent: %2").arg(d->GetIp(), Describe(sent))));
                }
            }
        }
        QVERIFY(testenv::WaitFor([&] { return Idle(lan, true); }, 60000));
        // Nothing reached the bystander (its own sessions' keeping alive aside).
        std::vector<devsim::LogEntry> reached;
        for (const devsim::LogEntry& e : sim_->log(bystander_.ip))
            if (e.path != "native/keepalive")
                reached.push_back(e);
        QVERIFY2(reached.empty(), qPrintable(QStringLiteral("the bystander was sent: ") + Describe(reached)));
        // No run left a session open on a row's device.
        for (const devsim::DeviceSetup* s : {&first_, &second_}) {
            const std::string ip = s->ip;
            QVERIFY2(testenv::WaitFor([&] { return sim_->sessionCount(ip) == 0 && sim_->nativeSessionCount(ip) == 0; },
                                      20000),
                     qPrintable(QStringLiteral("%1: %2 sessions, %3 native, left open")
                                    .arg(QString::fromStdString(ip))
                                    .arg(sim_->sessionCount(ip))
                                    .arg(sim_->nativeSessionCount(ip))));
        }
        otherPage.reset();
        made.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestSessionKindsSim)
#include "tst_sessionkinds_sim.moc"
