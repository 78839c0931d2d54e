/*
 * Shows two password fields and changes the password of the device's current account. The owner
 * first calls ValidateInput, then ChangePassword, which copies all it needs, runs the change as a
 * job on the device and reports through a callback. The job checks the account rules, then changes
 * the password either over HTTP or by reading the native user list and writing it back. A
 * successful change ends the device's session and remembers the new password.
 */
#include "pages/userpage.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/events.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/keyexchange.h"
#include "device/passwordtask.h"
#include "device/zqdevice.h"
#include "pages/deviceconfig.h"
#include "pages/maintenancelook.h"
#include "widgets/lineedit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>

namespace {

constexpr int kEditMaxBytes = 1000;

} // namespace

void Ui_User::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("User"));
    page->resize(400, 300);
    horizontalLayout = new QHBoxLayout(page);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout->setVerticalSpacing(15);
    // The form layout places the parts.
    const formparts::Row parts{page};
    m_pLabNewPwd = formparts::Label(parts, "m_pLabNewPwd", nullptr, formparts::kUnbounded);
    m_pEdtNewPwd = formparts::PasswordEdit<LineEdit>(parts, "m_pEdtNewPwd", 100, kEditMaxBytes);
    m_pLabConfirmPwd = formparts::Label(parts, "m_pLabConfirmPwd", nullptr, formparts::kUnbounded);
    m_pEdtConfirmPwd = formparts::PasswordEdit<LineEdit>(parts, "m_pEdtConfirmPwd", 100, kEditMaxBytes);
    formLayout->addRow(m_pLabNewPwd, m_pEdtNewPwd);
    formLayout->addRow(m_pLabConfirmPwd, m_pEdtConfirmPwd);
    // The form layout was created without a parent; adding it here hands it over to the outer
    // layout.
    horizontalLayout->addLayout(formLayout);
    horizontalLayout->addItem(new QSpacerItem(167, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

User::User(const BrandProfile& brand, QWidget* parent) : QWidget(parent), ui(new Ui_User), brand_(brand)
{
    ui->setupUi(this);
    Retranslate();
}

// Frees only the struct of pointers. The widgets are children of the page, and Qt deletes them
// with it.
User::~User() { delete ui; }

void User::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    ui->m_pLabNewPwd->setText(LangString(TextId::NewPassword));
    ui->m_pLabConfirmPwd->setText(LangString(TextId::ConfirmPassword));
    maintenancelook::NameForStyle({ui->m_pEdtNewPwd, ui->m_pEdtConfirmPwd}, brand_.login.editName);
}

// Returns PanelCheckOk or the text id of the message to show. The empty test comes first because
// two empty fields are equal and would otherwise pass.
int User::ValidateInput() const
{
    const QString a = ui->m_pEdtNewPwd->text();
    const QString b = ui->m_pEdtConfirmPwd->text();
    if (a.isEmpty() || b.isEmpty())
        return TextId::PasswordsEmpty;
    return a == b ? PanelCheckOk : TextId::PasswordsDiffer;
}

// Does not compare the two fields itself: the rules and the native change use the first field, the
// HTTP change uses the second. ValidateInput must therefore have returned PanelCheckOk before.
// Without a device, done is called at once, before this method returns.
void User::ChangePassword(std::function<void(int rules, bool changed)> done)
{
    if (!device) {
        done(RuleNotFetched, false);
        return;
    }
    // What the job needs is taken here, on the GUI thread: the typed texts (copies of their
    // own: the job and its outcome take them along) and the session.
    const QString typed = UnsharedCopy(ui->m_pEdtNewPwd->text());
    const QString confirm = UnsharedCopy(ui->m_pEdtConfirmPwd->text());
    const int companyId = CurrentCompanyId();
    const DeviceHttpTarget target = device->HttpTarget();
    const QString user = device->user;
    const QString password = device->password;
    const bool http = ZQDevice::UsesHttp();
    const NativeSession session = device->nativeSession;
    // The record form is the one the session's information block gave at login.
    const bool longForm = LongUserRecordForm(
        QByteArray(reinterpret_cast<const char*>(device->devInfo.data()), int(device->devInfo.size())));

    struct Outcome {
        int rules = PanelCheckOk;
        bool changed = false;
        bool listed = false; // a change over TQNet, whose user list the page keeps
        UserList list;
    };
    // Captures copies only, and neither this nor a widget, so the job does not depend on the page
    // while it runs.
    auto work = [companyId, target, user, password, typed, confirm, http, session, longForm] {
        Outcome o;
        // If the rules refuse the password, the job returns before it contacts the device for a
        // change; changed and listed stay false, so the page keeps its earlier user list.
        o.rules = GetAccountRules(companyId, target, user, typed);
        if (o.rules != PanelCheckOk)
            return o;
        int status = Status::Failed;
        if (http) {
            PasswordChange change;
            change.http = target;
            change.companyId = companyId;
            change.user = user;
            change.password = password;
            change.newPassword = confirm;
            // Holds its own copy of the password, so it stays valid wherever and whenever the
            // change calls it.
            change.encrypt = [confirm](const QByteArray& key, QByteArray* own, QByteArray* cipher) {
                return EncryptPassword(confirm, key, QByteArray(), own, cipher);
            };
            status = ChangePasswordHttp(change);
        } else {
            o.listed = true;
            // The two callbacks fill o.list during the query. If the query fails, nothing is
            // written and status stays Failed, so changed ends up false.
            if (QueryUserList(session, &User::OnQueryParamHead, &User::OnQueryParamUser, &o.list))
                status = WriteUserListChange(session, &o.list.records, longForm, user, typed);
        }
        o.changed = status == Status::Succeeded;
        return o;
    };
    // The page's members are changed here, not in the job. The device is tested again because this
    // runs later than the test at the top, and done comes last, so its receiver finds the list and
    // the session already updated.
    device->RunJob(this, std::move(work), [this, typed, done = std::move(done)](const Outcome& o) {
        if (o.listed)
            userList_ = o.list;
        // The device has the new password: the session ends, the login page logs in again.
        if (o.changed && device) {
            device->Disconnect();
            lastNewPassword_ = typed;
        }
        done(o.rules, o.changed);
    });
}

// A static callback that gets its target through the untyped pointer, which must really be a
// UserList. The bytes are copied, so the sender's buffer need not outlive the call, but it must
// hold at least kUserListHeadSize bytes.
void User::OnQueryParamHead(const void* head, void* list)
{
    if (head && list)
        static_cast<UserList*>(list)->head = QByteArray(static_cast<const char*>(head), kUserListHeadSize);
}

void User::OnQueryParamUser(const void* record, void* list)
{
    // Each call appends one fixed-size copy, so the records keep the order in which they arrive.
    if (record && list)
        static_cast<UserList*>(list)->records << QByteArray(static_cast<const char*>(record), kUserRecordSize);
}

void User::ClearInput()
{
    ui->m_pEdtNewPwd->clear();
    ui->m_pEdtConfirmPwd->clear();
}

void User::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    const int type = int(event->type());
    if (type == EventLanguageChanged || type == EventProtocolChanged)
        Retranslate();
}
