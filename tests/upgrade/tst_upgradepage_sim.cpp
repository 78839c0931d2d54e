// The manual upgrade page end to end against simulated devices, over the native protocol
// (protocol 1) and the HTTP interface (protocol 0): 41 devices checked in the page's table,
// the pack named in the path edit, the run through the scheduler, the devices' sessions and
// uploads, the reboots, the verifier's search passes and the day's records workbook read
// back with python3-openpyxl. Of the 41, 35 come back with the pack's version, 2 with the old
// one, 1 never, 1 refuses the password, 1 answers that it waits for its first password and 1
// drops the upload. A device counts as upgraded
// only when the simulator took the whole pack (it checks the pack's digest) and the search
// saw the new version. The verification seconds are scaled down, and the clock runs as fast.
// Devices of the test's own in front of simulated ones refuse a step by name, and the rows and
// records say what they said.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/apppaths.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicerelay.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "firmwarepack.h"
#include "listeddevice.h"
#include "pagefixture.h"
#include "simdevices.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "upgrade/upgradescheduler.h"
#include "upgrade/upgradeframe.h"
#include "upgrade/upgraderun.h"
#include "upgrade/upgraderecords.h"
#include "table/columnsets.h"
#include "widgets/lineedit.h"
#include "upgradefixture.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

using namespace pagefixture;
using upgradefixture::ReadWorkbook;
using upgradefixture::SheetRead;
using upgradefixture::TestClock;

namespace {

// One verification second; the hold is then 11.5 s and the budget 30 s: room for several
// search passes of about 3 s each even when a loaded machine (a sanitizer build beside the
// suite) brings the last devices of a wave back late.
constexpr int kSecondMs = 100;

constexpr char kOldVersion[] = "V1.0.0.1";
constexpr char kNewVersion[] = "V2.3.0.9";
constexpr char kUploadPath[] = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr char kNativeUpgrade[] = "native/upgrade";

// This suite's loopback range, one per program so both can run at once.
std::string Net(const char* tail)
{
    return testnet::Net("tst_upgradepage_sim", TQ_TEST_VARIANT, tail);
}

// The most uploads the simulator saw running at once: its log entries of the uploads as
// intervals, an end counted before a start of the same millisecond.
int PeakUploads(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    std::vector<std::pair<int64_t, int>> marks;
    for (const devsim::LogEntry& e : log) {
        if (e.path != path)
            continue;
        marks.emplace_back(e.startMs, 1);
        marks.emplace_back(e.endMs, -1);
    }
    std::sort(marks.begin(), marks.end());
    int now = 0, peak = 0;
    for (const auto& m : marks)
        peak = std::max(peak, now += m.second);
    return peak;
}

// How the 41 devices of the farm end.
enum class Fate { NewVersion, OldVersion, NeverBack, WrongPassword, NotActivated, DroppedUpload };

} // namespace

class TestUpgradePageSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::map<std::string, Fate> fates_;
    std::unique_ptr<ToolBarFrame> toolBar_;
    std::unique_ptr<UpgradeFrame> page_;
    QList<DeviceInfo*> devices_;
    std::string pack_;
    QString packPath_;
    std::map<std::string, int64_t> uploadedBefore_;
    // Every message box is answered (none is waited on) and kept, to be checked.
    Messages messages_;

    bool PageBack() const
    {
        return page_->Form().m_pBtnUpgrade->isEnabled() && page_->Form().m_pEditFilePath->isEnabled()
               && !toolBar_->IsRunInProgress();
    }
    bool Idle() const
    {
        if (WorkThreadPool::GetInstance()->QueuedCount() != 0)
            return false;
        for (DeviceInfo* d : devices_)
            if (d->busy.load() || d->sessionPending.load() || d->thread() != qApp->thread())
                return false;
        return true;
    }
    DeviceInfo* Device(const QString& ip) const
    {
        for (DeviceInfo* d : devices_)
            if (d->GetIp() == ip)
                return d;
        return nullptr;
    }
    // Every device as the farm made it: the old version, its fault for the fate.
    void ResetFarm(int protocol)
    {
        sim_->clearLog();
        for (const auto& f : fates_) {
            const std::string& ip = f.first;
            sim_->clearFaults(ip);
            if (!sim_->isUp(ip))
                sim_->reboot(ip); // the one that stayed away last time
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 20000);
            uploadedBefore_[ip] = sim_->uploadedBytes(ip);
            sim_->update(ip, [](devsim::DeviceSetup& s) { s.software = kOldVersion; });
            const char* path = protocol == 1 ? kNativeUpgrade : kUploadPath;
            switch (f.second) {
            case Fate::OldVersion: sim_->addFault(ip, {devsim::Fault::ComeBackOldVersion, path}); break;
            case Fate::NeverBack: sim_->addFault(ip, {devsim::Fault::NeverComeBack, ""}); break;
            case Fate::DroppedUpload: sim_->addFault(ip, {devsim::Fault::CloseMidUpload, path, -1, 60000}); break;
            default: break;
            }
        }
        // The table as a new search lists it: the old versions, blank statuses.
        for (DeviceInfo* d : devices_) {
            std::memset(d->searchInfo.software, 0, sizeof d->searchInfo.software);
            CopyLatin1(QString::fromLatin1(kOldVersion), d->searchInfo.software, sizeof d->searchInfo.software);
        }
        page_->RefreshDeviceList();
    }

    // The status column of the page's table.
    int StatusColumn() const
    {
        const std::vector<int>& columns = page_->Model()->ColumnTextIds();
        return int(std::find(columns.begin(), columns.end(), int(ColumnId::Status)) - columns.begin());
    }
    // Upgrades the picked devices with the pack at `path`, into a records folder emptied
    // first, until the page is back and the devices are idle; then the run's records by the
    // device's address (column 4), read back from the workbook.
    void UpgradeAndReadRecords(const QString& path, const QList<DeviceInfo*>& picked,
                               std::map<std::string, QStringList>& byIp)
    {
        QDir(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records")).removeRecursively();
        page_->Form().m_pEditFilePath->setText(path);
        page_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page_, picked);
        page_->Form().m_pBtnUpgrade->click();
        QVERIFY(testenv::WaitFor([&] { return !page_->ReadingPack(); }, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(PageBack(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);

        const SheetRead book = ReadWorkbook(page_->Run().Verifier()->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        for (const QStringList& row : book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet)).mid(1))
            byIp[row.value(4).toStdString()] = row;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        QVERIFY(devsim::RaiseFileLimit(60));
        testenv::UseDeviceTestTimeouts();
        SetTimingForTesting(upgradefixture::ScaledTiming(kSecondMs));
        TestClock::Run(upgradefixture::kNoonMs, 1000 / kSecondMs);
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        InitDeviceLibraries();

        devsim::DeviceSetup templ;
        templ.rebootMs = 1000;
        templ.software = kOldVersion;
        const std::vector<std::string> ips = sim_->addDevices(39, Net("1.1"), templ);
        QCOMPARE(int(ips.size()), 39);
        for (std::size_t i = 0; i < ips.size(); ++i)
            fates_[ips[i]] = i < 35 ? Fate::NewVersion : i < 37 ? Fate::OldVersion : i == 37 ? Fate::NeverBack
                                                                                     : Fate::DroppedUpload;
        devsim::DeviceSetup other = templ;
        other.ip = Net("2.1");
        other.users = {{"admin", "Other999x"}};
        QCOMPARE(sim_->addDevice(other), other.ip);
        fates_[other.ip] = Fate::WrongPassword;
        devsim::DeviceSetup inactive = templ;
        inactive.ip = Net("2.2");
        inactive.activated = false;
        QCOMPARE(sim_->addDevice(inactive), inactive.ip);
        fates_[inactive.ip] = Fate::NotActivated;

        // A pack of 200 KiB the devices take; the page reads it from the path edit.
        pack_ = devsim::MakeFirmwarePack("*", kNewVersion, 200 * 1024);
        packPath_ = dir_.filePath(QStringLiteral("cam_v2.sw"));
        std::ofstream(packPath_.toStdString(), std::ios::binary).write(pack_.data(), std::streamsize(pack_.size()));

        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = 1;
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QStringLiteral("Admin123");
        for (const std::string& ip : sim_->devices())
            devices_ << FromSim(sim_->device(ip));
        QCOMPARE(devices_.size(), 41);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        BuildPage(PageUpgrade, toolBar_, page_);
        QCOMPARE(page_->Model()->rowCount(), 41);
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        page_.reset();
        StopSimPages(toolBar_, farm_);
        TestClock::System();
    }

    void upgradeForty_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("limit");
        QTest::newRow("native protocol (1)") << 1 << 10;
        QTest::newRow("HTTP interface (0)") << 0 << 30;
        // The limit of the native protocol stays until the next protocol notice.
        QTest::newRow("HTTP interface, 10 at once") << 0 << 10;
    }
    void upgradeForty()
    {
        QFETCH(int, protocol);
        QFETCH(int, limit);
        ZQAppSetting::GetInstance()->curProtocol = limit == 10 ? 1 : 0;
        QEvent changed{QEvent::Type(EventProtocolChanged)};
        QCoreApplication::sendEvent(page_.get(), &changed);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        QCOMPARE(page_->Run().Scheduler()->UploadLimit(), limit);
        ResetFarm(protocol);
        QDir(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records")).removeRecursively();

        page_->Form().m_pEditFilePath->setText(packPath_);
        page_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page_, devices_);
        // Every text a row's status cell shows from the click on, as the table announces
        // its changes to the view.
        const int statusColumn = StatusColumn();
        QVERIFY(statusColumn < int(page_->Model()->ColumnTextIds().size()));
        std::map<const DeviceInfo*, QStringList> shown;
        const auto look = [&] {
            for (const DeviceInfo* d : devices_) {
                QStringList& texts = shown[d];
                const QString now = Cell(*page_, d, statusColumn);
                if (texts.isEmpty() || texts.last() != now)
                    texts << now;
            }
        };
        QList<QMetaObject::Connection> watches;
        watches << connect(page_->Proxy(), &QAbstractItemModel::dataChanged, this,
                           [&](const QModelIndex&, const QModelIndex&) { look(); });
        // And what a row shows the moment the verifier takes its device over, before the
        // countdown's first tick.
        std::map<const DeviceInfo*, QString> atHandOver;
        for (DeviceInfo* d : devices_)
            watches << connect(d, &DeviceInfo::uploadFinished, this, [&, statusColumn](DeviceInfo* device) {
                atHandOver[device] = Cell(*page_, device, statusColumn);
            });
        page_->Form().m_pBtnUpgrade->click();
        QVERIFY(testenv::WaitFor([&] { return !page_->ReadingPack(); }, 30000));
        look();
        QVERIFY(!PageBack());
        QCOMPARE(page_->Run().Verifier()->Records().size(), 41);
        // The page comes back only once every record has ended and the records are saved.
        QTRY_VERIFY_WITH_TIMEOUT(PageBack(), 180000);
        for (const QMetaObject::Connection& c : watches)
            disconnect(c);
        look();
        // No row is blank while its device is in the run: a device whose upload is done says
        // so until the countdown starts.
        for (const auto& f : fates_) {
            const DeviceInfo* d = Device(QString::fromStdString(f.first));
            const QStringList& texts = shown[d];
            const QString seen = QString::fromStdString(f.first) + ": " + texts.join(QStringLiteral(" | "))
                                 + " / at the hand-over: " + atHandOver[d];
            QVERIFY2(!texts.isEmpty() && !texts.contains(QString()), qPrintable(seen));
            QVERIFY2(atHandOver.count(d) && !atHandOver[d].isEmpty(), qPrintable(seen));
        }
        const QString recordsPath = page_->Run().Verifier()->LastRecordsPath();
        QVERIFY(page_->Run().Verifier()->Records().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);

        const SheetRead book = ReadWorkbook(recordsPath);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.sheets, QStringList{QString::fromLatin1(kUpgradeRecordsSheet)});
        const QList<QStringList> rows = book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet));
        QCOMPARE(rows.size(), 42);
        QCOMPARE(rows[0].value(0), QStringLiteral("Mac"));

        std::map<std::string, QStringList> byIp;
        for (const QStringList& row : rows.mid(1))
            byIp[row.value(4).toStdString()] = row;
        QCOMPARE(int(byIp.size()), 41);
        int succeeded = 0;
        for (const auto& f : fates_) {
            const std::string& ip = f.first;
            QVERIFY2(byIp.count(ip), ip.c_str());
            const QStringList& row = byIp[ip];
            const devsim::DeviceSetup now = sim_->device(ip);
            // The version the device itself reported as its upload started; none where it
            // never got that far (its login refused), never the listed one.
            const bool loggedIn = f.second != Fate::WrongPassword && f.second != Fate::NotActivated;
            QCOMPARE(row.value(5), loggedIn ? QString::fromLatin1(kOldVersion) : QString());
            QCOMPARE(row.value(0), QString::fromStdString(now.mac));
            const QString why = QStringLiteral("%1: %2 / %3").arg(QString::fromStdString(ip), row.value(9), row.value(10));
            switch (f.second) {
            case Fate::NewVersion:
                QVERIFY2(row.value(9) == QLatin1String("Succeed"), qPrintable(why));
                QCOMPARE(row.value(6), QString::fromLatin1(kNewVersion));
                QCOMPARE(row.value(10), QString());
                // The table shows what the search found, and the device keeps the media port
                // its native sessions need, whichever search heard it.
                QCOMPARE(QString::fromLatin1(Device(QString::fromStdString(ip))->searchInfo.software),
                         QString::fromLatin1(kNewVersion));
                QCOMPARE(int(Device(QString::fromStdString(ip))->searchInfo.mediaPort), now.mediaPort);
                break;
            case Fate::OldVersion:
                QCOMPARE(row.value(9), QStringLiteral("Failed"));
                QCOMPARE(row.value(6), QString::fromLatin1(kOldVersion));
                QCOMPARE(row.value(10), GetUpgradeFailReasons(ReasonSameVersion));
                break;
            case Fate::NeverBack:
                QCOMPARE(row.value(9), QStringLiteral("Failed"));
                QCOMPARE(row.value(10), QStringLiteral("Search failed after 300 seconds."));
                break;
            case Fate::WrongPassword:
                QCOMPARE(row.value(9), QStringLiteral("Failed"));
                QCOMPARE(row.value(10), GetUpgradeFailReasons(ReasonLoginFailed));
                QCOMPARE(sim_->uploadedBytes(ip), uploadedBefore_[ip]);
                break;
            case Fate::NotActivated: {
                // The reason names what the row says, not a failed login.
                QCOMPARE(row.value(9), QStringLiteral("Failed"));
                QCOMPARE(page_->StatusOf(Device(QString::fromStdString(ip))), int(Status::NotActivated));
                QCOMPARE(row.value(10), GetUpgradeFailReasons(ReasonNotActivated));
                QCOMPARE(sim_->uploadedBytes(ip), uploadedBefore_[ip]);
                break;
            }
            case Fate::DroppedUpload:
                QCOMPARE(row.value(9), QStringLiteral("Failed"));
                QVERIFY(!row.value(10).isEmpty());
                QCOMPARE(now.software, std::string(kOldVersion));
                // Over HTTP a transfer that broke is a failed upload, not the device's refusal.
                if (protocol == 0) {
                    QCOMPARE(page_->StatusOf(Device(QString::fromStdString(ip))), int(Status::UploadFailed));
                    QCOMPARE(row.value(10), GetUpgradeFailReasons(ReasonUploadDisconnected));
                }
                break;
            }
            // Upgraded only when the device took the whole pack and now runs its version.
            if (row.value(9) == QLatin1String("Succeed")) {
                ++succeeded;
                QCOMPARE(sim_->uploadedBytes(ip) - uploadedBefore_[ip], int64_t(pack_.size()));
                QCOMPARE(now.software, std::string(kNewVersion));
            }
        }
        QCOMPARE(succeeded, 35);
        const int peak = PeakUploads(sim_->log(), protocol == 1 ? "native/upgrade-data" : kUploadPath);
        QVERIFY2(peak >= 1 && peak <= limit, qPrintable(QStringLiteral("%1 uploads at once").arg(peak)));
    }

    // A clone of a device (its MAC, serial number and device id) at an address of its own
    // answers the run's version read before the device, naming the device's address, with
    // V0.0.0.9, and is gone once the upload runs; the device runs V2.0.0.0, its pack states no
    // version (a byte of its version field is not ASCII) and does not take. The read hears
    // every answer with the address it came from: the device's version before is not known,
    // so nothing tells whether the upgrade took. Its record and its row say it could not be
    // told from another device answering as it; never "Succeed".
    void cloneAtVersionRead()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        devsim::DeviceSetup own;
        own.ip = Net("3.1");
        own.software = "V2.0.0.0";
        own.rebootMs = 1000;
        devsim::FillIdentity(own);
        QCOMPARE(sim_->addDevice(own), own.ip);
        sim_->addFault(own.ip, {devsim::Fault::ComeBackOldVersion, kUploadPath});
        sim_->addFault(own.ip, {devsim::Fault::Slow, "discovery", -1, 400}); // the clone answers first
        const devsim::DeviceSetup device = sim_->device(own.ip);
        devsim::DeviceSetup clone;
        clone.ip = Net("3.2");
        clone.mac = device.mac;
        clone.serial = device.serial;
        clone.devId = device.devId;
        clone.answersAs = device.ip;
        clone.software = "V0.0.0.9";
        QCOMPARE(sim_->addDevice(clone), clone.ip);
        DeviceInfo* d = FromSim(device);
        devices_ << d;
        DeviceInfoMng::GetInstance()->SetLanDevices(devices_);
        page_->RefreshDeviceList();

        const QString path = dir_.filePath(QStringLiteral("unstated.sw"));
        const std::string pack = testenv::BuildPack("*", std::string(kNewVersion) + "\xE9", testenv::PackBody(64 * 1024));
        std::ofstream(path.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
        QDir(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records")).removeRecursively();
        page_->Form().m_pEditFilePath->setText(path);
        page_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page_, {d});
        page_->Form().m_pBtnUpgrade->click();
        // Gone once its answers to the version read are in: the upload follows the read.
        QVERIFY(testenv::WaitFor(
            [&] {
                for (const devsim::LogEntry& e : sim_->log(device.ip))
                    if (e.path == kUploadPath)
                        return true;
                return false;
            },
            60000));
        sim_->removeDevice(clone.ip);
        QTRY_VERIFY_WITH_TIMEOUT(PageBack(), 120000);
        const SheetRead book = ReadWorkbook(page_->Run().Verifier()->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        const QList<QStringList> rows = book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet));
        QCOMPARE(rows.size(), 2);
        const QStringList& row = rows[1];
        const QString why = row.join(QStringLiteral(" | "));
        QVERIFY2(row.value(9) == QLatin1String("Failed"), qPrintable(why));
        QVERIFY2(row.value(10) == GetUpgradeFailReasons(ReasonLookalike), qPrintable(why));
        // Neither the clone's version nor the listed one: the device's own was not read.
        QCOMPARE(row.value(5), QString());
        QCOMPARE(row.value(6), QString());
        // The row says why, in the test language (text n reads "T<n>").
        const int statusColumn = StatusColumn();
        QCOMPARE(d->overallStatus.load(), int(Status::NotToldFromLookalike));
        QCOMPARE(Cell(*page_, d, statusColumn), QStringLiteral("T%1").arg(TextId::CannotTellFromLookalike));
        QCOMPARE(d->GetSoftwareVersion(), QStringLiteral("V2.0.0.0"));
        QCOMPARE(sim_->device(device.ip).software, std::string("V2.0.0.0"));
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        devices_.removeAll(d);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        page_->RefreshDeviceList();
        sim_->removeDevice(device.ip);
    }

    // Each row and record says what happened, over either protocol, for a pack of one model
    // (it states its version), and for a pack whose body is not the one its header names (the
    // demo's corrupt pack):
    //  - a device of another model refuses the first as it is announced, and every device
    //    refuses the second once it has it whole: its row reads as refused by the device, its
    //    record's reason as the native refusal's; nothing is uploaded of a pack refused as it
    //    is announced (over HTTP the device answers the token request without a token), and
    //    the whole of one refused once it is uploaded (over HTTP the device answers the upload
    //    with 400 and the fault it found);
    //  - a device that runs another version than it is listed with, whose version cannot be
    //    read before its upgrade and which the pack does not take: its record's "Old Version"
    //    is empty, never the version it is listed with.
    void refusedAndUnread_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("native protocol (1)") << 1 << false;
        QTest::newRow("HTTP interface (0)") << 0 << false;
        QTest::newRow("native protocol (1), corrupt pack") << 1 << true;
        QTest::newRow("HTTP interface (0), corrupt pack") << 0 << true;
    }
    void refusedAndUnread()
    {
        QFETCH(int, protocol);
        QFETCH(bool, corrupt);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        // Two addresses of their own for every row.
        const int first = 10 * (2 * int(corrupt) + protocol) + 1;
        devsim::DeviceSetup other;
        other.ip = Net(("4." + std::to_string(first)).c_str());
        other.model = "IPC-TQ420";
        other.rebootMs = 1000;
        devsim::FillIdentity(other);
        QCOMPARE(sim_->addDevice(other), other.ip);
        devsim::DeviceSetup behind;
        behind.ip = Net(("4." + std::to_string(first + 1)).c_str());
        behind.rebootMs = 1000;
        devsim::FillIdentity(behind);
        QCOMPARE(sim_->addDevice(behind), behind.ip);
        const QList<DeviceInfo*> picked{FromSim(sim_->device(other.ip)), FromSim(sim_->device(behind.ip))};
        // Listed with kOldVersion; it has run V2.0.0.0 since, and keeps it.
        sim_->update(behind.ip, [](devsim::DeviceSetup& s) { s.software = "V2.0.0.0"; });
        if (protocol == 0)
            sim_->addFault(behind.ip, {devsim::Fault::SilentDiscovery, "", 1}); // the run's probe
        else
            sim_->addFault(behind.ip, {devsim::Fault::RefuseCommand, "native/devinfo"});
        sim_->addFault(behind.ip, {devsim::Fault::ComeBackOldVersion, protocol == 1 ? kNativeUpgrade : kUploadPath});
        devices_ << picked;
        DeviceInfoMng::GetInstance()->SetLanDevices(devices_);
        page_->RefreshDeviceList();

        const QString path = dir_.filePath(corrupt ? QStringLiteral("corrupt.sw") : QStringLiteral("tq200.sw"));
        std::string pack = testenv::BuildPack(corrupt ? "*" : "IPC-TQ200", kNewVersion, testenv::PackBody(64 * 1024));
        if (corrupt)
            pack.back() = char(pack.back() ^ 0x5a); // as the demo's: the body no longer matches its digest
        std::ofstream(path.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
        std::map<std::string, QStringList> byIp;
        UpgradeAndReadRecords(path, picked, byIp);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(int(byIp.size()), 2);
        const int statusColumn = StatusColumn();

        const QStringList refused = byIp[other.ip];
        const QString whyRefused = refused.join(QStringLiteral(" | "));
        QVERIFY2(refused.value(9) == QLatin1String("Failed"), qPrintable(whyRefused));
        QVERIFY2(refused.value(10) == GetUpgradeFailReasons(ReasonFileMismatch), qPrintable(whyRefused));
        // Read from the device where it was read before the refusal, else none.
        QVERIFY2(refused.value(5).isEmpty() || refused.value(5) == QLatin1String(kOldVersion), qPrintable(whyRefused));
        QCOMPARE(refused.value(6), QString());
        QCOMPARE(page_->StatusOf(picked[0]), int(Status::UpgradeRejected));
        QCOMPARE(Cell(*page_, picked[0], statusColumn), QStringLiteral("T28"));
        if (protocol == 0) {
            // Nothing of the pack refused as it was announced; the whole of the corrupt one,
            // answered with the fault the device found.
            QCOMPARE(sim_->uploadedBytes(other.ip), corrupt ? int64_t(pack.size()) : int64_t(0));
            int uploads = 0;
            for (const devsim::LogEntry& e : sim_->log(other.ip)) {
                if (e.path != kUploadPath)
                    continue;
                ++uploads;
                QCOMPARE(e.status, 400);
            }
            QCOMPARE(uploads, corrupt ? 1 : 0);
        }
        QCOMPARE(sim_->device(other.ip).software, std::string(kOldVersion));

        const QStringList unread = byIp[behind.ip];
        const QString whyUnread = unread.join(QStringLiteral(" | "));
        QVERIFY2(unread.value(9) == QLatin1String("Failed"), qPrintable(whyUnread));
        QVERIFY2(unread.value(5).isEmpty(), qPrintable(whyUnread));
        QCOMPARE(sim_->device(behind.ip).software, std::string("V2.0.0.0"));
        // The corrupt pack is refused by this device too.
        if (corrupt) {
            QVERIFY2(unread.value(10) == GetUpgradeFailReasons(ReasonFileMismatch), qPrintable(whyUnread));
            QCOMPARE(page_->StatusOf(picked[1]), int(Status::UpgradeRejected));
        }

        for (DeviceInfo* d : picked)
            devices_.removeAll(d);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        page_->RefreshDeviceList();
        for (const std::string& ip : {other.ip, behind.ip})
            sim_->removeDevice(ip);
    }

    // Over HTTP, devices of the test's own in front of simulated ones refuse a step of the
    // upgrade by name: one the token request (a proof of the password it no longer takes),
    // one the whole upload (413, too large). Each row says that the device refused, and why;
    // each record says so in the device's words, not that the file does not match.
    void refusedByName()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        struct Refusing {
            const char* tail;
            QByteArray path;
            int status;
            QByteArray body;
            QString reason;
        };
        const Refusing refusing[] = {
            {"5.1", "/API/Maintenance/SystemUpgrade/Token", 200,
             R"({"result":"secondary_authentication_failed"})",
             QStringLiteral("Upgrade rejected by device: secondary_authentication_failed.")},
            {"5.2", kUploadPath, 413, R"({"result":"file_too_large"})",
             QStringLiteral("Upgrade rejected by device: HTTP 413: file_too_large.")},
        };
        std::vector<std::unique_ptr<DeviceRelay>> relays;
        QList<DeviceInfo*> picked;
        for (const Refusing& r : refusing) {
            devsim::DeviceSetup setup;
            setup.ip = Net(r.tail);
            setup.rebootMs = 1000;
            devsim::FillIdentity(setup);
            QCOMPARE(sim_->addDevice(setup), setup.ip);
            auto relay = std::make_unique<DeviceRelay>();
            QVERIFY(relay->Start(QString::fromStdString(setup.ip), quint16(setup.webPort)));
            relay->SetRule(DeviceRelay::AnswerAt(r.path, r.status, r.body));
            DeviceInfo* d = FromSim(sim_->device(setup.ip));
            d->searchInfo.webPort = relay->Port();
            picked << d;
            relays.push_back(std::move(relay));
        }
        devices_ << picked;
        DeviceInfoMng::GetInstance()->SetLanDevices(devices_);
        page_->RefreshDeviceList();

        std::map<std::string, QStringList> byIp;
        UpgradeAndReadRecords(packPath_, picked, byIp);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(int(byIp.size()), 2);
        const int statusColumn = StatusColumn();
        for (int i = 0; i < picked.size(); ++i) {
            const std::string ip = picked[i]->GetIp().toStdString();
            const QStringList record = byIp[ip];
            const QString why = record.join(QStringLiteral(" | "));
            QVERIFY2(record.value(9) == QLatin1String("Failed"), qPrintable(why));
            QVERIFY2(record.value(10) == refusing[i].reason, qPrintable(why));
            QCOMPARE(page_->StatusOf(picked[i]), int(Status::UpgradeRejected));
            // The row in the test language (text n reads "T<n>"): the refusal with its reason.
            QCOMPARE(Cell(*page_, picked[i], statusColumn), QStringLiteral("T%1").arg(TextId::UpgradeRefusedBecause));
            // Nothing reached the device past the refused step.
            QCOMPARE(sim_->uploadedBytes(ip), int64_t(0));
            QVERIFY(sim_->device(ip).software != std::string(kNewVersion));
        }
        // The relay took the second device's whole pack before it refused it.
        QCOMPARE(relays[1]->Count(kUploadPath), 1);
        for (const TestHttpRequest& request : relays[1]->Requests())
            if (request.target == kUploadPath)
                QCOMPARE(request.body.size(), int(pack_.size()));

        for (DeviceInfo* d : picked)
            devices_.removeAll(d);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        page_->RefreshDeviceList();
        for (const Refusing& r : refusing)
            sim_->removeDevice(Net(r.tail));
    }

    // The page's small runs over either protocol: restore defaults (company 36), query the
    // version text and match it (company 13). Every row ends with the outcome of the
    // operation it ran, never on "Please wait...": 5 for restored parameters, 24 for a text
    // read, the login's 0 for a match (whose comparison has a column of its own), 3 for the
    // device with another password; and the page comes back, with no message box (the devices
    // upgraded above can still hold a native session). The restore and the query are TQNet
    // requests under either protocol.
    void smallRuns_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol (1)") << 1;
        QTest::newRow("HTTP interface (0)") << 0;
    }
    void smallRuns()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        QList<DeviceInfo*> healthy;
        std::string wrong;
        for (const auto& f : fates_) {
            if (f.second == Fate::WrongPassword)
                wrong = f.first;
            else if (f.second == Fate::NewVersion && healthy.size() < 3)
                healthy << Device(QString::fromStdString(f.first));
        }
        QVERIFY(!wrong.empty() && healthy.size() == 3);
        const QList<DeviceInfo*> picked = healthy + QList<DeviceInfo*>{Device(QString::fromStdString(wrong))};
        const QStringList texts{QStringLiteral("V-A"), QStringLiteral("V-B"), QStringLiteral("V-A")};
        for (int i = 0; i < picked.size(); ++i) {
            const std::string ip = picked[i]->GetIp().toStdString();
            sim_->clearFaults(ip);
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 20000);
            sim_->update(ip, [&](devsim::DeviceSetup& s) {
                s.lastResetFlags.clear();
                s.matchText = texts.value(i, QStringLiteral("V-C")).toStdString();
            });
            picked[i]->queriedMatchText.clear();
        }
        auto run = [&](int company, QPushButton* (*button)(const UpgradeFrame&), const QString& version,
                       std::unique_ptr<UpgradeFrame>& page, std::unique_ptr<ToolBarFrame>& bar) {
            ZQAppSetting::GetInstance()->companyId = company;
            BuildPage(PageUpgrade, bar, page);
            page->Form().m_pEditVersion->setText(version);
            Check(*page, picked);
            messages_.shown.clear();
            button(*page)->click();
            return testenv::WaitFor(
                [&] {
                    if (!Idle() || page->IsRunning() || bar->IsRunInProgress())
                        return false;
                    for (DeviceInfo* d : picked)
                        if (page->StatusOf(d) == Status::PleaseWait)
                            return false;
                    return true;
                },
                60000);
        };
        std::unique_ptr<ToolBarFrame> bar;
        std::unique_ptr<UpgradeFrame> page;
        const DeviceInfo* refused = picked.last();

        QVERIFY(run(36, [](const UpgradeFrame& p) { return p.Form().m_pBtnDefault; }, QString(), page, bar));
        QVERIFY2(messages_.shown.isEmpty(), qPrintable(messages_.Texts().join(QStringLiteral(" | "))));
        for (DeviceInfo* d : healthy) {
            QCOMPARE(page->StatusOf(d), int(Status::Succeeded));
            QVERIFY(!sim_->device(d->GetIp().toStdString()).lastResetFlags.empty());
        }
        QCOMPARE(page->StatusOf(refused), int(Status::WrongPassword));
        QVERIFY(sim_->device(wrong).lastResetFlags.empty());
        QVERIFY(page->Form().m_pBtnUpgrade->isEnabled());
        page.reset();

        QVERIFY(run(13, [](const UpgradeFrame& p) { return p.Form().m_pBtnQuery; }, QString(), page, bar));
        QVERIFY2(messages_.shown.isEmpty(), qPrintable(messages_.Texts().join(QStringLiteral(" | "))));
        for (int i = 0; i < healthy.size(); ++i) {
            QCOMPARE(page->StatusOf(healthy[i]), int(Status::QuerySucceeded));
            QCOMPARE(healthy[i]->queriedMatchText, texts[i]);
        }
        QCOMPARE(page->StatusOf(refused), int(Status::WrongPassword));
        QVERIFY(page->Form().m_pBtnQuery->isEnabled());
        page.reset();

        QVERIFY(run(13, [](const UpgradeFrame& p) { return p.Form().m_pBtnMatch; }, QStringLiteral("V-A"), page, bar));
        QVERIFY2(messages_.shown.isEmpty(), qPrintable(messages_.Texts().join(QStringLiteral(" | "))));
        const std::vector<int>& columns = page->Model()->ColumnTextIds();
        const int match = int(std::find(columns.begin(), columns.end(), int(ColumnId::MatchResult)) - columns.begin());
        QVERIFY(match < int(columns.size()));
        const QStringList expected{QStringLiteral("T146"), QStringLiteral("T147"), QStringLiteral("T146")};
        for (int i = 0; i < healthy.size(); ++i) {
            QCOMPARE(page->StatusOf(healthy[i]), int(Status::LoggedIn));
            QCOMPARE(Cell(*page, healthy[i], match), expected[i]);
        }
        QCOMPARE(page->StatusOf(refused), int(Status::WrongPassword));
        page.reset();
        ZQAppSetting::GetInstance()->companyId = 1;
    }
};

QTEST_MAIN(TestUpgradePageSim)
#include "tst_upgradepage_sim.moc"
