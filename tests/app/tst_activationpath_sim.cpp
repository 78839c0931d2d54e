// The README's activation path of a company that starts on the native protocol (company 50;
// 6, 15 and 29 alike), in the program's window over the demo's farm, in the company's own
// language: the start-up search under protocol 1 lists the devices that wait for activation
// without their device id and key. With protocol 0 chosen in the title bar menu the
// activation page refuses them, and its refusal names what to do in the program's own words:
// with the HTTP protocol chosen, press Search. Nothing is sent. Done so, the page lists them
// with their id and key; the devices refuse the new password the page fills in (the brand's
// default, too short) and one too easily guessed, as the README says, and take the README's
// example.

#include "app/mainframe.h"
#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "pagefixture.h"
#include "pages/initialdevice.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "widgets/lineedit.h"
#include "widgets/pagetabbutton.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"

#include <QAction>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace pagefixture;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const std::string& tail)
{
    return testnet::Net("tst_activationpath_sim", TQ_TEST_VARIANT, tail);
}

constexpr int kFarmDevices = 30;
// The README's example of a new password the farm takes.
constexpr char kNewPassword[] = "Newpass2024";

ZQAppSetting* Setting() { return ZQAppSetting::GetInstance(); }

} // namespace

class TestActivationPathSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    std::vector<std::string> waiting_; // the farm's devices that wait for activation

    // The window's search has published the whole farm and given the tool bar back.
    static bool Searched(const MainFrame& frame)
    {
        return !frame.ToolBar()->IsRunInProgress()
               && DeviceInfoMng::GetInstance()->lanDevices.size() == kFarmDevices;
    }
    // Brings the activation page to the front through its tool-bar button; it checks every
    // row it lists, with the new password typed (null: the one the page shows), and presses
    // its button.
    static InitialDevice* Activate(MainFrame& frame, const QString& password = QLatin1String(kNewPassword))
    {
        PageTabButton* button = frame.ToolBar()->Button(PageInitialDevice);
        if (!button || button->isHidden())
            return nullptr;
        button->click();
        auto* page = qobject_cast<InitialDevice*>(frame.Page(PageInitialDevice));
        if (!page || frame.Stack()->currentWidget() != page)
            return nullptr;
        if (!password.isNull()) {
            page->Form().m_pEditPwd->setText(password);
            page->Form().m_pEditConfirmPwd->setText(password);
        }
        page->Model()->SetAllCheckState(Qt::Checked);
        page->Model()->UpdateHeadCheckState();
        page->Form().m_pBtnInitialized->click();
        return page;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        // As the demo leaves the settings file of company 50: its own protocol, 1, saved.
        sandbox_.setShippedConfig("<Config><Language cursel=\"0\"><File name=\"RUS_N22.xml\"/>"
                                  "<File name=\"ENU.xml\"/></Language><Company>50</Company>"
                                  "<Version>V1.0.0</Version><Protocol curpro=\"1\"/></Config>");
        Setting()->Load();
        QCOMPARE(int(Setting()->companyId), 50);
        QCOMPARE(int(Setting()->curProtocol), 1);
        Setting()->LoadLanguage();
        QCOMPARE(Setting()->ShownLanguageFile(), QStringLiteral("RUS_N22.xml"));

        QVERIFY(devsim::RaiseFileLimit(kFarmDevices + 40));
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        farm_->SearchHere();
        for (const devsim::DeviceSetup& s :
             devsim::MixedFarm(kFarmDevices, Net("1.1"), Setting()->defaultPassword.toStdString())) {
            QCOMPARE(farm_->Add(s), s.ip);
            if (!s.activated)
                waiting_.push_back(s.ip);
        }
        QCOMPARE(int(waiting_.size()), 3); // the 8th, 18th and 28th
        for (const std::string& ip : farm_->sim().devices())
            QVERIFY2(farm_->WaitUp(ip, 20000), ip.c_str());
        InitDeviceLibraries();
    }
    void cleanupTestCase()
    {
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }

    void activationAfterTheSwitchToProtocol0()
    {
        Messages messages;
        MainFrame frame; // starts the search under the company's protocol, 1
        QTRY_VERIFY_WITH_TIMEOUT(Searched(frame), 60000);
        for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices)
            QVERIFY2(d->GetDevId().isEmpty() && d->GetDevEnc().isEmpty(), qPrintable(d->GetIp()));

        // Protocol 0 from the title bar menu's protocol entry: no new search.
        QAction* http = nullptr;
        for (QAction* a : frame.TitleBar()->ProtocolActions())
            if (a->text() == LangString(TextId::HttpProtocol))
                http = a;
        QVERIFY(http);
        http->trigger();
        QCOMPARE(int(Setting()->curProtocol), 0);
        QCoreApplication::sendPostedEvents();
        QVERIFY(Searched(frame));

        InitialDevice* page = Activate(frame, QString());
        QVERIFY(page);
        QCOMPARE(page->RunList().size(), int(waiting_.size()));
        QCOMPARE(messages.Texts(), QStringList{LangString(TextId::NoDeviceIdOrKey)});
        // What to do, as the menu entry and the tool-bar button read.
        const QString refusal = messages.Texts().value(0);
        QVERIFY2(refusal.contains(LangString(TextId::HttpProtocol)), qPrintable(refusal));
        QVERIFY2(refusal.contains(frame.ToolBar()->Button(PageSearch)->FullText()), qPrintable(refusal));
        for (const std::string& ip : waiting_)
            QCOMPARE(farm_->LogCount(ip, "command/activate"), 0);

        // Search, as the refusal says, and activate again: with the password the page fills
        // in, the brand's default, which the devices' account rules refuse, then with one they
        // refuse as too easily guessed, then with one they take.
        messages.shown.clear();
        frame.ToolBar()->Button(PageSearch)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Searched(frame), 60000);
        struct Try {
            QString password;
            int status;
        };
        for (const Try& t : {Try{QString(), Status::PasswordRulesNotMet},
                             Try{QStringLiteral("Abcd1234"), Status::PasswordTooWeak},
                             Try{QLatin1String(kNewPassword), Status::RunSucceeded}}) {
            page = Activate(frame, t.password);
            QVERIFY(page);
            if (t.password.isNull())
                QCOMPARE(page->Form().m_pEditPwd->text(), QStringLiteral("qorbe"));
            QCOMPARE(page->RunList().size(), int(waiting_.size()));
            QTRY_VERIFY_WITH_TIMEOUT(RunOver(*page, *page->Form().m_pBtnInitialized, frame.ToolBar(),
                                             Idle(DeviceInfoMng::GetInstance()->lanDevices, true), page->RunList()),
                                     60000);
            QCOMPARE(messages.Texts(), QStringList());
            for (const std::string& ip : waiting_) {
                DeviceInfo* d = ByIp(DeviceInfoMng::GetInstance()->lanDevices, ip);
                QVERIFY(d);
                QCOMPARE(page->StatusOf(d), t.status);
                QCOMPARE(farm_->sim().device(ip).activated, t.status == Status::RunSucceeded);
            }
        }
        for (const std::string& ip : waiting_) {
            const devsim::DeviceSetup after = farm_->sim().device(ip);
            QVERIFY2(after.activated, ip.c_str());
            QCOMPARE(after.users.front().password, std::string(kNewPassword));
        }
    }
};

QTEST_MAIN(TestActivationPathSim)
#include "tst_activationpath_sim.moc"
