// The push-upgrade page with a worker pool that records what it queues: its refusals in
// their order, what a run hands each device and which starter each gets, that the page
// stays away while a device is in its chain and comes back when the last chain ends, the
// file dialog and the reload; and what the chain sends, by brand.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/autoupgrade.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/workthreadpool.h"
#include "pagefixture.h"
#include "testenv.h"
#include "upgrade/autoupgradepage.h"
#include "table/tablekind.h"
#include "upgrade/upgradeframe.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <json/json.h>

#include <memory>
#include <mutex>

using namespace pagefixture;

namespace {

using Starter = void (*)(DeviceInfo*);

// A worker pool that only records.
using RecordingPool = StarterPool;

void WithKey(DeviceInfo* d, int i, bool activated)
{
    d->searchInfo.firstLogin = activated ? 0 : 1;
    CopyLatin1(QStringLiteral("ID%1").arg(i), d->searchInfo.devId, sizeof d->searchInfo.devId);
    CopyLatin1(QStringLiteral("KEY%1").arg(i), d->searchInfo.devEnc, sizeof d->searchInfo.devEnc);
}

QString T(int n) { return QStringLiteral("T%1").arg(n); }

} // namespace

class TestAutoUpgradePage : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    QString packPath_;
    QByteArray pack_;

    // Four devices with ids and keys: 0 and 2 activated, 1 and 3 not.
    struct Bench {
        Devices devices;
        RecordingPool pool;
        Messages messages;
        ToolBarFrame toolBar{nullptr, PageDescriptions()};
        std::unique_ptr<AutoUpgrade> page;
        Bench()
        {
            for (int i = 0; i < 4; ++i)
                WithKey(devices.Add(QStringLiteral("10.4.0.%1").arg(i + 1)), i, i % 2 == 0);
            DeviceInfoMng::GetInstance()->SetLanDevices(devices.list);
            page = std::make_unique<AutoUpgrade>(DescribePage(PageAutoUpgrade), CurrentBrand());
            page->SetToolBar(&toolBar);
            page->RefreshDeviceList();
        }
        ~Bench()
        {
            page.reset();
            DeviceInfoMng::GetInstance()->SetLanDevices({});
        }
    };

    // The jobs of a run the recording pool kept from starting, as the pool would hold them:
    // each with its order and its place in its device's line.
    static QList<std::function<void(DeviceInfo*)>> Jobs(const RecordingPool& pool)
    {
        QList<std::function<void(DeviceInfo*)>> jobs;
        for (const auto& task : pool.Tasks())
            jobs << DeviceInfo::QueuedStart(task.first, task.second, RecordedOrders().value(task.first));
        return jobs;
    }
    // Runs them: with the operations unavailable, each ends its device's chain at once,
    // reporting to the page.
    static void EndChains(const RecordingPool& pool, QList<std::function<void(DeviceInfo*)>> jobs = {})
    {
        if (jobs.isEmpty())
            jobs = Jobs(pool);
        const DeviceOpBody upgrade = SetDeviceOpBodyForTesting(OpAutoUpgrade, nullptr);
        const DeviceOpBody activate = SetDeviceOpBodyForTesting(OpActivateBeforeUpgrade, nullptr);
        for (int i = 0; i < jobs.size(); ++i) {
            QVERIFY(jobs[i]);
            jobs[i](pool.Tasks()[i].first);
        }
        SetDeviceOpBodyForTesting(OpAutoUpgrade, upgrade);
        SetDeviceOpBodyForTesting(OpActivateBeforeUpgrade, activate);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid() && dir_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        pack_ = QByteArray(3000, 'p');
        packPath_ = dir_.filePath(QStringLiteral("cam.sw"));
        QFile f(packPath_);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(pack_) == pack_.size());
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = 1;
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QStringLiteral("Admin123");
    }

    void form()
    {
        Bench b;
        const Ui_AutoUpgrade& ui = b.page->Form();
        QCOMPARE(b.page->objectName(), QStringLiteral("AutoUpgrade"));
        QCOMPARE(ui.m_pEditUserName->text(), QStringLiteral("admin"));
        QCOMPARE(ui.m_pEditPassword->text(), QStringLiteral("Admin123"));
        QCOMPARE(ui.m_pEditUserName->maxLength(), 16);
        QCOMPARE(ui.m_pEditPassword->maxBytes, 16);
        QCOMPARE(ui.m_pEditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(ui.m_pLabelFilePath->text(), T(48));
        QCOMPARE(ui.m_pBtnOpen->text(), T(49));
        QCOMPARE(ui.m_pBtnUpgrade->text(), T(11));
        QCOMPARE(ui.m_pLabelUserName->text(), T(12));
        QCOMPARE(ui.m_pLabelPassWord->text(), T(13));
    }

    // Each refusal in its order; nothing is queued and the page stays usable.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("keyless");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty path, nothing checked") << "" << false << "Admin123" << 0 << false << T(50);
        QTest::newRow("a folder") << "folder" << true << "Admin123" << 0 << false << T(50);
        QTest::newRow("nothing checked") << "pack" << false << "Admin123" << 0 << false << T(51);
        QTest::newRow("no password") << "pack" << true << "" << 0 << false << T(222);
        QTest::newRow("protocol 1") << "pack" << true << "Admin123" << 1 << false << T(261);
        QTest::newRow("a device without key") << "pack" << true << "Admin123" << 0 << true << T(284);
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(bool, checked);
        QFETCH(QString, password);
        QFETCH(int, protocol);
        QFETCH(bool, keyless);
        QFETCH(QString, message);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        Bench b;
        if (keyless)
            CopyLatin1(QString(), b.devices.list[2]->searchInfo.devEnc, sizeof b.devices.list[2]->searchInfo.devEnc);
        const QString file = path == QLatin1String("pack") ? packPath_ : path == QLatin1String("folder") ? dir_.path() : QString();
        b.page->Form().m_pEditFilePath->setText(file);
        b.page->Form().m_pEditPassword->setText(password);
        if (checked)
            Check(*b.page, b.devices.list);
        b.page->Form().m_pBtnUpgrade->click();
        QVERIFY(QTest::qWaitFor([&] { return !b.page->ReadingPack(); }, 30000));
        QCOMPARE(b.messages.Texts(), QStringList{message});
        // The grey border of the dialog, the missing pack's and the empty choice's included.
        QCOMPARE(b.messages.shown.first().styleSheet, Messages::GreyBorder());
        QVERIFY(b.pool.Tasks().isEmpty());
        QVERIFY(b.page->Form().m_pBtnUpgrade->isEnabled() && b.toolBar.isEnabled());
        QVERIFY(!b.page->RunFlag());
        for (DeviceInfo* d : b.devices.list)
            QVERIFY(!d->InUpgradeChain());
        ZQAppSetting::GetInstance()->curProtocol = 0;
    }

    // A run: an activated device gets the upgrade, another the activation first; each
    // gets the parameters, the pack path and the queued mark, and shares the page's pack.
    // The page stays away while any device is in its chain, and comes back with the last.
    void run()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        Bench b;
        b.page->Form().m_pEditFilePath->setText(packPath_);
        b.page->Form().m_pEditUserName->setText(QStringLiteral("root"));
        b.page->Form().m_pEditPassword->setText(QStringLiteral("Pass1234"));
        const QList<DeviceInfo*> run{b.devices.list[0], b.devices.list[1], b.devices.list[3]};
        Check(*b.page, run);
        b.page->Form().m_pBtnUpgrade->click();
        QVERIFY(QTest::qWaitFor([&] { return !b.page->ReadingPack(); }, 30000));
        QCOMPARE(b.messages.Texts(), QStringList());
        const auto tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            DeviceInfo* d = run[i];
            QCOMPARE(tasks[i].first, d);
            const Starter expected =
                d->IsActivated() ? Starter(&DeviceInfo::StartAutoUpgrade) : &DeviceInfo::StartActivateBeforeUpgrade;
            QVERIFY(tasks[i].second == expected);
            QCOMPARE(RecordedInput(d).user, QStringLiteral("root"));
            QCOMPARE(RecordedInput(d).password, QStringLiteral("Pass1234"));
            // The pack travels in the order; nothing of the run is written into the device.
            QCOMPARE(RecordedInput(d).upgradeUpload.packPath, packPath_);
            QVERIFY(RecordedInput(d).upgradeUpload.pack == b.page->FirmwarePack());
            QVERIFY(!d->upgradeUpload.pack);
            QCOMPARE(b.page->StatusOf(d), 4);
            QCOMPARE(RecordedPage(d), static_cast<const DevicePage*>(b.page.get()));
            // Not in a chain before its job has the device's slot.
            QVERIFY(!d->InUpgradeChain());
        }
        QCOMPARE(b.page->FirmwarePack()->Content(), pack_);
        QVERIFY(!b.page->Form().m_pBtnUpgrade->isEnabled() && !b.page->Form().m_pEditFilePath->isEnabled());
        QVERIFY(!b.page->Form().m_pEditPassword->isEnabled() && !b.page->Form().m_pBtnOpen->isEnabled());
        QVERIFY(!b.toolBar.isEnabled());
        // No session is open, but the devices' chains wait in their lines: the timer keeps
        // waiting.
        QList<std::function<void(DeviceInfo*)>> jobs = Jobs(b.pool);
        b.page->CheckWorkDeviceList();
        QVERIFY(!b.page->Form().m_pBtnUpgrade->isEnabled());
        QVERIFY(b.page->PageTimer()->isActive());

        EndChains(b.pool, std::move(jobs));
        QTRY_VERIFY(b.page->Form().m_pBtnUpgrade->isEnabled());
        QVERIFY(b.toolBar.isEnabled());
        QVERIFY(!b.page->RunFlag());
        QVERIFY(!b.page->PageTimer()->isActive());
        for (DeviceInfo* d : run)
            QCOMPARE(d->HoldCount(), 1); // the run list's own hold only
    }

    void fileDialog()
    {
        Bench b;
        QString caption, filter;
        QString answer = packPath_;
        UpgradeFrame::SetFileChooser([&](QWidget*, const QString& c, const QString& f) {
            caption = c;
            filter = f;
            return answer;
        });
        b.page->Form().m_pBtnOpen->click();
        QCOMPARE(b.page->Form().m_pEditFilePath->text(), packPath_);
        QCOMPARE(caption, T(53));
        QCOMPARE(filter, T(52) + QStringLiteral("(*.sw*  *.SW*)"));
        answer.clear(); // cancelled
        b.page->Form().m_pBtnOpen->click();
        QCOMPARE(b.page->Form().m_pEditFilePath->text(), QString());
        UpgradeFrame::SetFileChooser({});
    }

    // After a search every device is unchecked here.
    void reloadUnchecks()
    {
        Bench b;
        Check(*b.page, b.devices.list);
        b.page->RefreshDeviceList();
        QList<DeviceInfo*> checked;
        b.page->Model()->GetCheckedList(checked);
        QVERIFY(checked.isEmpty());
        QCOMPARE(b.page->Model()->rowCount(), 4);
    }

    // The status column shows the page's own status, or for some brands the overall one.
    void statusColumnByBrand_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("selector");
        for (int company : {0, 28, 33, 60, 61, 64, 67})
            QTest::addRow("company %d", company) << company << int(SelectOverall);
        for (int company : {1, 2, 27, 29, 59, 68})
            QTest::addRow("company %d", company) << company << int(SelectAutoUpgrade);
    }
    void statusColumnByBrand()
    {
        QFETCH(int, company);
        QFETCH(int, selector);
        const int saved = ZQAppSetting::GetInstance()->companyId;
        ZQAppSetting::GetInstance()->companyId = company;
        {
            AutoUpgrade page(DescribePage(PageAutoUpgrade), CurrentBrand());
            QCOMPARE(page.Model()->StatusSelector(), selector);
        }
        ZQAppSetting::GetInstance()->companyId = saved;
    }

    // The search for the upgraded device, by brand.
    void searchByBrand_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QStringList>("makers");
        QTest::addColumn<int>("kind");
        QTest::newRow("1") << 1 << QStringList() << 0;
        QTest::newRow("8") << 8 << QStringList() << 2;
        QTest::newRow("9") << 9 << QStringList() << 4;
        QTest::newRow("11") << 11 << QStringList{"B25"} << 6;
        QTest::newRow("20") << 20 << QStringList() << 7;
        QTest::newRow("24") << 24 << QStringList() << 1;
        QTest::newRow("28") << 28 << QStringList{"C61"} << 8;
        QTest::newRow("42: the LAN search's filter is not this search's") << 42 << QStringList() << 7;
        QTest::newRow("44") << 44 << QStringList{"B52", "B52-2", "310"} << 11;
        QTest::newRow("53") << 53 << QStringList{"B06"} << 15;
        QTest::newRow("56: nor its kind") << 56 << QStringList() << 0;
    }
    void searchByBrand()
    {
        QFETCH(int, company);
        QFETCH(QStringList, makers);
        QFETCH(int, kind);
        Json::Value options;
        QVERIFY(Json::Reader().parse(BuildUpgradeSearchOptions(company, 3000), options));
        QCOMPARE(options["delay"].asInt(), 200);
        QCOMPARE(options["timeout"].asInt(), 3000);
        QCOMPARE(options.isMember("must understand"), !makers.isEmpty());
        QCOMPARE(options.isMember("manufactures"), !makers.isEmpty());
        QStringList listed;
        for (const Json::Value& m : options["manufactures"])
            listed << QString::fromStdString(m.asString());
        QCOMPARE(listed, makers);
        int user = 0;
        const TQSdkAnswerSearchRequest request = BuildUpgradeSearchRequest(company, &user);
        QCOMPARE(int(request.kind), kind);
        QCOMPARE(request.user, static_cast<void*>(&user));
        QVERIFY(request.onAnswer == &DeviceInfo::OnUpgradeSearchRecord);
        for (std::uint8_t b : request.reserved)
            QCOMPARE(int(b), 0);
    }

    void activationPassword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("used");
        QTest::newRow("typed wins") << "Typed123" << "Second99" << "Typed123";
        QTest::newRow("else the settings' second") << "" << "Second99" << "Second99";
        QTest::newRow("neither") << "" << "" << "";
    }
    void activationPassword()
    {
        QFETCH(QString, typed);
        QFETCH(QString, second);
        QFETCH(QString, used);
        QCOMPARE(ActivationPasswordFor(typed, second), used);
    }

    void nativeResetBlock()
    {
        const TQResetBlock block = ResetAfterUpgradeBlock();
        QCOMPARE(block.size, 24);
        for (std::uint8_t f : block.flags)
            QCOMPARE(int(f), 1);
        for (std::uint8_t r : block.reserved)
            QCOMPARE(int(r), 0);
    }
};

QTEST_MAIN(TestAutoUpgradePage)
#include "tst_autoupgradepage.moc"
