/*
 * Runs the login page: it logs one session into the typed address and shows that session in a
 * panel below. A click on the login button goes through three slots in turn, which start the
 * login, probe whether the device still awaits its first password, and clear the user page's
 * input. The probe's answer can open a dialog whose password is sent to the device and placed in
 * the login row. Status events drive the locking of the row, while two timers hold the button, one
 * after a forced disconnect and one before logging in again with a changed password.
 */
#include "pages/loginframe.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/events.h"
#include "device/firstlogin.h"
#include "device/ipv4.h"
#include "pages/deviceconfig.h"
#include "pages/maintenancelook.h"
#include "pages/userpage.h"
#include "widgets/lineedit.h"
#include "widgets/zqmessagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

constexpr int kPasswordMaxBytes = 1000;
constexpr int kReloginMs = 5000;
constexpr int kLockWaitMs = 30000;
constexpr int kProtocolOne = 1;

// A port typed by the user: a decimal number, 0 when it is not one.
int ParsePort(const QString& text)
{
    // Blanks around the number are dropped, so 8080 with a space on either side gives 8080, while
    // 80a or an empty field gives 0. The range is not tested here: 70000 comes back as 70000 and
    // the caller has to refuse it.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok ? port : 0;
}

} // namespace

// ---- First-login dialog -------------------------------------------------------------------

InitPwdBox::InitPwdBox(QWidget* parent) : BaseDialogFrame(parent)
{
    userLabel = new QLabel(LangString(TextId::UserName), this);
    passwordLabel = new QLabel(LangString(TextId::Password), this);
    confirmLabel = new QLabel(LangString(TextId::ConfirmPassword), this);
    userEdit = new QLineEdit(this);
    passwordEdit = new QLineEdit(this);
    confirmEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmEdit->setEchoMode(QLineEdit::Password);
    QString defaultUser, defaultPassword;
    ZQAppSetting::GetInstance()->GetDefaultLogin(&defaultUser, &defaultPassword);
    userEdit->setText(defaultUser);
    okButton = new QPushButton(LangString(TextId::Ok), this);
    okButton->setMinimumSize(80, 25);
    InitLayout();
    // OK does not close the box directly. CheckInput emits InputOk once the input has passed, and
    // OnClickOk then asks the surrounding dialog to finish; a refused input leaves the box open
    // for another try.
    connect(okButton, &QPushButton::clicked, this, &InitPwdBox::CheckInput);
    connect(this, &InitPwdBox::InputOk, this, &InitPwdBox::OnClickOk);
}

void InitPwdBox::InitLayout()
{
    setMinimumSize(280, 180);
    auto column = [](std::initializer_list<QWidget*> widgets) {
        auto* box = new QVBoxLayout();
        box->addStretch();
        for (QWidget* w : widgets) {
            box->addWidget(w);
            box->addStretch();
        }
        return box;
    };
    auto* fields = new QHBoxLayout();
    fields->addSpacing(20);
    fields->addLayout(column({userLabel, passwordLabel, confirmLabel}));
    fields->addSpacing(10);
    fields->addLayout(column({userEdit, passwordEdit, confirmEdit}));
    fields->addSpacing(20);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->addSpacing(10);
    outer->addLayout(fields);
    outer->addSpacing(20);
    outer->addLayout(buttons);
    outer->addSpacing(10);
}

void InitPwdBox::CheckInput()
{
    const QString password = passwordEdit->text();
    // A password typed wrong once would lock the user out of the device.
    if (password != confirmEdit->text()) {
        ShowMessage(this, LangString(TextId::PasswordsDiffer), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning);
        return;
    }
    // The device's block holds 255 bytes; a longer password is refused, never cut.
    if (password.toUtf8().size() > kMaxFirstPasswordBytes) {
        // The length is counted in UTF-8, not in characters: 128 letters é take 256 bytes and are
        // refused against a limit of 255, although 128 looks short enough.
        ShowMessage(this, LangString(TextId::FieldInvalid), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning);
        return;
    }
    // Stored after both checks, so a refused text does not get here. Two empty fields do pass, and
    // reply_cgi then treats the empty password as nothing to save.
    password_ = password;
    emit InputOk();
}

void InitPwdBox::OnClickOk() { emit doneRequest(ResultOk, nullptr); }

// ---- Form ---------------------------------------------------------------------------------

