// Password change, factory reset and the developer switches end to end: from the starter on
// the worker pool through the session and the dispatch to the simulated device, whose state
// is read back afterwards. Over the native protocol (user records, the reset block) and the
// HTTP interface (administrator entry, account rules, reset range and reset), with the
// device refusing what a real device refuses.

#include "devicetimeouts.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "simrun.h"
#include "devsim.h"
#include "simfarm.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <json/json.h>

#include <QtTest>

#include <memory>

using namespace fixture;
using namespace simrun;

namespace {

// The members of an object, sorted, with their boolean values ("name=1").
QStringList Flags(const Json::Value& data)
{
    QStringList out;
    for (const std::string& name : data.getMemberNames())
        if (data[name].isBool())
            out << QString::fromStdString(name) + (data[name].asBool() ? "=1" : "=0");
    out.sort();
    return out;
}

} // namespace

class TestMaintenanceSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    // A fresh simulated device for each case, so a changed password or a reset never
    // reaches the next case.
    std::unique_ptr<testenv::FreshDevices> fresh_;

    std::unique_ptr<DeviceInfo> Device(const std::string& ip, const QString& password = QStringLiteral("Admin123"))
    {
        auto d = std::make_unique<DeviceInfo>();
        SetAddress(d.get(), QString::fromStdString(ip), 80, 9000);
        d->SetTaskParam({QStringLiteral("admin"), password});
        return d;
    }
    // Runs a starter on the worker pool and waits until the device is free again.
    void Run(DeviceInfo* d, void (*starter)(DeviceInfo*)) { QVERIFY(RunDone(d, starter)); }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartFarm(Net("70.0"), farm_, sim_));
        fresh_ = std::make_unique<testenv::FreshDevices>(*farm_, Net("70."), [](devsim::DeviceSetup& s) {
            s.rebootMs = 200;
        });
    }
    void cleanupTestCase()
    {
        fresh_.reset();
        StopFarm(farm_);
    }
    void init() { SetProfile(1, 0); }

    // ---- Password ----

    // Over the native protocol the first user record takes the new password and the
    // account's own name (never the confirmation, which would rename the account): the long
    // form up to 32 bytes, the short form up to 8. A password the record cannot hold is
    // refused (6) and the device keeps its password. A refused user list ends the change
    // with nothing written; an information block the device does not give counts as zeroed,
    // which means the short form. The list's header is kept with the records.
    void passwordNative_data()
    {
        QTest::addColumn<bool>("longForm");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("refused"); // the native request the device refuses
        QTest::addColumn<int>("status");
        QTest::newRow("long form") << true << "Longer-Pass-2024-abcdefghijklmno" << "" << 5;
        QTest::newRow("short form, 8 bytes") << false << "Abc12345" << "" << 5;
        QTest::newRow("short form, 9 bytes") << false << "Abc123456" << "" << 6;
        QTest::newRow("long form, 33 bytes") << true << "Longer-Pass-2024-abcdefghijklmnop" << "" << 6;
        QTest::newRow("user list refused") << true << "Abc12345" << "native/query" << 6;
        QTest::newRow("no information block, short-form device") << false << "Abc12345" << "native/devinfo" << 5;
        QTest::newRow("no information block, long-form device") << true << "Abc12345" << "native/devinfo" << 6;
    }
    void passwordNative()
    {
        QFETCH(bool, longForm);
        QFETCH(QString, newPassword);
        QFETCH(QString, refused);
        QFETCH(int, status);
        SetProfile(1, 1);
        // A device with long user records also takes passwords as long as they hold.
        const std::string ip = fresh_->AddUp([&](devsim::DeviceSetup& s) {
            s.longUserRecords = longForm;
            if (longForm)
                s.rules.maxLength = 32;
        });
        if (!refused.isEmpty())
            sim_->addFault(ip, {devsim::Fault::RefuseCommand, refused.toStdString(), 1});
        Pages pages;
        auto d = Device(ip);
        d->SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")},
                        NewPasswordParam{newPassword});
        pages.QueuedBy(d.get(), KindChangePassword);
        sim_->clearLog();
        Run(d.get(), &DeviceInfo::StartChangePassword);
        QCOMPARE(d->GetStatus(), status);
        QCOMPARE(d->overallStatus.load(), status);
        const devsim::DeviceSetup after = sim_->device(ip);
        QCOMPARE(QString::fromStdString(after.users.front().password),
                 status == 5 ? newPassword : QStringLiteral("Admin123"));
        QCOMPARE(after.users.front().name, std::string("admin"));
        const bool listed = refused != QLatin1String("native/query");
        QCOMPARE(Count(sim_->log(ip), "native/set"), listed && newPassword.size() <= (longForm ? 32 : 8) ? 1 : 0);
        QCOMPARE(d->userRecords.size(), listed ? 1 : 0);
        const QList<PageCall> calls = pages.log.For(d.get());
        QVERIFY(!calls.isEmpty() && !calls.last().flag && !calls.last().guiThread);
        QCOMPARE(sim_->nativeSessionCount(ip), 0);
        sim_->removeDevice(ip);
    }

    // Over HTTP: the administrator entry is saved back with the new password, which the
    // device then takes at login. The device's account rules refuse a password before any
    // key is asked for (company 43 reads them), and the refusal reaches the row; a wrong
    // login password never gets as far as the save.
    void passwordHttp_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("saved");
        QTest::newRow("changed") << 1 << "Admin123" << "FRESH2024X" << 5 << true;
        QTest::newRow("changed, rules read") << 43 << "Admin123" << "FRESH2024X" << 5 << true;
        QTest::newRow("too short for the rules") << 43 << "Admin123" << "Ab1" << int(Status::PasswordTooShort)
                                                 << false;
        QTest::newRow("lower case not allowed") << 43 << "Admin123" << "freshpass" << int(Status::PasswordLowerNotAllowed)
                                                << false;
        QTest::newRow("device's own rules refuse") << 1 << "Admin123" << "abc" << int(Status::PasswordRulesNotMet)
                                                   << false;
        QTest::newRow("wrong login password") << 1 << "Wrong999" << "Fresh2024x" << int(Status::WrongPassword) << false;
    }
    void passwordHttp()
    {
        QFETCH(int, company);
        QFETCH(QString, login);
        QFETCH(QString, newPassword);
        QFETCH(int, status);
        QFETCH(bool, saved);
        SetProfile(company, 0);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) {
            s.rules.combinations = {"ALPHA", "digit", "special"};
        });
        Pages pages;
        auto d = Device(ip, login);
        d->SetTaskParam({QStringLiteral("admin"), login},
                        NewPasswordParam{newPassword});
        pages.QueuedBy(d.get(), KindChangePassword);
        Run(d.get(), &DeviceInfo::StartChangePassword);
        QCOMPARE(d->GetStatus(), status);
        const auto log = sim_->log(ip);
        QCOMPARE(QString::fromStdString(sim_->device(ip).users.front().password),
                 saved ? newPassword : QStringLiteral("Admin123"));
        const bool ruleRefusal = status >= Status::PasswordSameAsUser && status <= Status::PasswordTooFewKinds;
        if (ruleRefusal)
            QCOMPARE(Count(log, "/API/Maintenance/TransKey/Get"), 0);
        if (status == Status::WrongPassword)
            QCOMPARE(Count(log, "/API/SystemConfig/User/Get"), 0);
        if (saved) {
            // The administrator entry went back whole, with the new password inside it.
            const Json::Value admin = LastBody(log, "/API/SystemConfig/User/Set")["data"]["user_info"]["ADMIN"];
            QCOMPARE(admin["level"].asString(), std::string("administrator"));
            QVERIFY(admin["base_enc_password"].isObject());
        }
        sim_->removeDevice(ip);
    }

    // ---- Factory reset ----

    // Groups over the native protocol: the block's nine bytes as the device received them,
    // the network byte from the network group and its two choices.
    void resetNative_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("allNetwork");
        QTest::addColumn<bool>("exceptNetwork");
        QTest::addColumn<int>("networkByte");
        QTest::newRow("all network") << true << true << false << 1;
        QTest::newRow("except the parameters") << true << false << true << 2;
        QTest::newRow("network group not chosen") << false << true << true << 0;
    }
    void resetNative()
    {
        QFETCH(bool, network);
        QFETCH(bool, allNetwork);
        QFETCH(bool, exceptNetwork);
        QFETCH(int, networkByte);
        SetProfile(1, 1);
        const std::string ip = fresh_->AddUp();
        Pages pages;
        auto d = Device(ip);
        ResetGroupChoice groups;
        groups.display = true;
        groups.advanced = true;
        groups.system = true;
        groups.pairing = true;
        groups.network = network;
        groups.allNetwork = allNetwork;
        groups.exceptNetwork = exceptNetwork;
        d->SetDefaultKeepFlags(groups);
        pages.QueuedBy(d.get(), KindRecoveryDevice);
        Run(d.get(), &DeviceInfo::StartFactoryReset);
        QCOMPARE(d->GetStatus(), 5);
        // display, record, network, alarm, device, system, advanced, intelligent, pairing
        const std::vector<uint8_t> expected{1, 0, uint8_t(networkByte), 0, 0, 1, 1, 0, 1};
        QCOMPARE(sim_->device(ip).lastResetFlags, expected);
        sim_->removeDevice(ip);
    }

    // Items over HTTP: one member per item the device offers, with the chosen values; the
    // device's storage stands in for "device" where the device has no "device" item. The
    // reset shows in the device's state. A device offering nothing gets no reset.
    void resetItemsHttp_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("status");
        const QStringList all{"channel", "record", "event", "ai", "network", "except_network_param", "device", "system",
                              "alarm"};
        QTest::newRow("every item, network kept")
            << all << false
            << QStringList{"ai=0", "alarm=0", "channel=1", "device=1", "event=0", "except_network_param=1",
                           "network=0", "record=0", "system=1"}
            << 5;
        QTest::newRow("every item, network reset")
            << all << true
            << QStringList{"ai=0", "alarm=0", "channel=1", "device=1", "event=0", "except_network_param=0",
                           "network=1", "record=0", "system=1"}
            << 5;
        QTest::newRow("storage in place of device")
            << QStringList{"channel", "storage", "system"} << false
            << QStringList{"channel=1", "storage=1", "system=1"} << 5;
        QTest::newRow("nothing offered") << QStringList{} << false << QStringList{} << int(Status::SettingsUnreadable);
    }
    void resetItemsHttp()
    {
        QFETCH(QStringList, offered);
        QFETCH(bool, network);
        QFETCH(QStringList, sent);
        QFETCH(int, status);
        const std::string ip = fresh_->AddUp([&](devsim::DeviceSetup& s) {
            s.resetItems.clear();
            for (const QString& item : offered)
                s.resetItems.push_back(item.toStdString());
            s.name = "before-reset";
            s.clock.timeZone = "GMT+8:00";
        });
        const devsim::DeviceSetup before = sim_->device(ip);
        Pages pages;
        auto d = Device(ip);
        ResetItemChoice items;
        items.channel = true;
        items.device = true;
        items.system = true;
        items.network = network;
        d->SetDefaultKeepFlagsEx(items);
        pages.QueuedBy(d.get(), KindRecoveryDevice);
        Run(d.get(), &DeviceInfo::StartFactoryReset);
        QCOMPARE(d->GetStatus(), status);
        const auto log = sim_->log(ip);
        const devsim::DeviceSetup after = sim_->device(ip);
        if (status != 5) {
            QCOMPARE(Count(log, "/API/Maintenance/Reset/Set"), 0);
            QCOMPARE(after.name, before.name);
        } else {
            QCOMPARE(Count(log, "/API/Maintenance/Reset/Set"), 1);
            QCOMPARE(Flags(LastBody(log, "/API/Maintenance/Reset/Set")["data"]), sent);
            QVERIFY(after.name.empty());
            QCOMPARE(after.clock.timeZone, devsim::ClockConfig().timeZone);
        }
        sim_->removeDevice(ip);
    }

    // A factory-default type over HTTP: the last of the device's types that names the
    // choice, else the choice's usual name, which a device without it refuses. Over the
    // native protocol there are no types: 6 without a request.
    void resetFactoryType_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("status");
        QTest::newRow("defaults") << 0 << 1 << "restore_defaults_v2" << 5;
        QTest::newRow("not activated") << 0 << 0 << "restore_to_inactive" << 5;
        QTest::newRow("factory, not on the list") << 0 << 2 << "factory_defaults"
                                                  << int(Status::FactoryTypeNotSupported);
        QTest::newRow("native protocol") << 1 << 1 << "" << 6;
    }
    void resetFactoryType()
    {
        QFETCH(int, protocol);
        QFETCH(int, value);
        QFETCH(QString, sent);
        QFETCH(int, status);
        SetProfile(1, protocol);
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) {
            s.factoryTypes = {"restore_defaults_v2", "restore_to_inactive"};
        });
        Pages pages;
        auto d = Device(ip);
        d->SetDefaultMode(value);
        pages.QueuedBy(d.get(), KindRecoveryDevice);
        Run(d.get(), &DeviceInfo::StartFactoryResetByType);
        QCOMPARE(d->GetStatus(), status);
        const auto log = sim_->log(ip);
        QCOMPARE(Count(log, "/API/Maintenance/Reset/Set"), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty())
            QCOMPARE(QString::fromStdString(LastBody(log, "/API/Maintenance/Reset/Set")["data"]["factory_type"].asString()),
                     sent);
        QCOMPARE(sim_->device(ip).activated, !(status == 5 && value == 0));
        // A second run on the same device asks for its types again and chooses the same one.
        if (status == 5) {
            d->SetDefaultMode(value);
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 10000);
            if (value == 0) {
                sim_->removeDevice(ip);
                return;
            }
            sim_->clearLog();
            Run(d.get(), &DeviceInfo::StartFactoryResetByType);
            QCOMPARE(d->GetStatus(), 5);
            const auto again = sim_->log(ip);
            QCOMPARE(Count(again, "/API/Maintenance/Reset/Range"), 1);
            QCOMPARE(QString::fromStdString(LastBody(again, "/API/Maintenance/Reset/Set")["data"]["factory_type"].asString()),
                     sent);
        }
        sim_->removeDevice(ip);
    }

    // ---- Developer switches ----

    // The query reads both switches over HTTP; once telnet reads "true" the next query says
    // so. Over the native protocol there is nothing to read and the set has no request:
    // both end as not supported, nothing is left pending on the row.
    void developer()
    {
        const std::string ip = fresh_->AddUp([](devsim::DeviceSetup& s) {
            s.telnet = true;
            s.exportDisk = false;
        });
        Pages pages;
        auto d = Device(ip);
        pages.QueuedBy(d.get(), KindDeveloper);
        Run(d.get(), &DeviceInfo::StartDeveloperModeQuery);
        QCOMPARE(d->overallStatus.load(), int(Status::SwitchQuerySucceeded));
        QCOMPARE(d->telnetSwitchText, QStringLiteral("true"));
        QCOMPARE(d->exportDiskSwitchText, QStringLiteral("false"));
        Run(d.get(), &DeviceInfo::StartDeveloperModeQuery);
        std::vector<devsim::LogEntry> log = sim_->log(ip);
        QCOMPARE(Count(log, "/API/Maintenance/DeveloperMode/Get"), 2);
        QVERIFY(LastBody(log, "/API/Maintenance/DeveloperMode/Get").isMember("data"));

        Run(d.get(), &DeviceInfo::StartDeveloperModeSet);
        QCOMPARE(d->overallStatus.load(), int(Status::NotSupported));
        SetProfile(1, 1);
        sim_->clearLog();
        Run(d.get(), &DeviceInfo::StartDeveloperModeQuery);
        QCOMPARE(d->overallStatus.load(), int(Status::NotSupported));
        QCOMPARE(Count(sim_->log(ip), "/API/Maintenance/DeveloperMode/Get"), 0);
        // Every run told the developer page, not finished, from its task.
        const QList<PageCall> calls = pages.log.For(d.get());
        QVERIFY(calls.size() >= 4);
        for (const PageCall& c : calls)
            QCOMPARE(c.kind, int(KindDeveloper));
        QVERIFY(!calls.last().flag);
        sim_->removeDevice(ip);
    }
};

QTEST_GUILESS_MAIN(TestMaintenanceSim)
#include "tst_maintenance_sim.moc"
