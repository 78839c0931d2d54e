// The password, activation, factory-reset and developer pages, with a worker pool that
// records what they queue instead of running it and the reset's choice dialog answered in
// place of a person: each page's refusals in their order, what a run hands each device, and
// the reset modes and choices by brand and protocol.

#include "app/pageregistry.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/workthreadpool.h"
#include "pagefixture.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/changepassword.h"
#include "pages/defaultselection.h"
#include "pages/developerpage.h"
#include "pages/initialdevice.h"
#include "pages/recoverydevice.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

using namespace pagefixture;

namespace {

ZQAppSetting* Setting() { return ZQAppSetting::GetInstance(); }

using Starter = void (*)(DeviceInfo*);

struct Queued {
    DeviceInfo* device;
    Starter starter;
    QString user, password, newPassword;
};

// What the recording worker pool keeps of a queued task.
Queued Take(const WorkTask& task, int)
{
    const OperationInput& in = InputOf(task);
    return {task.device, StarterOf(task), in.user, in.password, in.newPassword};
}
using RecordingPool = TaskRecorder<Queued, Take>;

// Answers every dialog: message boxes with OK (recorded), the reset's choice dialog with
// `choose` (which may tick boxes) and then confirm, or cancel when `choose` is empty.
struct Answers {
    QStringList messages;
    QList<int> dialogModes;
    std::function<void(DefaultSelection&)> choose;
    Answers()
    {
        BaseDialog::SetHook([this](BaseDialog& dialog) {
            if (auto* selection = qobject_cast<DefaultSelection*>(&dialog)) {
                dialogModes << selection->DialogMode();
                if (!choose) {
                    selection->Form().m_bCancel->click();
                    return 0;
                }
                choose(*selection);
                selection->Form().m_bConfirm->click();
                return 0;
            }
            auto* box = qobject_cast<ZQMessageBox*>(dialog.Content());
            messages << (box ? box->TextLabel()->text() : QString());
            return 0;
        });
    }
    ~Answers() { BaseDialog::SetHook({}); }
};

template <class P>
using Bench = PageBench<P, RecordingPool, Answers>;

// An inactive device with its id and key, as the activation page lists it.
void Inactive(DeviceInfo* d, int i)
{
    d->searchInfo.firstLogin = 1;
    CopyLatin1(QStringLiteral("ID%1").arg(i), d->searchInfo.devId, sizeof d->searchInfo.devId);
    CopyLatin1(QStringLiteral("KEY%1").arg(i), d->searchInfo.devEnc, sizeof d->searchInfo.devEnc);
}

} // namespace