void Ui_LoginFrame::setupUi(QFrame* page, const BrandProfile& brand)
{
    page->setObjectName(QStringLiteral("LoginFrame"));
    page->resize(796, 516);
    page->setFrameShape(QFrame::StyledPanel);
    page->setFrameShadow(QFrame::Raised);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    line = formparts::Line({page, verticalLayout}, "line");

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const formparts::Row row{page, horizontalLayout};
    const formparts::Caption caption{-1, -1, formparts::kRight};
    m_pLabIP = formparts::Label(row, "m_pLabIP", nullptr, caption);
    m_pEdtIP = formparts::TextEdit(row, "m_pEdtIP", 100);
    m_pLabPort = formparts::Label(row, "m_pLabPort", nullptr, caption);
    m_pEdtPort = formparts::TextEdit(row, "m_pEdtPort", 100);
    m_pLabUser = formparts::Label(row, "m_pLabUser", nullptr, caption);
    m_pEdtUsr = formparts::TextEdit(row, "m_pEdtUsr", 100);
    m_pLabPwd = formparts::Label(row, "m_pLabPwd", nullptr, caption);
    m_pEdtPwd = formparts::PasswordEdit<LineEdit>(row, "m_pEdtPwd", 100, kPasswordMaxBytes);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnLogin = formparts::Button(row, "m_pBtnLogin", nullptr, 80);
    verticalLayout->addLayout(horizontalLayout);

    line_2 = formparts::Line({page, verticalLayout}, "line_2");
    widget = new DeviceConfig(brand, page);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout->addWidget(widget, 1);
}

// ---- Page ---------------------------------------------------------------------------------

LoginFrame::LoginFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : QFrame(parent), brand_(brand)
{
    ui.setupUi(this, brand_);
    setObjectName(QLatin1String(description.name));
    // The panel shows the session's state from the start (a first password saved before
    // any login, too).
    ui.widget->SetDevice(&device_);
    RegisterFirstLoginReceiver(this);
    // This first call creates the two timers, so it has to come before the timeout connections
    // below, which would otherwise be made on null pointers.
    Retranslate();
    // Qt calls the slots of one signal in the order they were connected. The login slot has to be
    // the first of the three on this button because it sets userPage_, which ClearUserPassword
    // reads; the other two run even when the login slot returns early.
    connect(ui.m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::on_m_pBtnLogin_clicked);
    connect(ui.widget, &DeviceConfig::SendNewPwd, this, &LoginFrame::ReceiveNewPwd);
    connect(this, &LoginFrame::IsLoginFrame, this, &LoginFrame::FirstLoginDevice);
    connect(ui.m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::FirstLoginDevice);
    connect(ui.m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::ClearUserPassword);
    connect(ui.widget, &DeviceConfig::ForceCloseDevice, this, &LoginFrame::StartTimer);
    connect(waitTimer_, &QTimer::timeout, this, &LoginFrame::StopTimer);
    connect(reloginTimer_, &QTimer::timeout, this, &LoginFrame::Relogin);
}

LoginFrame::~LoginFrame()
{
    // No first-password status and no probe result reaches the page from here on.
    UnregisterFirstLoginReceiver(this);
    if (probeCancel_)
        probeCancel_->store(true);
    device_.owner = nullptr;
}

void LoginFrame::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    const BrandProfile::Login& brand = brand_.login;
    ui.m_pLabIP->setText(LangString(TextId::IpAddress));
    // The caption follows the protocol in use, so a protocol change has to come through here just
    // as a language change does.
    ui.m_pLabPort->setText(LangString(ZQDevice::UsesHttp() ? TextId::WebPort : TextId::MediaPort));
    ui.m_pLabUser->setText(brand.userLabelText.isEmpty() ? LangString(TextId::UserName) : brand.userLabelText);
    ui.m_pLabPwd->setText(LangString(TextId::Password));
    ui.m_pBtnLogin->setText(LangString(TextId::Login));
    if (brand.boldLabels) {
        for (QWidget* w : std::initializer_list<QWidget*>{ui.m_pLabIP, ui.m_pLabPort, ui.m_pLabUser, ui.m_pLabPwd,
                                                          ui.m_pBtnLogin})
            w->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
    }
    if (brand.portHidden) {
        ui.m_pLabPort->hide();
        ui.m_pEdtPort->hide();
    }
    maintenancelook::ColourLabels({ui.m_pLabIP, ui.m_pLabPort, ui.m_pLabUser, ui.m_pLabPwd}, brand.labelColour);
    maintenancelook::NameForStyle({ui.m_pEdtIP, ui.m_pEdtPort, ui.m_pEdtUsr, ui.m_pEdtPwd}, brand.editName);

    // The first call creates the timer. A later one that meets a running wait cuts it short and
    // gives the button back at once, since the stopped timer will no longer do so.
    if (!waitTimer_) {
        waitTimer_ = new QTimer(this);
        waitTimer_->setSingleShot(true);
    } else if (waitTimer_->isActive()) {
        waitTimer_->stop();
        ui.m_pBtnLogin->setEnabled(true);
        ui.widget->ClearStatus();
    }
    if (!reloginTimer_) {
        reloginTimer_ = new QTimer(this);
        reloginTimer_->setSingleShot(true);
    } else if (reloginTimer_->isActive()) {
        // The relogin still follows: the password it uses is already in place.
        ui.m_pBtnLogin->setEnabled(true);
        ui.widget->ClearStatus();
    }
}

