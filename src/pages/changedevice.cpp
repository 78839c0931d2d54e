/*
 * Writes a new name, a new type or both into the checked devices. OnClickChange tests the
 * selection, the login, the two check boxes and the protocol in that order, keeps the values in
 * runName_ and runType_, and queues the run. OnTaskFinished gets each device's report and, after a
 * success, copies those two values into the device's record so that its row shows them. The
 * constructor has to build the form before it hands the edits and the table to the base class.
 */
#include "pages/changedevice.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "widgets/textroom.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kMaxCredentialChars = 16;

} // namespace

void Ui_ChangeDevice::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("ChangeDevice"));
    page->resize(824, 384);
    // The order of the four members must match the order in which TableOverRow returns them.
    std::tie(verticalLayout, m_pDeviceTableView, m_pFrameCtrl, horizontalLayout) =
        formparts::TableOverRow(page, "m_pFrameCtrl");
    const formparts::Row row{m_pFrameCtrl, horizontalLayout};
    auto check = [&row](const char* name) {
        auto* c = formparts::Part<QCheckBox>(row, name);
        formparts::Bound(c, 20, 120);
        c->setText(QStringLiteral("CheckBox"));
        return c;
    };

    // The captions given here are placeholders; Retranslate replaces them at the end of the
    // constructor.
    m_pLableUserName = formparts::Label(row, "m_pLableUserName", "TextLabel", formparts::kRightCaption);
    m_pEditUserName = formparts::TextEdit(row, "m_pEditUserName");
    m_pLablePassWord = formparts::Label(row, "m_pLablePassWord", "TextLabel", formparts::kRightCaption);
    m_pEditPassWord = formparts::PasswordEdit(row, "m_pEditPassWord");
    m_pCheckDeviceName = check("m_pCheckDeviceName");
    m_pEditDeviceName = formparts::TextEdit(row, "m_pEditDeviceName");
    m_pCheckDeviceType = check("m_pCheckDeviceType");
    m_pEditDeviceType = formparts::TextEdit(row, "m_pEditDeviceType");
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnChange = formparts::Button(row, "m_pBtnChange", "PushButton");
    m_pBtnChange->setFixedSize(72, 25);
    KeepTextWhole(m_pBtnChange);
    page->setWindowTitle(QStringLiteral("Frame"));
}

// Runs as an argument of the base constructor, before any member of this class exists, so it works
// from the description alone. The operation listed here is the one OnTaskFinished looks for.
BatchPageTraits ChangeDevice::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    t.runFlag = true;
    t.reloadBySearchSource = false;
    t.passwordFollowsDefault = false;
    t.operations = {OpCustomFactorySet};
    return t;
}

ChangeDevice::ChangeDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassWord);
    // InitCredentials has already filled in the defaults, and setMaxLength cuts a text that is too
    // long: a default user of 20 characters keeps its first 16.
    ui.m_pEditUserName->setMaxLength(kMaxCredentialChars);
    ui.m_pEditPassWord->setMaxLength(kMaxCredentialChars);
    ui.m_pEditDeviceName->setMaxLength(kMaxIdentityChars);
    ui.m_pEditDeviceType->setMaxLength(kMaxIdentityChars);
    InitTable(ui.m_pDeviceTableView);
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, Brand().configPages.changeDeviceColumnWidths, {});
    // The page's few columns would end far short of its width where the brand's tables do
    // not stretch their last column: here the status column takes the rest.
    ui.m_pDeviceTableView->horizontalHeader()->setStretchLastSection(true);
    connect(ui.m_pBtnChange, &QPushButton::clicked, this, &ChangeDevice::OnClickChange);
    // Called here and not left to the base constructor, where a virtual call would not reach this
    // class's override.
    Retranslate();
}

ChangeDevice::~ChangeDevice() = default;

void ChangeDevice::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnChange->setText(LangString(TextId::NameTypeModify));
    ui.m_pLableUserName->setText(LangString(TextId::UserName));
    ui.m_pLablePassWord->setText(LangString(TextId::Password));
    ui.m_pCheckDeviceName->setText(LangString(TextId::DeviceName));
    ui.m_pCheckDeviceType->setText(LangString(TextId::DeviceType));
}

// A run locks the edits and check boxes along with the button, so the form goes on showing the
// values that are being written.
void ChangeDevice::SetPageControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui.m_pBtnChange, ui.m_pEditUserName, ui.m_pEditPassWord,
                                                      ui.m_pEditDeviceName, ui.m_pEditDeviceType,
                                                      ui.m_pCheckDeviceName, ui.m_pCheckDeviceType})
        w->setEnabled(enabled);
}

void ChangeDevice::OnClickChange()
{
    // Each test below returns before QueueRun, so a refused click leaves the controls enabled and
    // runName_ and runType_ as the last run set them.
    if (!TakeCheckedDevices())
        return;
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    const bool writeName = ui.m_pCheckDeviceName->isChecked();
    const bool writeType = ui.m_pCheckDeviceType->isChecked();
    if (!writeName && !writeType) {
        ShowPageMessage(TextId::CheckNameOrType);
        return;
    }
    // An unchecked value goes as an empty text: the device leaves it alone.
    const QString name = writeName ? ui.m_pEditDeviceName->text() : QString();
    // A ticked box with an empty edit sends the same empty text as an unticked one.
    const QString type = writeType ? ui.m_pEditDeviceType->text() : QString();
    // Unless the brand allows any protocol, the operation goes ahead only under protocol 0.
    if (!Brand().configPages.changeDeviceAnyProtocol && ZQAppSetting::GetInstance()->curProtocol.load() != 0) {
        ShowPageMessage(TextId::NotSupportedByProtocol);
        return;
    }
    runName_ = name;
    runType_ = type;
    // The lambda holds login, name and type by reference, so QueueRun has to call it before this
    // method returns; it must not be kept for later.
    QueueRun([&](OperationInput& in) { in.SetNameAndType(login.user, login.password, name, type); },
             &DeviceInfo::StartCustomFactorySet);
}

void ChangeDevice::OnTaskFinished(DeviceInfo* device, const DeviceReport& report)
{
    // The record is changed on the GUI thread, where the tables read it.
    if (device && report.op == OpCustomFactorySet && report.status == Status::SetSucceeded) {
        // The queued call runs later, when the device may be gone or a new run may have changed
        // runName_ and runType_. The QPointer turns null in the first case, and the copies keep
        // this run's values in the second.
        const QPointer<DeviceInfo> written(device);
        const QString name = runName_, type = runType_;
        QueueCall(
            this,
            [this, written, name, type] {
                if (!written)
                    return;
                written->ShowIdentity(name, type);
                // The table may have been reloaded in the meantime; a device without a row keeps
                // its new identity, with nothing to redraw.
                if (Model()->RowOf(written) >= 0)
                    Model()->UpdateDevice(written);
            },
            Qt::QueuedConnection);
    }
    // The base gets every report, failed ones included, since it follows the run as a whole.
    BatchPage::OnTaskFinished(device, report);
}
