// The push upgrade against simulated devices: the page with 50 devices (10 of them not
// activated yet, 5 failing on purpose) carried through activation, upload, the search for
// the device that comes back and the factory reset (only of a device that took its
// upload), as the simulator's log shows per
// device; and single devices walking the chain with a recording page, to see each status
// the chain shows on the way and each way it ends (also behind a device of the test's own
// that refuses a step by name, whose row says what it said). The waits and search rounds are scaled
// down; the retry counts are small so that a device that never comes back ends soon.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/autoupgrade.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "devicerelay.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "listeddevice.h"
#include "pagefixture.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "upgrade/autoupgradepage.h"
#include "upgrade/upgradepackparser.h"
#include "upgradefixture.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <json/json.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

using fixture::PageCall;
using fixture::Pages;

namespace {

constexpr char kOldVersion[] = "V1.0.0.1";
constexpr char kNewVersion[] = "V2.5.0.3";
constexpr char kTypedPassword[] = "Typed123x";
constexpr char kSecondDefault[] = "Second99x";
constexpr char kFactoryPassword[] = "Factory0x";
constexpr char kToken[] = "/API/Maintenance/SystemUpgrade/Token";
constexpr char kUpload[] = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr char kReset[] = "/API/Maintenance/Reset/Set";
constexpr char kActivate[] = "command/activate";
// A device that never comes back is searched this many times more before it is given up.
constexpr int kSearchRetries = 3;

// This suite's loopback range, one per program so both can run at once.
std::string Net(const char* tail)
{
    return testnet::Net("tst_autoupgrade_sim", TQ_TEST_VARIANT, tail);
}

// The device as a search would have listed it from the simulated device's record; the MAC
// in lower case whatever case the device writes it in.
DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    DeviceInfo* d = testenv::FromSim(setup);
    CopyLatin1(QString::fromStdString(setup.mac).toLower(), d->searchInfo.mac, sizeof d->searchInfo.mac);
    return d;
}

// The first index in the device's log of a request to path (with the given status when it
// is >= 0), from `from` on; -1 when there is none.
int Find(const std::vector<devsim::LogEntry>& log, const std::string& path, int status = -1, int from = 0)
{
    for (int i = from; i < int(log.size()); ++i)
        if (log[std::size_t(i)].path == path && (status < 0 || log[std::size_t(i)].status == status))
            return i;
    return -1;
}

// The statuses a device showed the page, in order, each repeat once.
QList<int> Statuses(const QList<PageCall>& calls)
{
    QList<int> out;
    for (const PageCall& c : calls)
        if (out.isEmpty() || out.last() != c.status)
            out << c.status;
    return out;
}

// How each device of the page's run is meant to end.
// PackRefused: a device of another model than the pack's; PasswordRefused: an inactive device
// whose account rules the typed password breaks.
enum class Fate { Upgraded, Inactive, TokenRefused, UploadDropped, NeverBack, PackRefused, PasswordRefused };

constexpr char kModel[] = "IPC-TQ200";

} // namespace

class TestAutoUpgradeSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::string pack_;
    QString packPath_;
    std::shared_ptr<UpgradePackParser> loaded_;
    int nextSingle_ = 1;

    void WritePack()
    {
        pack_ = devsim::MakeFirmwarePack(kModel, kNewVersion, 192 * 1024);
        packPath_ = dir_.filePath(QStringLiteral("cam_v25.sw"));
        std::ofstream(packPath_.toStdString(), std::ios::binary).write(pack_.data(), std::streamsize(pack_.size()));
        loaded_ = std::make_shared<UpgradePackParser>();
        loaded_->load(packPath_);
    }

    // One simulated device for a single chain, fresh for each case.
    std::string AddSingle(const std::function<void(devsim::DeviceSetup&)>& tweak = nullptr)
    {
        devsim::DeviceSetup s;
        s.ip = Net("3.") + std::to_string(nextSingle_++);
        s.software = kOldVersion;
        s.rebootMs = 600;
        s.users = {{"admin", kTypedPassword}};
        if (tweak)
            tweak(s);
        devsim::FillIdentity(s);
        return sim_->addDevice(s);
    }

    // Runs one device's chain from its starter as the page queues it, to its final report.
    QList<PageCall> RunChain(DeviceInfo* d, Pages& pages, const QString& password)
    {
        pages.QueuedBy(d, KindAutoUpgrade);
        d->SetTaskParam({QStringLiteral("admin"), password});
        d->upgradeUpload = UpgradeUpload{packPath_, loaded_, nullptr, nullptr};
        WorkThreadPool::GetInstance()->AddTask(
            d->IsActivated() ? &DeviceInfo::StartAutoUpgrade : &DeviceInfo::StartActivateBeforeUpgrade, d, 0);
        const bool ended = testenv::WaitFor(
            [&] {
                for (const PageCall& c : pages.log.Calls())
                    if (c.flag)
                        return true;
                return false;
            },
            60000);
        if (!ended)
            qWarning("the chain did not end");
        return pages.log.Calls();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        QVERIFY(devsim::RaiseFileLimit(70));
        testenv::UseDeviceTestTimeouts();
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        InitDeviceLibraries();
        WritePack();
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = 1;
        s->curProtocol = 0;
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QString::fromLatin1(kTypedPassword);
        s->extraPassword = QString::fromLatin1(kSecondDefault);
    }
    // Every case starts from the suite's timing (a case may widen it for itself).
    void init() { upgradefixture::ShortPushSearches(kSearchRetries); }
    void cleanupTestCase()
    {
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }

    // The page pushes the pack to 50 devices: 10 are activated first with the typed
    // password; every device is upgraded, found with its new version and reset, except the
    // five that fail on purpose, which end with their statuses: each row says what happened
    // (the device of another model refused the pack, the one whose rules the password breaks
    // is not activated). The page comes back only when the last chain has ended.
    void pushToFifty()
    {
        // Forty-seven devices reboot (0.8 s each) while the machine is busy with the rest:
        // each healthy one is searched for up to 20 s before it counts as not found again,
        // as the one that never comes back is.
        upgradefixture::ShortPushSearches(40);
        devsim::DeviceSetup templ;
        templ.software = kOldVersion;
        templ.rebootMs = 800;
        templ.users = {{"admin", kTypedPassword}};
        templ.model = kModel;
        const std::vector<std::string> active = sim_->addDevices(40, Net("1.1"), templ);
        devsim::DeviceSetup inactive = templ;
        inactive.activated = false;
        inactive.users = {{"admin", kFactoryPassword}};
        const std::vector<std::string> fresh = sim_->addDevices(10, Net("2.1"), inactive);
        QCOMPARE(int(active.size() + fresh.size()), 50);
        std::map<std::string, Fate> fates;
        for (std::size_t i = 0; i < active.size(); ++i)
            fates[active[i]] = i == 0   ? Fate::TokenRefused
                               : i == 1 ? Fate::UploadDropped
                               : i == 2 ? Fate::NeverBack
                               : i == 3 ? Fate::PackRefused
                                        : Fate::Upgraded;
        for (const std::string& ip : fresh)
            fates[ip] = ip == fresh[0] ? Fate::PasswordRefused : Fate::Inactive;
        sim_->update(active[3], [](devsim::DeviceSetup& s) { s.model = "IPC-TQ420"; });
        sim_->update(fresh[0], [](devsim::DeviceSetup& s) { s.rules.minLength = int(std::strlen(kTypedPassword)) + 1; });
        sim_->addFault(active[0], {devsim::Fault::Http500, kToken, 1});
        sim_->addFault(active[1], {devsim::Fault::CloseMidUpload, kUpload, 1, 50000});
        sim_->addFault(active[2], {devsim::Fault::NeverComeBack, ""});
        sim_->clearLog();

        QList<DeviceInfo*> devices;
        for (const auto& f : fates)
            devices << FromSim(sim_->device(f.first));
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);
        ToolBarFrame toolBar(nullptr, PageDescriptions());
        AutoUpgrade page(DescribePage(PageAutoUpgrade), CurrentBrand());
        page.SetToolBar(&toolBar);
        page.RefreshDeviceList();
        QCOMPARE(page.Model()->rowCount(), 50);
        pagefixture::Messages messages;
        page.Form().m_pEditFilePath->setText(packPath_);
        QCOMPARE(page.Form().m_pEditPassword->text(), QString::fromLatin1(kTypedPassword));
        pagefixture::Check(page, devices);
        page.Form().m_pBtnUpgrade->click();
        QVERIFY(testenv::WaitFor([&] { return !page.ReadingPack(); }, 30000));
        QCOMPARE(messages.Texts(), QStringList());
        QVERIFY(!page.Form().m_pBtnUpgrade->isEnabled());
        QVERIFY(!toolBar.isEnabled());
        QVERIFY(page.RunFlag());

        QTRY_VERIFY_WITH_TIMEOUT(page.Form().m_pBtnUpgrade->isEnabled(), 180000);
        // Back only once every chain is over: none still waits between two steps.
        for (DeviceInfo* d : devices)
            QVERIFY2(!d->InUpgradeChain() && !d->busy.load(), qPrintable(d->GetIp()));
        QVERIFY(toolBar.isEnabled());
        QVERIFY(page.Form().m_pEditFilePath->isEnabled() && page.Form().m_pBtnOpen->isEnabled());
        QVERIFY(!page.RunFlag());
        QVERIFY(!page.PageTimer()->isActive());
        QVERIFY(page.PendingList().isEmpty());

        for (DeviceInfo* d : devices) {
            const std::string ip = d->GetIp().toStdString();
            const Fate fate = fates[ip];
            const std::vector<devsim::LogEntry> log = sim_->log(ip);
            const devsim::DeviceSetup now = sim_->device(ip);
            const int status = d->GetStatus();
            const QByteArray why = QByteArray::fromStdString(ip) + " status " + QByteArray::number(status);
            const int activated = Find(log, kActivate, 200);
            const int token = Find(log, kToken, 200);
            const int upload = Find(log, kUpload, 200);
            const int reset = Find(log, kReset, 200, std::max(upload, 0));
            QVERIFY2((activated >= 0) == (fate == Fate::Inactive), why);
            // The row shows the device's outcome.
            QVERIFY2(page.StatusOf(d) == status, why);
            switch (fate) {
            case Fate::Inactive:
                // Activated with the typed password (not the settings' second one), then as any other.
                QCOMPARE(now.users.front().password, std::string(kTypedPassword));
                QVERIFY2(activated < token, why);
                Q_FALLTHROUGH();
            case Fate::Upgraded:
                QVERIFY2(token >= 0 && token < upload && upload < reset, why);
                QCOMPARE(now.software, std::string(kNewVersion));
                QVERIFY2(status == Status::Succeeded, why);
                // The whole pack went over once.
                QCOMPARE(log[std::size_t(upload)].bodyBytes, int64_t(pack_.size()));
                break;
            case Fate::TokenRefused:
                // Refused: no upload, and no reset (the device keeps its settings).
                QVERIFY2(Find(log, kToken, 500) >= 0 && Find(log, kUpload) < 0 && Find(log, kReset) < 0, why);
                QCOMPARE(now.software, std::string(kOldVersion));
                QVERIFY2(status == Status::UploadFailed, why);
                break;
            case Fate::UploadDropped:
                QVERIFY2(Find(log, kUpload) >= 0 && upload < 0 && Find(log, kReset) < 0, why);
                QCOMPARE(now.software, std::string(kOldVersion));
                QVERIFY2(status == Status::UploadFailed, why);
                break;
            case Fate::PackRefused:
                // The device answered the token request without a token: nothing was uploaded,
                // nothing reset, and the row reads as the native protocol's refusal does.
                QVERIFY2(Find(log, kToken, 200) >= 0 && Find(log, kUpload) < 0 && Find(log, kReset) < 0, why);
                QCOMPARE(sim_->uploadedBytes(ip), int64_t(0));
                QCOMPARE(now.software, std::string(kOldVersion));
                QVERIFY2(status == Status::UpgradeRejected, why);
                break;
            case Fate::PasswordRefused:
                // Its activation was refused, and it still waits for its first password: its
                // row says that, as every other page does, and nothing else was sent.
                QVERIFY2(Find(log, kActivate, 400) >= 0 && Find(log, kToken) < 0, why);
                QVERIFY(!now.activated);
                QVERIFY2(status == Status::NotActivated, why);
                QVERIFY(!d->IsActivated());
                break;
            case Fate::NeverBack:
                // Uploaded, never found again: no reset, "not found after upgrade".
                QVERIFY2(upload >= 0 && Find(log, kReset) < 0, why);
                QVERIFY2(status == Status::NotFoundAfterUpgrade, why);
                break;
            }
        }
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        for (const auto& f : fates)
            sim_->removeDevice(f.first);
    }

    // One device's chain, status by status, for each way it goes.
    void chains_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("found again, reset") << "found";
        QTest::newRow("never back: searched 1 + retries times") << "never back";
        QTest::newRow("upload dropped: no reset") << "dropped";
        QTest::newRow("inactive, no password anywhere") << "no password";
        QTest::newRow("inactive, settings' second password") << "second password";
        QTest::newRow("inactive, activation refused") << "refused";
        QTest::newRow("reset of a device offering storage, not device") << "storage";
        QTest::newRow("company 43 under protocol 1: all over the native SDK") << "native";
    }
    void chains()
    {
        QFETCH(QString, kind);
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->extraPassword = kind == QLatin1String("no password") ? QString() : QString::fromLatin1(kSecondDefault);
        const bool native = kind == QLatin1String("native");
        s->companyId = native ? 43 : 1;
        s->curProtocol = native ? 1 : 0;
        const bool inactive = kind == QLatin1String("no password") || kind == QLatin1String("second password")
                              || kind == QLatin1String("refused");
        const std::string ip = AddSingle([&](devsim::DeviceSetup& d) {
            d.mac = ""; // generated, then written in upper case below
            d.activated = !inactive;
            d.users = {{"admin", inactive ? kFactoryPassword : kTypedPassword}};
            if (kind == QLatin1String("storage"))
                d.resetItems = {"channel", "record", "network", "except_network_param", "system", "storage"};
            d.searchKind = 11; // the native search kind of company 43
        });
        QVERIFY(!ip.empty());
        sim_->update(ip, [](devsim::DeviceSetup& d) {
            for (char& c : d.mac)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        });
        if (kind == QLatin1String("never back"))
            sim_->addFault(ip, {devsim::Fault::NeverComeBack, ""});
        if (kind == QLatin1String("dropped"))
            sim_->addFault(ip, {devsim::Fault::CloseMidUpload, kUpload, 1, 40000});
        std::unique_ptr<DeviceInfo> d(FromSim(sim_->device(ip)));
        if (kind == QLatin1String("refused"))
            CopyLatin1(QStringLiteral("not-the-key"), d->searchInfo.devEnc, sizeof d->searchInfo.devEnc);
        Pages pages;
        const QString typed = inactive ? QString() : QString::fromLatin1(kTypedPassword);
        const QList<PageCall> calls = RunChain(d.get(), pages, typed);
        QVERIFY(!calls.isEmpty());
        // Exactly one final report, the last one, once the device is neither busy nor held.
        int finals = 0;
        for (const PageCall& c : calls)
            finals += c.flag ? 1 : 0;
        QCOMPARE(finals, 1);
        QVERIFY(calls.last().flag);
        // The bound only stops a hang, and outlasts the suites' device time-outs.
        QTRY_VERIFY_WITH_TIMEOUT(!d->IsBusyForPage() && d->HoldCount() == 0, 30000);
        const QList<int> seen = Statuses(calls);
        const std::vector<devsim::LogEntry> log = sim_->log(ip);
        const int last = seen.last();
        QByteArray why = QByteArray::fromStdString(ip) + ":";
        for (int st : seen)
            why += " " + QByteArray::number(st);

        if (kind == QLatin1String("found") || kind == QLatin1String("storage")) {
            // Uploaded, searched until found (the device writes its MAC in upper case), reset.
            const int uploaded = int(seen.indexOf(Status::Uploaded));
            const int searching = int(seen.indexOf(Status::SearchingAfterUpgrade));
            const int found = int(seen.indexOf(Status::FoundAfterUpgrade));
            QVERIFY2(uploaded >= 0 && uploaded < searching && searching < found, why);
            for (int i = searching + 1; i < found; ++i)
                QVERIFY2(seen[i] == Status::SearchingAgainAfterUpgrade, why);
            QVERIFY2(last == Status::Succeeded, why);
            QCOMPARE(sim_->device(ip).software, std::string(kNewVersion));
            const int reset = Find(log, kReset, 200);
            QVERIFY(reset >= 0);
            Json::Value body;
            QVERIFY(Json::Reader().parse(log[std::size_t(reset)].body, body));
            const Json::Value& data = body["data"];
            if (kind == QLatin1String("storage")) {
                QVERIFY(data["storage"].asBool());
                QVERIFY(!data.isMember("device"));
                QVERIFY(!data.isMember("event"));
            } else {
                for (const char* item : {"channel", "record", "event", "ai", "network", "system", "alarm", "device"})
                    QVERIFY2(data[item].asBool(), item);
                QVERIFY(!data.isMember("storage"));
            }
            QVERIFY(!data["except_network_param"].asBool());
        } else if (native) {
            // The session, the upload, the search and the reset of the native SDK; no HTTP step.
            QVERIFY2(seen.contains(Status::FoundAfterUpgrade) && last == Status::Succeeded, why);
            QCOMPARE(sim_->device(ip).software, std::string(kNewVersion));
            QVERIFY(Find(log, "native/upgrade") >= 0);
            QVERIFY(Find(log, kToken) < 0 && Find(log, kReset) < 0);
            QCOMPARE(sim_->device(ip).lastResetFlags, std::vector<uint8_t>(9, 1));
        } else if (kind == QLatin1String("never back")) {
            // The first search and kSearchRetries more, then given up.
            QVERIFY2(seen.contains(Status::SearchingAfterUpgrade), why);
            QVERIFY2(d->searchRetries == kSearchRetries, why);
            QVERIFY2(last == Status::NotFoundAfterUpgrade, why);
            QVERIFY(Find(log, kReset) < 0);
        } else if (kind == QLatin1String("dropped")) {
            QVERIFY2(last == Status::UploadFailed, why);
            QVERIFY(Find(log, kReset) < 0);
        } else if (kind == QLatin1String("no password")) {
            // Nothing to activate with: the device ends at once, nothing is sent.
            QCOMPARE(last, int(Status::ActivationNotStarted));
            QCOMPARE(d->GetStatus(), int(Status::ActivationNotStarted));
            QVERIFY(Find(log, kActivate) < 0);
            QVERIFY(!sim_->device(ip).activated);
        } else if (kind == QLatin1String("second password")) {
            QVERIFY(Find(log, kActivate, 200) >= 0);
            QCOMPARE(sim_->device(ip).users.front().password, std::string(kSecondDefault));
            // And the device logged in with it for its upgrade.
            QVERIFY2(last == Status::Succeeded, why);
            QCOMPARE(sim_->device(ip).software, std::string(kNewVersion));
        } else if (kind == QLatin1String("refused")) {
            QCOMPARE(last, int(Status::KeyError));
            QCOMPARE(d->GetStatus(), int(Status::KeyError));
            QVERIFY(Find(log, kToken) < 0);
        }
        s->companyId = 1;
        s->curProtocol = 0;
        sim_->removeDevice(ip);
    }

    // A device of the test's own in front of a simulated one refuses a step of the push by
    // name: the chain ends on that refusal, and the row says what the device said (in the
    // program's words where they fit, else in the device's); a success without a token is a
    // failed upgrade, not a refusal. Nothing reaches the device past the refused step: no
    // pack, no reset.
    void refusedByName_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("row"); // in English
        QTest::newRow("token: proof of the password refused")
            << QByteArray(kToken) << 200 << QByteArray(R"({"result":"secondary_authentication_failed"})")
            << int(Status::UpgradeRejected) << "Upgrade rejected by device: Authentication failed";
        QTest::newRow("token: success without a token")
            << QByteArray(kToken) << 200 << QByteArray(R"({"result":"success","data":{}})") << int(Status::UpgradeFailed)
            << "Upgrade failed";
        QTest::newRow("token: 403") << QByteArray(kToken) << 403 << QByteArray(R"({"result":"csrf_token_invalid"})")
                                    << int(Status::UpgradeRejected)
                                    << "Upgrade rejected by device: HTTP 403: csrf_token_invalid";
        QTest::newRow("upload: 413, taken whole")
            << QByteArray(kUpload) << 413 << QByteArray(R"({"result":"file_too_large"})") << int(Status::UpgradeRejected)
            << "Upgrade rejected by device: HTTP 413: file_too_large";
    }
    void refusedByName()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, answer);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, row);
        const std::string ip = AddSingle();
        QVERIFY(!ip.empty());
        std::unique_ptr<DeviceInfo> d(FromSim(sim_->device(ip)));
        DeviceRelay relay;
        QVERIFY(relay.Start(QString::fromStdString(ip), quint16(d->searchInfo.webPort)));
        relay.SetRule(DeviceRelay::AnswerAt(path, answer, body));
        d->searchInfo.webPort = relay.Port();
        Pages pages;
        const QList<int> seen = Statuses(RunChain(d.get(), pages, QString::fromLatin1(kTypedPassword)));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), status);
        QTRY_VERIFY_WITH_TIMEOUT(!d->IsBusyForPage() && d->HoldCount() == 0, 30000);
        QVERIFY(CreateLanguageTable(testenv::DistDir() + "/Language/ENU.xml"));
        const QString shown = d->StatusText(seen.last());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        QCOMPARE(shown, row);
        const std::vector<devsim::LogEntry> log = sim_->log(ip);
        QVERIFY(Find(log, kUpload) < 0 && Find(log, kReset) < 0);
        QCOMPARE(relay.Count(kUpload), path == kUpload ? 1 : 0);
        QCOMPARE(sim_->device(ip).software, std::string(kOldVersion));
        sim_->removeDevice(ip);
    }

    // A second run of the same device object searches from scratch: the device found in
    // the first run must be found again, or the second run ends "not found".
    void secondRunSearchesAgain()
    {
        const std::string ip = AddSingle();
        std::unique_ptr<DeviceInfo> d(FromSim(sim_->device(ip)));
        Pages first;
        QCOMPARE(Statuses(RunChain(d.get(), first, QString::fromLatin1(kTypedPassword))).last(),
                 int(Status::Succeeded));
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 10000);
        sim_->update(ip, [](devsim::DeviceSetup& s) { s.software = kOldVersion; });
        sim_->addFault(ip, {devsim::Fault::NeverComeBack, ""});
        QTRY_VERIFY_WITH_TIMEOUT(!d->IsBusyForPage(), 30000);
        Pages second;
        const QList<int> seen = Statuses(RunChain(d.get(), second, QString::fromLatin1(kTypedPassword)));
        QCOMPARE(seen.last(), int(Status::NotFoundAfterUpgrade));
        QVERIFY(!seen.contains(Status::FoundAfterUpgrade));
        sim_->removeDevice(ip);
    }
};

QTEST_MAIN(TestAutoUpgradeSim)
#include "tst_autoupgrade_sim.moc"