int LoginFrame::PortFromEdit() const { return ParsePort(ui.m_pEdtPort->text()); }

void LoginFrame::FollowLogin()
{
    const bool hold = device_.LoginRunning();
    if (hold == rowHeld_)
        return;
    rowHeld_ = hold;
    for (QWidget* w : std::initializer_list<QWidget*>{ui.m_pEdtIP, ui.m_pEdtPort, ui.m_pEdtUsr, ui.m_pEdtPwd})
        w->setEnabled(!hold);
    // A finished login gives the fields back at once, but the button waits for the timers. If the
    // login ends 10 seconds into the 30 second wait, the button stays off for the other 20, until
    // StopTimer turns it on.
    if (hold)
        ui.m_pBtnLogin->setEnabled(false);
    else if (!waitTimer_->isActive() && !reloginTimer_->isActive())
        ui.m_pBtnLogin->setEnabled(true);
}

void LoginFrame::on_m_pBtnLogin_clicked()
{
    device_.owner = this;
    ui.widget->SetDevice(&device_);
    userPage_ = ui.widget->UserPage();

    // Where the brand asks for it, a device awaiting its first password gets no login. The same
    // click still reaches FirstLoginDevice, and reply_cgi lifts the hold once the device reports
    // flag 0 or a password save has started.
    if (brand_.login.holdUntilFirstPassword && CurrentProtocol() != 0 && FirstLoginPending().load())
        return;

    const QString ip = ui.m_pEdtIP->text().trimmed();
    const QString user = ui.m_pEdtUsr->text();
    const QString password = ui.m_pEdtPwd->text();
    const int port = PortFromEdit();
    // An address or port that is not one is named as such, and its field takes the focus;
    // the empty-credentials message is for the user name and password only.
    QLineEdit* invalid = nullptr;
    if (!IsIpv4Address(ip))
        invalid = ui.m_pEdtIP;
    else if (port < 1 || port > 65535)
        invalid = ui.m_pEdtPort;
    // ParsePort's 0 for text that is no number falls under the range test, so 80a and 65536 are
    // refused alike. The address is tested first: when both are wrong, it is the one that gets the
    // focus.
    if (invalid) {
        ShowMessage(this, LangString(TextId::FieldInvalid), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning,
                    TextId::Notice);
        invalid->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!user.isEmpty() && !password.isEmpty()) {
        device_.Login(ip, port, user, password);
        FollowLogin();
        return;
    }
    ShowMessage(this, LangString(TextId::CredentialsEmpty), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning,
                TextId::Notice);
    (user.isEmpty() ? ui.m_pEdtUsr : ui.m_pEdtPwd)->setFocus(Qt::OtherFocusReason);
}

void LoginFrame::FirstLoginDevice()
{
    const QString ip = ui.m_pEdtIP->text().trimmed();
    if (ip.isEmpty() || ui.m_pEdtPort->text().isEmpty())
        return;
    if (!brand_.login.firstLoginProbe && CurrentProtocol() != kProtocolOne)
        return;
    // Only an address is put into the probe's URL.
    if (!IsIpv4Address(ip))
        return;
    // At most one probe at a time: the newest asks for the device the page shows now.
    if (probeCancel_)
        probeCancel_->store(true);
    // Each probe has a flag object of its own, which serves both to cancel it and to tell it
    // apart: the callback compares pointers, not values, so the answer of a replaced probe finds a
    // different object and is dropped.
    probeCancel_ = std::make_shared<std::atomic<bool>>(false);
    probeHost_ = ip;
    probePort_ = PortFromEdit();
    // The device's answer is read off the GUI thread, within the device readers' limits
    // and time-outs; the result comes back here. A replaced probe's never does.
    const std::shared_ptr<std::atomic<bool>> cancel = probeCancel_;
    StartFirstLoginProbe(ip, this, cancel, [this, cancel](const FirstLoginProbeResult& result) {
        if (cancel == probeCancel_)
            reply_cgi(result);
    });
}

