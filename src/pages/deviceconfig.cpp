#include "pages/deviceconfig.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "device/requests.h"
#include "device/zqdevice.h"
#include "pages/defaultpage.h"
#include "pages/userpage.h"
#include "widgets/zqmessagebox.h"

#include "TQNet.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdint>

namespace {

// The remote-test command that reboots, and its reply, which nothing needs.
constexpr int kRebootCommand = 303;
void IgnoreRebootReply(std::intptr_t, std::intptr_t, std::intptr_t, void*) {}

} // namespace

// ---- Reboot page --------------------------------------------------------------------------

void Ui_Reboot::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("Reboot"));
    page->resize(400, 300);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_pBtnReboot = formparts::Button({page, horizontalLayout}, "m_pBtnReboot", nullptr, 100);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout->addItem(new QSpacerItem(20, 235, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

Reboot::Reboot(QWidget* parent) : QWidget(parent), ui(new Ui_Reboot)
{
    ui->setupUi(this);
    Retranslate();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &Reboot::OnClickReboot);
}

Reboot::~Reboot() { delete ui; }

void Reboot::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    ui->m_pBtnReboot->setText(LangString(TextId::Reboot));
}

void Reboot::OnClickReboot() { emit onReboot(); }

void Reboot::RebootDevice(std::function<void(bool)> done)
{
    if (!device) {
        done(false);
        return;
    }
    // What the job needs of the session is taken here, on the GUI thread.
    if (ZQDevice::UsesHttp()) {
        const DeviceHttpTarget target = device->HttpTarget();
        const QString password = device->password;
        device->RunJob(
            this, [target, password] { return RebootOverHttp(target, password) == Status::RebootSucceeded; },
            std::move(done));
        return;
    }
    const NativeSession session = device->nativeSession;
    void* const page = this; // handed to the reply callback, which reads nothing
    device->RunJob(
        this,
        [session, page] {
            TQRemoteTestRequest request{};
            request.command = kRebootCommand;
            request.user = page;
            request.onReply = &IgnoreRebootReply;
            return NativeLibrary::RemoteTest(session, &request) > 0;
        },
        std::move(done));
}

void Reboot::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    const int type = int(event->type());
    if (type == EventLanguageChanged || type == EventProtocolChanged)
        Retranslate();
}

// ---- Panel --------------------------------------------------------------------------------

void Ui_DeviceConfig::setupUi(QWidget* panel)
{
    panel->setObjectName(QStringLiteral("DeviceConfig"));
    panel->resize(570, 370);
    panel->setMinimumSize(570, 370);
    horizontalLayout_3 = new QHBoxLayout(panel);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);

    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    buttonGroup = new QButtonGroup(panel);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    const formparts::Row pageButtons{panel, verticalLayout_2};
    m_pBtnReboot = formparts::Button(pageButtons, "m_pBtnReboot", nullptr, 100);
    m_pBtnModifyUser = formparts::Button(pageButtons, "m_pBtnModifyUser", nullptr, 100);
    m_pBtnDefault = formparts::Button(pageButtons, "m_pBtnDefault", nullptr, 100);
    for (QPushButton* b : {m_pBtnReboot, m_pBtnModifyUser, m_pBtnDefault}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        buttonGroup->addButton(b);
    }
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_3->addLayout(verticalLayout_2);

    line = formparts::Line({panel, horizontalLayout_3}, "line", Qt::Vertical);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    stackedWidget = new QStackedWidget(panel);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    stackedWidget->addWidget(page);
    page_2 = new QWidget();
    page_2->setObjectName(QStringLiteral("page_2"));
    stackedWidget->addWidget(page_2);
    verticalLayout->addWidget(stackedWidget);

    line_2 = formparts::Line({panel, verticalLayout}, "line_2");

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const formparts::Row status{panel, horizontalLayout};
    m_pLabInfo = formparts::Label(status, "m_pLabInfo", nullptr, formparts::kUnbounded);
    m_pLabInfo->setMinimumHeight(25);
    // A status longer than the line goes on over more lines: the whole of it is read where
    // it is looked for. The line takes the row's room up to the button.
    m_pLabInfo->setWordWrap(true);
    horizontalLayout->setStretchFactor(m_pLabInfo, 1);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnSet = formparts::Button(status, "m_pBtnSet", nullptr, 80);
    verticalLayout->addLayout(horizontalLayout);
    horizontalLayout_3->addLayout(verticalLayout);
}