class TestMaintenancePages : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }
    void init()
    {
        Setting()->companyId = 1;
        Setting()->curProtocol = 1;
        Setting()->defaultUser = QStringLiteral("admin");
        Setting()->defaultPassword = QStringLiteral("Admin123");
    }

    // ---- Password page ----

    // Refusals in their order: nothing checked (51), a missing user name or password (222,
    // before the new passwords are compared), new password and confirmation differing
    // (227), both empty (80): an empty new password is never sent to any device.
    void passwordPage_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing checked") << QList<int>{} << "Admin123" << "a" << "b" << "T51";
        QTest::newRow("password empty, new ones differ") << QList<int>{0} << "" << "a" << "b" << "T222";
        QTest::newRow("new ones differ") << QList<int>{0} << "Admin123" << "Fresh2024x" << "Fresh2024y" << "T227";
        QTest::newRow("new one empty, confirmation typed") << QList<int>{0} << "Admin123" << "" << "Fresh2024x" << "T227";
        QTest::newRow("both new ones empty") << QList<int>{0, 2} << "Admin123" << "" << "" << "T80";
        QTest::newRow("a run") << QList<int>{1, 2} << "Admin123" << "Fresh2024x" << "Fresh2024x" << "";
    }
    void passwordPage()
    {
        QFETCH(QList<int>, checked);
        QFETCH(QString, password);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        Bench<ChangePassword> b(PageChangePassword, 3);
        b.CheckRows(checked);
        b.page->Form().m_pEditPassword->setText(password);
        b.page->Form().m_pEditNewPWD->setText(newPassword);
        b.page->Form().m_pEditConfirmPWD->setText(confirm);
        b.page->Form().m_pBtnModify->click();
        const QList<Queued> tasks = b.pool.Tasks();
        if (!message.isEmpty()) {
            QCOMPARE(b.answers.messages, QStringList{message});
            QVERIFY(tasks.isEmpty());
            QVERIFY(b.page->Form().m_pBtnModify->isEnabled());
            return;
        }
        QVERIFY(b.answers.messages.isEmpty());
        QCOMPARE(tasks.size(), checked.size());
        for (const Queued& t : tasks) {
            QVERIFY(t.starter == &DeviceInfo::StartChangePassword);
            QCOMPARE(t.user, QStringLiteral("admin"));
            QCOMPARE(t.password, password);
            QCOMPARE(t.newPassword, newPassword);
            QCOMPARE(b.page->StatusOf(t.device), 4);
        }
        // Only the button waits; the edits stay editable.
        QVERIFY(!b.page->Form().m_pBtnModify->isEnabled());
        QVERIFY(b.page->Form().m_pEditNewPWD->isEnabled());
    }

    // Each edit keeps 16 bytes: a 17th typed character is removed again; the password
    // edits never show what is typed.
    void passwordPageEdits()
    {
        Bench<ChangePassword> b(PageChangePassword, 1);
        const Ui_ChangePassword& f = b.page->Form();
        for (LineEdit* e : {f.m_pEditUserName, f.m_pEditPassword, f.m_pEditNewPWD, f.m_pEditConfirmPWD}) {
            e->clear();
            QTest::keyClicks(e, QStringLiteral("abcdefghijklmnopq"));
            QCOMPARE(e->text(), QStringLiteral("abcdefghijklmnop"));
        }
        for (LineEdit* e : {f.m_pEditPassword, f.m_pEditNewPWD, f.m_pEditConfirmPWD})
            QCOMPARE(e->echoMode(), QLineEdit::Password);
    }

    // ---- Activation page ----

    // Refusals in their order: 51; 222 for empty texts that agree, 223 for texts that
    // differ; 261 under a protocol other than 0; 284 when any checked device lacks its id
    // or key (nothing queued, all or nothing). A run hands the new password three times
    // and the camera password with the mode.
    void activationPage_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing checked") << QList<int>{} << 0 << "" << "x" << "T51";
        QTest::newRow("confirmation empty") << QList<int>{0} << 0 << "Fresh2024x" << "" << "T223";
        QTest::newRow("both empty") << QList<int>{0} << 0 << "" << "" << "T222";
        QTest::newRow("protocol 1") << QList<int>{0} << 1 << "Fresh2024x" << "Fresh2024x" << "T261";
        QTest::newRow("one device without its id") << QList<int>{0, 3, 1} << 0 << "Fresh2024x" << "Fresh2024x"
                                                   << "T284";
        QTest::newRow("a run") << QList<int>{0, 2} << 0 << "Fresh2024x" << "Fresh2024x" << "";
    }
    void activationPage()
    {
        QFETCH(QList<int>, checked);
        QFETCH(int, protocol);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        Setting()->curProtocol = protocol;
        Bench<InitialDevice> b(PageInitialDevice, 4, [](DeviceInfo* d, int i) {
            Inactive(d, i);
            if (i == 3)
                d->searchInfo.devId[0] = '\0';
        });
        b.CheckRows(checked);
        const Ui_InitialDevice& f = b.page->Form();
        f.m_pEditPwd->setText(newPassword);
        f.m_pEditConfirmPwd->setText(confirm);
        f.m_pComSetMode->setCurrentIndex(1);
        QVERIFY(f.m_pEditSyncIPCPwd->isEnabled());
        f.m_pEditSyncIPCPwd->setText(QStringLiteral("Camera2024x"));
        f.m_pBtnInitialized->click();
        const QList<Queued> tasks = b.pool.Tasks();
        if (!message.isEmpty()) {
            QCOMPARE(b.answers.messages, QStringList{message});
            QVERIFY(tasks.isEmpty());
            QVERIFY(f.m_pBtnInitialized->isEnabled());
            return;
        }
        QCOMPARE(tasks.size(), checked.size());
        for (const Queued& t : tasks) {
            QVERIFY(t.starter == &DeviceInfo::StartInitialize);
            QCOMPARE(t.user, QStringLiteral("admin"));
            for (const QString& s : {t.password, t.newPassword})
                QCOMPARE(s, newPassword);
            QVERIFY(!RecordedInput(t.device).syncPassword);
            QCOMPARE(RecordedInput(t.device).ipcPasswordBytes, QByteArray("Camera2024x"));
        }
    }

    // The two warm brands colour the activation page's five labels each with the other's
    // colour (unlike their other pages).
    void activationLabelColours_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("58") << 58 << QColor(243, 108, 33);
        QTest::newRow("59") << 59 << QColor(222, 31, 38);
        QTest::newRow("57") << 57 << QColor(0, 0, 0);
    }
    void activationLabelColours()
    {
        QFETCH(int, company);
        QFETCH(QColor, colour);
        Setting()->companyId = company;
        Bench<InitialDevice> b(PageInitialDevice, 1, Inactive);
        const Ui_InitialDevice& f = b.page->Form();
        for (QWidget* label : std::initializer_list<QWidget*>{f.m_pLableUserName, f.m_pLabelPwd, f.m_pLabelConfirmPwd,
                                                              f.m_pLabelSyncIPCPwd, f.m_pLabelSetMode})
            QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), colour);
    }

    // ---- Factory-reset page ----

    // The mode and the choices by brand and protocol: company 40 under protocol 1 resets
    // every group but the except-network choice without asking; the item brands ask for
    // items, which their devices take as groups (pairing set) under protocol 1, and as
    // items otherwise; companies 43 and 44 take items whatever the protocol.
    void resetModes_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("dialogMode"); // -1: no dialog
        QTest::addColumn<int>("resetMode");
        QTest::addColumn<QByteArray>("flags"); // keepFlags (mode 0) or resetItems (mode 1)
        //                                        groups: display record advanced intelligent network device
        //                                        system except pairing alarm all-network
        QTest::newRow("company 40, protocol 1") << 40 << 1 << -1 << 0 << QByteArray("\1\1\1\1\1\1\1\0\1\1\1", 11);
        QTest::newRow("company 1, protocol 1") << 1 << 1 << 0 << 0 << QByteArray("\1\0\0\0\1\0\0\1\0\0\0", 11);
        QTest::newRow("company 61, protocol 1") << 61 << 1 << 1 << 0 << QByteArray("\1\0\0\0\1\0\0\1\1\0\0", 11);
        //                                        items: ai alarm channel device network record system event except
        QTest::newRow("company 61, protocol 0") << 61 << 0 << 1 << 1 << QByteArray("\0\0\1\0\1\0\0\0\1", 9);
        QTest::newRow("company 43, protocol 1") << 43 << 1 << 1 << 1 << QByteArray("\0\0\1\0\1\0\0\0\1", 9);
        QTest::newRow("company 40, protocol 0") << 40 << 0 << 1 << 1 << QByteArray("\0\0\1\0\1\0\0\0\1", 9);
    }
    void resetModes()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, dialogMode);
        QFETCH(int, resetMode);
        QFETCH(QByteArray, flags);
        Setting()->companyId = company;
        Setting()->curProtocol = protocol;
        Bench<RecoveryDevice> b(PageRecoveryDevice, 2);
        // The first box of the group and the network box with its except-network choice.
        b.answers.choose = [](DefaultSelection& s) {
            const Ui_DefaultSelection& f = s.Form();
            const bool media = s.DialogMode() == DefaultSelection::ModeGroups;
            (media ? f.m_cDisplay : f.m_cHttpChannel)->click();
            (media ? f.m_cNetwork : f.m_cHttpNetwork)->click();
            f.m_rExceptNetwork->click();
        };
        b.CheckRows({0, 1});
        b.page->Form().m_pBtnRecover->click();
        QVERIFY(b.answers.messages.isEmpty());
        QCOMPARE(b.answers.dialogModes, dialogMode < 0 ? QList<int>{} : QList<int>{dialogMode});
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 2);
        for (const Queued& t : tasks) {
            QVERIFY(t.starter == &DeviceInfo::StartFactoryReset);
            QCOMPARE(RecordedInput(t.device).resetMode, resetMode);
            QByteArray got;
            if (resetMode == 0)
                got = QByteArray(reinterpret_cast<const char*>(RecordedInput(t.device).keepFlags.data()), 11);
            else
                got = QByteArray(reinterpret_cast<const char*>(RecordedInput(t.device).resetItems.data()), 9);
            QCOMPARE(got.toHex(), flags.toHex());
        }
    }

    // Refusals in their order: nothing checked (51), a factory type under protocol 1
    // (261), a missing user name or password (222). A cancelled dialog or one confirmed
    // with nothing chosen queues nothing, silently. A factory type is handed as chosen.
    void resetRefusals_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("answer"); // -1 cancel, 0 confirm with nothing, 1 confirm with a choice
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("queued");
        QTest::newRow("nothing checked, factory type, no password") << 57 << 1 << QList<int>{} << "" << 1 << "T51" << 0;
        QTest::newRow("factory type under protocol 1, no password") << 57 << 1 << QList<int>{0} << "" << 1 << "T261"
                                                                    << 0;
        QTest::newRow("no password") << 57 << 0 << QList<int>{0} << "" << 1 << "T222" << 0;
        QTest::newRow("dialog cancelled") << 1 << 0 << QList<int>{0} << "Admin123" << -1 << "" << 0;
        QTest::newRow("nothing chosen") << 1 << 0 << QList<int>{0} << "Admin123" << 0 << "" << 0;
        QTest::newRow("factory type chosen") << 57 << 0 << QList<int>{0, 1} << "Admin123" << 1 << "" << 2;
    }
    void resetRefusals()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(QList<int>, checked);
        QFETCH(QString, password);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(int, queued);
        Setting()->companyId = company;
        Setting()->curProtocol = protocol;
        Bench<RecoveryDevice> b(PageRecoveryDevice, 2);
        if (answer >= 0) {
            b.answers.choose = [answer](DefaultSelection& s) {
                if (answer == 0)
                    return;
                if (s.DialogMode() == DefaultSelection::ModeFactoryType)
                    s.Form().m_pComCloudType->setCurrentIndex(2);
                else
                    s.Form().m_cHttpRecord->click();
            };
        }
        b.CheckRows(checked);
        b.page->Form().m_pEditPassword->setText(password);
        b.page->Form().m_pBtnRecover->click();
        QCOMPARE(b.answers.messages, message.isEmpty() ? QStringList{} : QStringList{message});
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), queued);
        QCOMPARE(b.page->Form().m_pBtnRecover->isEnabled(), queued == 0);
        for (const Queued& t : tasks) {
            QVERIFY(t.starter == &DeviceInfo::StartFactoryResetByType);
            QCOMPARE(RecordedInput(t.device).resetMode, 2);
            QCOMPARE(RecordedInput(t.device).resetValue, 2);
        }
    }

    // The reboot button is there for company 33 only, and queues the recovery reboot.
    void resetPageReboot()
    {
        for (int company : {1, 33}) {
            Setting()->companyId = company;
            Bench<RecoveryDevice> b(PageRecoveryDevice, 1);
            QCOMPARE(b.page->Form().m_pBtnReboot->isVisibleTo(b.page.get()), company == 33);
        }
        Bench<RecoveryDevice> b(PageRecoveryDevice, 1);
        b.CheckRows({0});
        b.page->Form().m_pBtnReboot->click();
        QCOMPARE(b.pool.Tasks().size(), 1);
        QVERIFY(b.pool.Tasks().first().starter == &DeviceInfo::StartRecoveryReboot);
    }

    // ---- The reset's choice dialog ----

    // The window system's normal frame with the dialog's title, and no context-help button.
    void choiceDialogFrame()
    {
        for (int mode : {0, 1, 2}) {
            DefaultSelection dialog(nullptr, mode, CurrentBrand());
            const Qt::WindowFlags flags = dialog.windowFlags();
            QVERIFY(!(flags & Qt::FramelessWindowHint));
            QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
            QVERIFY(flags & Qt::WindowTitleHint);
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("T221"));
            QVERIFY(!dialog.TitleBar());
        }
    }

    // Clicks on the dialog and what it hands over: the "all" boxes set their group and
    // follow no later change; the network box shows both radios cleared, and clears and
    // hides them again when it is unchecked; in mode 0 the radios are copied as they stand,
    // in mode 1 only together with the network box.
    void choiceDialogClicks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("radiosShown");
        QTest::addColumn<QString>("flags"); // mode 0: display record advanced intelligent network
                                            // device system except pairing alarm all-network;
                                            // mode 1: channel record alarm network device system
                                            // ai event except all-network
        QTest::newRow("groups: all, then one off") << 0 << QStringList{"m_cAll", "m_cDisplay", "m_rAll"} << true
                                                   << "01111110111";
        QTest::newRow("groups: all on and off") << 0 << QStringList{"m_cAll", "m_rExceptNetwork", "m_cAll"} << false
                                                << "00000000000";
        QTest::newRow("groups: network, radio, network off")
            << 0 << QStringList{"m_cNetwork", "m_rAll", "m_cNetwork"} << false << "00000000000";
        QTest::newRow("groups: network, no radio") << 0 << QStringList{"m_cNetwork"} << true << "00001000000";
        QTest::newRow("groups: one radio after the other")
            << 0 << QStringList{"m_cNetwork", "m_rAll", "m_rExceptNetwork"} << true << "00001001000";
        QTest::newRow("items: all, except") << 1 << QStringList{"m_cHttpAll", "m_rExceptNetwork"} << true
                                            << "1111111110";
        QTest::newRow("items: all, then network off")
            << 1 << QStringList{"m_cHttpAll", "m_rAll", "m_cHttpNetwork"} << false << "1110111100";
        QTest::newRow("items: all on and off") << 1 << QStringList{"m_cHttpAll", "m_rAll", "m_cHttpAll"} << false
                                               << "0000000000";
        QTest::newRow("items: network, no radio") << 1 << QStringList{"m_cHttpNetwork"} << true << "0001000000";
    }
    void choiceDialogClicks()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, clicks);
        QFETCH(bool, radiosShown);
        QFETCH(QString, flags);
        DefaultSelection dialog(nullptr, mode, CurrentBrand());
        const Ui_DefaultSelection& f = dialog.Form();
        QVERIFY(f.m_rAll->isHidden() && f.m_rExceptNetwork->isHidden());
        for (const QString& name : clicks) {
            auto* button = dialog.findChild<QAbstractButton*>(name);
            QVERIFY(button && button->isEnabled());
            button->click();
        }
        QCOMPARE(!f.m_rAll->isHidden(), radiosShown);
        QCOMPARE(!f.m_rExceptNetwork->isHidden(), radiosShown);
        QCOMPARE(f.m_rAll->isEnabled(), radiosShown);
        if (clicks.first().endsWith(QLatin1String("All")) && clicks.last() != clicks.first())
            QVERIFY((mode == 0 ? f.m_cAll : f.m_cHttpAll)->isChecked());
        f.m_bConfirm->click();
        QVERIFY(dialog.Confirmed());
        QString got;
        auto put = [&](bool b) { got += b ? QLatin1Char('1') : QLatin1Char('0'); };
        if (mode == 0) {
            const ResetGroupChoice& m = dialog.MediaChoice();
            for (bool b : {m.display, m.record, m.advanced, m.intelligent, m.network, m.device, m.system,
                           m.exceptNetwork, m.pairing, m.alarm, m.allNetwork})
                put(b);
        } else {
            const HttpResetChoice& h = dialog.HttpChoice();
            for (bool b : {h.channel, h.record, h.alarm, h.network, h.device, h.system, h.ai, h.event,
                           h.exceptNetwork, h.allNetwork})
                put(b);
        }
        QCOMPARE(got, flags);
    }

    // Mode 2 offers the three factory types and ignores every box; untouched, the first.
    void choiceDialogFactoryType()
    {
        DefaultSelection dialog(nullptr, DefaultSelection::ModeFactoryType, CurrentBrand());
        const Ui_DefaultSelection& f = dialog.Form();
        QCOMPARE(f.m_pComCloudType->count(), 3);
        QVERIFY(!f.m_pComCloudType->isHidden() && f.m_mediaFrame->isHidden() && f.m_httpFrame->isHidden());
        f.m_bConfirm->click();
        QVERIFY(dialog.Confirmed());
        QCOMPARE(dialog.FactoryTypeIndex(), 0);
        DefaultSelection cancelled(nullptr, DefaultSelection::ModeFactoryType, CurrentBrand());
        cancelled.Form().m_pComCloudType->setCurrentIndex(2);
        cancelled.Form().m_bCancel->click();
        QVERIFY(!cancelled.Confirmed());
    }

    // ---- Developer page ----

    // Query and set each queue their own operation with the credentials; refusals are the
    // pattern's. The two switch boxes hold exactly two items, the second current, after
    // any number of language changes.
    void developerPage()
    {
        Bench<DeveloperPage> b(PageDeveloper, 3);
        b.page->Form().m_pBtnQuery->click();
        QCOMPARE(b.answers.messages, QStringList{"T51"});
        b.CheckRows({0, 2});
        b.page->Form().m_pEditPassword->clear();
        b.page->Form().m_pBtnSet->click();
        QCOMPARE(b.answers.messages, (QStringList{"T51", "T222"}));
        QVERIFY(b.pool.Tasks().isEmpty());
        b.page->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
        b.page->Form().m_pBtnQuery->click();
        QCOMPARE(b.pool.Tasks().size(), 2);
        for (const Queued& t : b.pool.Tasks())
            QVERIFY(t.starter == &DeviceInfo::StartDeveloperModeQuery);
        QVERIFY(!b.page->Form().m_pComTelnet->isEnabled());

        for (int i = 0; i < 3; ++i) {
            QEvent languageChanged{QEvent::Type(EventLanguageChanged)};
            QCoreApplication::sendEvent(b.page.get(), &languageChanged);
        }
        for (QComboBox* box : {b.page->Form().m_pComTelnet, b.page->Form().m_pComLog}) {
            QCOMPARE(box->count(), 2);
            QCOMPARE(box->currentIndex(), 1);
        }
    }
};

QTEST_MAIN(TestMaintenancePages)
#include "tst_maintenancepages.moc"