void LoginFrame::reply_cgi(const FirstLoginProbeResult& result)
{
    probeCancel_.reset();
    // A result for a device the page no longer shows, or none at all: nothing changes.
    if (probeHost_ != ui.m_pEdtIP->text().trimmed() || result.kind == FirstLoginProbeResult::Unread
        || result.kind == FirstLoginProbeResult::Cancelled)
        return;
    if (result.flag == 0) {
        FirstLoginPending().store(false);
        return;
    }
    FirstLoginPending().store(true);
    DeviceInfoMng::GetInstance()->NoteActivation(probeHost_, false);
    // Local copies, since events still run while the dialog is open and a new probe could
    // overwrite both members before the save uses them.
    const QString host = probeHost_;
    const int port = probePort_;
    QString password;
    {
        auto* box = new InitPwdBox(this);
        BaseDialog dialog(box, LangString(TextId::SetInitialPassword), this);
        if (dialog.exec() == ResultOk)
            password = box->GetPassword();
    }
    // A cancelled dialog or an empty password ends here with the pending flag still set, so a
    // brand that holds the login keeps holding it.
    if (password.isEmpty())
        return;
    savePasswordHandle_ = StartFirstPasswordSave(host, quint32(port), password, this);
    if (savePasswordHandle_ != 0) {
        FirstLoginPending().store(false);
        ui.m_pEdtPwd->setText(password);
        device_.state = ZQDevice::kFirstPasswordSaved;
    }
}

void LoginFrame::ClearUserPassword()
{
    if (userPage_)
        userPage_->ClearInput();
}

void LoginFrame::ReceiveNewPwd(QString newpwd)
{
    // The new password goes into the edit at once, and the button and the panel stay off for five
    // seconds before Relogin uses it. Another password arriving meanwhile restarts the wait, so a
    // single login follows, with the latest one.
    ui.m_pEdtPwd->setText(newpwd);
    ui.m_pBtnLogin->setEnabled(false);
    ui.widget->setEnabled(false);
    reloginTimer_->stop();
    reloginTimer_->start(kReloginMs);
}

void LoginFrame::Relogin()
{
    // The button is turned on before the login slot runs, because that slot may turn it off again
    // through FollowLogin; the other way round would release a button held by a running login.
    // Called directly, the slot neither starts a probe nor clears the user page.
    ui.m_pBtnLogin->setEnabled(true);
    ui.widget->setEnabled(true);
    reloginTimer_->stop();
    on_m_pBtnLogin_clicked();
}

void LoginFrame::StartTimer()
{
    ui.m_pBtnLogin->setEnabled(false);
    waitTimer_->start(kLockWaitMs);
}

void LoginFrame::StopTimer()
{
    waitTimer_->stop();
    ui.m_pBtnLogin->setEnabled(true);
    ui.widget->ClearStatus();
}

void LoginFrame::OpenDevice(DeviceInfo* device, const QString& user, const QString& password)
{
    if (device)
        SetDevice(*device);
    SetUserPassword(user, password);
}

void LoginFrame::SetDevice(const DeviceInfo& device)
{
    ui.m_pEdtIP->setText(device.GetIp());
    const int port = ZQDevice::UsesHttp() ? device.searchInfo.webPort : device.searchInfo.mediaPort;
    ui.m_pEdtPort->setText(QString::number(port));
    const QString ip = ui.m_pEdtIP->text();
    // lastIp_ holds the address filled in by the previous call and is empty on the first one, when
    // there is no earlier device to leave. For another address the old session is closed and its
    // panel disabled before FollowLogin brings the row into line with the closed session.
    if (!lastIp_.isEmpty() && ip != lastIp_) {
        device_.Disconnect();
        ui.widget->DisablePage();
        FollowLogin();
    }
    lastIp_ = ip;
}

void LoginFrame::SetUserPassword(const QString& user, const QString& password)
{
    ui.m_pEdtUsr->setText(user);
    ui.m_pEdtPwd->setText(password);
}

void LoginFrame::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    const int type = int(event->type());
    if (type == EventConnectStatus) {
        FollowLogin();
        ui.widget->UpdateState();
        NoteActivation();
    } else if (type == EventLanguageChanged) {
        Retranslate();
    } else if (type == EventProtocolChanged) {
        // The relabelling picks the port caption of the new protocol. The session was opened under
        // the old one, so it is closed, and FollowLogin then updates the row.
        Retranslate();
        device_.Disconnect();
        FollowLogin();
    }
}

// States other than these two leave the shared record as it is, since a refused or broken login
// does not tell whether the device is activated.
void LoginFrame::NoteActivation()
{
    // What the device said to this page's login holds for every page: a device that answered
    // that it waits for its first password is not activated for them either (the activation
    // page lists it without a new search), one that logged in is activated.
    if (device_.state == SessionNeedsPassword)
        DeviceInfoMng::GetInstance()->NoteActivation(device_.ip, false);
    else if (device_.state == SessionOpen)
        DeviceInfoMng::GetInstance()->NoteActivation(device_.ip, true);
}

void LoginFrame::showEvent(QShowEvent* event)
{
    // The status text belongs to the session's device and user. If the row now differs from the
    // session in address, port, user or password, that text no longer fits what is shown and is
    // reset before the page appears.
    if (ui.m_pEdtIP->text() != device_.ip || PortFromEdit() != device_.port || ui.m_pEdtUsr->text() != device_.user
        || ui.m_pEdtPwd->text() != device_.password)
        ui.widget->ResetStatusText();
    QFrame::showEvent(event);
}