DeviceConfig::DeviceConfig(const BrandProfile& brand, QWidget* parent)
    : QWidget(parent), ui(new Ui_DeviceConfig), brand_(brand)
{
    ui->setupUi(this);
    CreatePages();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &DeviceConfig::OnRebootPage);
    connect(ui->m_pBtnModifyUser, &QPushButton::clicked, this, &DeviceConfig::OnUserPage);
    connect(ui->m_pBtnDefault, &QPushButton::clicked, this, &DeviceConfig::OnDefaultPage);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &DeviceConfig::OnSet);
    connect(reboot_, &Reboot::onReboot, this, &DeviceConfig::OnSet);
    Retranslate();
}

DeviceConfig::~DeviceConfig() { delete ui; }

void DeviceConfig::CreatePages()
{
    for (QPushButton* b : {ui->m_pBtnReboot, ui->m_pBtnModifyUser, ui->m_pBtnDefault})
        b->setObjectName(QStringLiteral("ConfigButton"));
    default_ = new Default(brand_, this);
    reboot_ = new Reboot(this);
    user_ = new User(brand_, this);
    ui->stackedWidget->addWidget(reboot_);
    ui->stackedWidget->addWidget(user_);
    ui->stackedWidget->addWidget(default_);
    OnRebootPage();
    ui->m_pBtnReboot->setChecked(true);
}

void DeviceConfig::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    ui->m_pLabInfo->setText(QString());
    ui->m_pBtnDefault->setText(LangString(TextId::Defaults));
    ui->m_pBtnModifyUser->setText(LangString(TextId::UserPassword));
    ui->m_pBtnReboot->setText(LangString(TextId::Reboot));
    ui->m_pBtnSet->setText(LangString(TextId::Set));
}

void DeviceConfig::SetDevice(ZQDevice* session)
{
    device = session;
    reboot_->device = session;
    user_->device = session;
    default_->device = session;
}

void DeviceConfig::OnRebootPage()
{
    ui->m_pBtnSet->hide();
    ui->stackedWidget->setCurrentWidget(reboot_);
    pageIndex_ = 0;
}

void DeviceConfig::OnUserPage()
{
    ui->m_pBtnSet->show();
    ui->stackedWidget->setCurrentWidget(user_);
    pageIndex_ = 1;
}

void DeviceConfig::OnDefaultPage()
{
    ui->m_pBtnSet->show();
    ui->stackedWidget->setCurrentWidget(default_);
    pageIndex_ = 2;
}

void DeviceConfig::ShowStatus(int textId)
{
    ui->m_pLabInfo->setEnabled(true);
    ui->m_pLabInfo->setText(LangString(textId));
}

void DeviceConfig::ShowDone(int textId)
{
    // An outcome that comes back while the panel is not shown (the person has gone to
    // another page) does not put a box over that page: the status line keeps it.
    if (!isVisible())
        return;
    ShowMessage(this, LangString(textId), ZQMessageBox::ButtonsOk, ZQMessageBox::IconInformation);
}

bool DeviceConfig::Busy() const { return busy_ && device && device->Serial() == busySerial_; }

void DeviceConfig::BeginAction()
{
    busy_ = true;
    busySerial_ = device ? device->Serial() : 0;
    setEnabled(false);
}

void DeviceConfig::EndAction()
{
    busy_ = false;
    setEnabled(device && device->state == SessionOpen);
}

void DeviceConfig::UpdateState()
{
    if (!device) {
        ShowStatus(TextId::ConnectionFailed);
        return;
    }
    int text = TextId::ConnectionFailed;
    if (device->state == SessionOpen) {
        // The session's action, or the range query of this login, still runs: its outcome
        // enables the panel.
        if (Busy())
            return;
        default_->ClearItems();
        if (ZQDevice::UsesHttp()) {
            // The range comes from the device: the panel waits for it, disabled.
            BeginAction();
            ShowStatus(TextId::PleaseWait);
            default_->QueryResetRange([this](bool) {
                EndAction();
                if (device->state != SessionOpen) {
                    UpdateState();
                    return;
                }
                default_->UpdateItems();
                ShowStatus(TextId::LoginSucceeded);
            });
            return;
        }
        setEnabled(true);
        default_->UpdateItems();
        text = TextId::LoginSucceeded;
    } else {
        setEnabled(false);
        switch (device->state) {
        // The device answered and refused the account (the native refusal, or the
        // wrapper's "login_failed_or_block"): the password, not the network.
        case SessionRefused:
        case SessionLoginBlocked: text = TextId::WrongUserOrPassword; break;
        case ZQDevice::kFirstPasswordSaved: text = TextId::PasswordSet; break;
        // The login's answer: the device waits for its first password, as the batch pages say.
        case SessionNeedsPassword: text = StatusTextId(Status::NotActivated); break;
        case SessionRefusedOther:
            emit ForceCloseDevice();
            text = TextId::LoginLocked;
            break;
        default: break;
        }
    }
    ShowStatus(text);
}

void DeviceConfig::ClearStatus() { ui->m_pLabInfo->clear(); }

void DeviceConfig::ResetStatusText() { ui->m_pLabInfo->setText(QString()); }

void DeviceConfig::DisablePage() { setEnabled(false); }

void DeviceConfig::OnSet()
{
    // One action at a time (the panel is disabled meanwhile; the reboot page's signal too).
    if (Busy())
        return;
    int check = PanelCheckOk;
    switch (pageIndex_) {
    case 0: check = reboot_->CheckParam(); break;
    case 1: check = user_->ValidateInput(); break;
    default: check = default_->ValidateInput(); break;
    }
    if (check != PanelCheckOk) {
        ShowStatus(check);
        return;
    }
    ShowStatus(TextId::PleaseWait);
    if (!device)
        return;
    // The action runs as a job of the session; its outcome comes back here on the GUI
    // thread, unless the page has gone or the session has ended or changed meanwhile.
    BeginAction();
    switch (pageIndex_) {
    case 0:
        reboot_->RebootDevice([this](bool ok) {
            EndAction();
            if (ok)
                ShowDone(TextId::RebootSucceeded);
            ShowStatus(ok ? TextId::RebootSucceeded : TextId::RebootFailed);
        });
        break;
    case 1:
        user_->ChangePassword([this](int rules, bool ok) { PasswordChanged(rules, ok); });
        break;
    default:
        default_->FactoryReset([this](bool ok) { ResetDone(ok); });
        break;
    }
}

void DeviceConfig::PasswordChanged(int rules, bool ok)
{
    EndAction();
    if (rules != PanelCheckOk) {
        ShowStatus(rules);
        return;
    }
    if (ok) {
        ShowDone(TextId::PasswordSet);
        lastNewPassword_ = user_->GetNewPassword();
        emit SendNewPwd(lastNewPassword_);
    }
    ShowStatus(ok ? TextId::OperationSucceeded : TextId::OperationFailed);
}

void DeviceConfig::ResetDone(bool ok)
{
    EndAction();
    if (ok)
        ShowDone(TextId::OperationSucceeded);
    ShowStatus(ok ? TextId::OperationSucceeded : TextId::OperationFailed);
    // Over the HTTP interface the reset restarts the device, which ends the session: the
    // panel says so and waits for a new login, instead of failing the next action on a
    // session that is gone.
    if (ok && ZQDevice::UsesHttp() && device) {
        device->Disconnect();
        setEnabled(false);
        ShowStatus(TextId::Rebooting);
    }
}

void DeviceConfig::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    const int type = int(event->type());
    if (type == EventLanguageChanged) {
        Retranslate();
    } else if (type == EventProtocolChanged) {
        Retranslate();
        setEnabled(false);
    }
}

void DeviceConfig::showEvent(QShowEvent* event)
{
    if (device && device->state == SessionOpen) {
        setEnabled(!Busy());
    } else {
        setEnabled(false);
        ui->m_pBtnReboot->setChecked(true);
        OnRebootPage();
    }
    QWidget::showEvent(event);
}
