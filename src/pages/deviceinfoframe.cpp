#include "pages/deviceinfoframe.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/ipv4.h"
#include "device/transportrules.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "widgets/toolbarframe.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWebPort = 80;
constexpr int kStaticAddressing = 2; // AddressParam::netMode's "static"
// A text this long is no address (the longest valid one has 15 characters).
constexpr int kMaxAddressText = 260;

// A port as typed: a decimal number 1 to 65535, else 0.
quint16 PortOf(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok && value <= 65535 && !text.startsWith(QLatin1Char('+')) && text.trimmed() == text ? quint16(value) : 0;
}

// A signed 64-bit decimal integer: an optional minus and digits only.
bool ParseFunctionCode(const QString& text, qint64* value)
{
    const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() <= start)
        return false;
    for (int i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = text.toLongLong(&ok, 10);
    return ok;
}

// A main board name: one of the brand's prefixes, and an upper-case letter at the end.
bool ValidMainBoardName(const QString& text, const BrandProfile::DeviceInfoPage& brand)
{
    if (text.isEmpty())
        return false;
    const QChar last = text.at(text.size() - 1);
    if (last < QLatin1Char('A') || last > QLatin1Char('Z'))
        return false;
    for (const QString& prefix : brand.mainBoardPrefixes) {
        if (text.startsWith(prefix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace

// ---- Form ----

void Ui_DeviceInfoFrame::setupUi(QFrame* frame)
{
    frame->setObjectName(QStringLiteral("DeviceInfoFrame"));
    frame->resize(834, 584);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setWindowTitle(QStringLiteral("Frame"));
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = new CheckBoxTableView(frame);
    m_pDeviceTableView->setObjectName(QStringLiteral("m_pDeviceTableView"));
    horizontalLayout->addWidget(m_pDeviceTableView, 1);

    line = formparts::Line({frame, horizontalLayout}, "line", Qt::Vertical);

    m_pStackWidget = new QStackedWidget(frame);
    m_pStackWidget->setObjectName(QStringLiteral("m_pStackWidget"));
    horizontalLayout->addWidget(m_pStackWidget);

    auto label = [](QWidget* parent, const char* name) {
        return formparts::Label({parent}, name, "TextLabel", formparts::kUnbounded);
    };
    auto edit = [](QWidget* parent, const char* name) { return formparts::TextEdit({parent}, name, -1); };
    auto button = [](QWidget* parent, const char* name) {
        return formparts::Button({parent}, name, "PushButton", 100);
    };

    // Sub-page 0.
    Page1 = new QWidget();
    Page1->setObjectName(QStringLiteral("Page1"));
    auto* v = new QVBoxLayout(Page1);
    m_pBtnSearch = button(Page1, "m_pBtnSearch");
    v->addWidget(m_pBtnSearch, 0, Qt::AlignLeft);
    auto* net = new QGridLayout();
    m_pLabelUser = label(Page1, "m_pLabelUser");
    m_pEditUser = edit(Page1, "m_pEditUser");
    m_pLabelPassword = label(Page1, "m_pLabelPassword");
    m_pEditPassword = formparts::PasswordEdit({Page1}, "m_pEditPassword", -1);
    m_pLabelStartIP = label(Page1, "m_pLabelStartIP");
    m_pEditStartIP = edit(Page1, "m_pEditStartIP");
    m_pLabelMediaPort = label(Page1, "m_pLabelMediaPort");
    m_pEditMediaPort = edit(Page1, "m_pEditMediaPort");
    m_pLabelGateway = label(Page1, "m_pLabelGateway");
    m_pEditGateway = edit(Page1, "m_pEditGateway");
    m_pLabelNetmask = label(Page1, "m_pLabelNetmask");
    m_pEditNetmask = edit(Page1, "m_pEditNetmask");
    const QList<QWidget*> netCells{m_pLabelUser,    m_pEditUser,      m_pLabelPassword,  m_pEditPassword,
                                   m_pLabelStartIP, m_pEditStartIP,   m_pLabelMediaPort, m_pEditMediaPort,
                                   m_pLabelGateway, m_pEditGateway,   m_pLabelNetmask,   m_pEditNetmask};
    for (int i = 0; i < netCells.size(); ++i)
        net->addWidget(netCells[i], i / 4, i % 4);
    v->addLayout(net);
    m_pBtnModify = button(Page1, "m_pBtnModify");
    v->addWidget(m_pBtnModify, 0, Qt::AlignRight);

    auto* identity = new QGridLayout();
    struct IdentityRow {
        QLabel** label;
        QLineEdit** edit;
        QCheckBox** check;
        const char* names[3];
    };
    const IdentityRow rows[] = {
        {&m_pLabelKeyID, &m_pEditKeyID, &m_pCheckKeyID, {"m_pLabelKeyID", "m_pEditKeyID", "m_pCheckKeyID"}},
        {&m_pLabelBoardID, &m_pEditBoardID, &m_pCheckBoardID, {"m_pLabelBoardID", "m_pEditBoardID", "m_pCheckBoardID"}},
        {&m_pLabelMainBoardName, &m_pEditMainBoardName, &m_pCheckMainBoardName,
         {"m_pLabelMainBoardName", "m_pEditMainBoardName", "m_pCheckMainBoardName"}},
        {&m_pLabelProductType, &m_pEditProductType, &m_pCheckProductType,
         {"m_pLabelProductType", "m_pEditProductType", "m_pCheckProductType"}},
        {&m_pLabelDeviceType, &m_pEditDeviceType, &m_pCheckDeviceType,
         {"m_pLabelDeviceType", "m_pEditDeviceType", "m_pCheckDeviceType"}},
        {&m_pLabelDeviceName, &m_pEditDeviceName, &m_pCheckDeviceName,
         {"m_pLabelDeviceName", "m_pEditDeviceName", "m_pCheckDeviceName"}},
        {&m_pLabelFunctionCode, &m_pEditFunctionCode, &m_pCheckFunctionCode,
         {"m_pLabelFunctionCode", "m_pEditFunctionCode", "m_pCheckFunctionCode"}},
        {&m_pLabelCustomType, &m_pEditCustomType, &m_pCheckCustomType,
         {"m_pLabelCustomType", "m_pEditCustomType", "m_pCheckCustomType"}},
    };
    int row = 0;
    for (const IdentityRow& r : rows) {
        *r.label = label(Page1, r.names[0]);
        *r.edit = edit(Page1, r.names[1]);
        *r.check = new QCheckBox(Page1);
        (*r.check)->setObjectName(QLatin1String(r.names[2]));
        identity->addWidget(*r.label, row, 0);
        identity->addWidget(*r.edit, row, 1);
        identity->addWidget(*r.check, row, 2);
        ++row;
    }
    v->addLayout(identity);
    auto* actions = new QHBoxLayout();
    m_pBtnSet = button(Page1, "m_pBtnSet");
    m_pBtnDefault = button(Page1, "m_pBtnDefault");
    m_pBtnPTZDefault = button(Page1, "m_pBtnPTZDefault");
    actions->addStretch(1);
    for (QPushButton* b : {m_pBtnSet, m_pBtnDefault, m_pBtnPTZDefault})
        actions->addWidget(b);
    v->addLayout(actions);
    v->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_pStackWidget->addWidget(Page1);

    // Sub-page 1.
    page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    auto* v2 = new QVBoxLayout(page);
    m_pBtnSearch_2 = button(page, "m_pBtnSearch_2");
    v2->addWidget(m_pBtnSearch_2, 0, Qt::AlignLeft);
    auto* credentials = new QGridLayout();
    m_pLabelUser_2 = label(page, "m_pLabelUser_2");
    m_pEditUser_2 = edit(page, "m_pEditUser_2");
    m_pLabelPassword_2 = label(page, "m_pLabelPassword_2");
    m_pEditPassword_2 = formparts::PasswordEdit({page}, "m_pEditPassword_2", -1);
    credentials->addWidget(m_pLabelUser_2, 0, 0);
    credentials->addWidget(m_pEditUser_2, 0, 1);
    credentials->addWidget(m_pLabelPassword_2, 1, 0);
    credentials->addWidget(m_pEditPassword_2, 1, 1);
    v2->addLayout(credentials);
    m_pBtnEnableNTP = button(page, "m_pBtnEnableNTP");
    v2->addWidget(m_pBtnEnableNTP, 0, Qt::AlignRight);
    v2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_pStackWidget->addWidget(page);
}

// ---- Page ----

BatchPageTraits DeviceInfoFrame::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 0;
    t.queuedMark = BatchPageTraits::QueuedMark::TaskState;
    t.filterRemap = BatchPageTraits::FilterRemap::None;
    t.reloadBySearchSource = false;
    t.passwordFollowsDefault = false;
    t.messageTitleTextId = TextId::Notice;
    t.switchesToolBar = false;
    t.link = BatchPageTraits::Link::Http;
    t.operations = {OpModifyNetwork, OpSetDeviceParams, OpRestoreDefaultParams, OpPtzDefault, OpEnableNtp};
    return t;
}

DeviceInfoFrame::DeviceInfoFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pDeviceTableView, &QAbstractItemView::clicked, this, &DeviceInfoFrame::onClickTableView);
    connect(ui.m_pBtnSearch, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnSearch_clicked);
    connect(ui.m_pBtnSearch_2, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnSearch_2_clicked);
    connect(ui.m_pBtnModify, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnModify_clicked);
    connect(ui.m_pBtnSet, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnSet_clicked);
    connect(ui.m_pBtnDefault, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnDefault_clicked);
    connect(ui.m_pBtnPTZDefault, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnPTZDefault_clicked);
    connect(ui.m_pBtnEnableNTP, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnEnableNTP_clicked);
    Retranslate();
    ui.m_pStackWidget->setCurrentIndex(Brand().deviceInfoPage.ntpPage ? 1 : 0);
}

DeviceInfoFrame::~DeviceInfoFrame() = default;

void DeviceInfoFrame::InitWidgets()
{
    InitTable(ui.m_pDeviceTableView);
    ui.m_pDeviceTableView->setColumnWidth(0, 80);
    ui.m_pDeviceTableView->setColumnWidth(2, 135);
    ui.m_pDeviceTableView->setColumnWidth(4, 120);
    InitCredentials(ui.m_pEditUser, ui.m_pEditPassword);
    InitCredentials(ui.m_pEditUser_2, ui.m_pEditPassword_2);
    for (QCheckBox* box : {ui.m_pCheckKeyID, ui.m_pCheckBoardID, ui.m_pCheckMainBoardName, ui.m_pCheckProductType,
                           ui.m_pCheckDeviceType, ui.m_pCheckDeviceName, ui.m_pCheckFunctionCode,
                           ui.m_pCheckCustomType})
        box->setChecked(true);
}

void DeviceInfoFrame::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnSearch->setText(LangString(TextId::Search));
    ui.m_pBtnSearch_2->setText(LangString(TextId::Search));
    ui.m_pLabelUser->setText(LangString(TextId::UserName));
    ui.m_pLabelUser_2->setText(LangString(TextId::UserName));
    ui.m_pLabelPassword->setText(LangString(TextId::Password));
    ui.m_pLabelPassword_2->setText(LangString(TextId::Password));
    ui.m_pLabelStartIP->setText(LangString(TextId::StartIp));
    // The port typed here goes as the media port under every protocol (the native call's and
    // the wrapper update's "media port"; a click on a row fills it with the device's media
    // port), so the label names the media port under every protocol too.
    ui.m_pLabelMediaPort->setText(LangString(TextId::MediaPort));
    ui.m_pLabelGateway->setText(LangString(TextId::Gateway));
    ui.m_pLabelNetmask->setText(LangString(TextId::SubnetMask));
    ui.m_pBtnModify->setText(LangString(TextId::Modify));
    const QList<QLabel*> identityLabels{ui.m_pLabelKeyID,      ui.m_pLabelBoardID,    ui.m_pLabelMainBoardName,
                                        ui.m_pLabelProductType, ui.m_pLabelDeviceType, ui.m_pLabelDeviceName,
                                        ui.m_pLabelFunctionCode, ui.m_pLabelCustomType};
    for (int i = 0; i < identityLabels.size(); ++i)
        identityLabels[i]->setText(LangString(TextId::KeyId + i));
    ui.m_pBtnSet->setText(LangString(TextId::Set));
    ui.m_pBtnDefault->setText(LangString(TextId::Defaults));
    ui.m_pBtnPTZDefault->setText(LangString(TextId::PtzDefaults));
    ui.m_pBtnEnableNTP->setText(LangString(TextId::EnableNtp));
}

void DeviceInfoFrame::SetPageControlsEnabled(bool enabled)
{
    const QList<QWidget*> controls{
        ui.m_pBtnSearch,        ui.m_pBtnSearch_2,        ui.m_pBtnModify,          ui.m_pBtnSet,
        ui.m_pBtnDefault,       ui.m_pBtnPTZDefault,      ui.m_pBtnEnableNTP,       ui.m_pEditUser,
        ui.m_pEditPassword,     ui.m_pEditStartIP,        ui.m_pEditMediaPort,      ui.m_pEditGateway,
        ui.m_pEditNetmask,      ui.m_pEditKeyID,          ui.m_pEditBoardID,        ui.m_pEditMainBoardName,
        ui.m_pEditProductType,  ui.m_pEditDeviceType,     ui.m_pEditDeviceName,     ui.m_pEditFunctionCode,
        ui.m_pEditCustomType,   ui.m_pCheckKeyID,         ui.m_pCheckBoardID,       ui.m_pCheckMainBoardName,
        ui.m_pCheckProductType, ui.m_pCheckDeviceType,    ui.m_pCheckDeviceName,    ui.m_pCheckFunctionCode,
        ui.m_pCheckCustomType};
    for (QWidget* w : controls)
        w->setEnabled(enabled);
}

void DeviceInfoFrame::RefreshDeviceList()
{
    SetControlsEnabled(true);
    BatchPage::RefreshDeviceList();
}

void DeviceInfoFrame::Refuse(int textId, QWidget* focus)
{
    ShowPageMessage(textId);
    if (focus)
        focus->setFocus();
}

QString DeviceInfoFrame::NextIpAddress(const QString& ip)
{
    const QByteArray text = ip.toLatin1();
    quint32 address = 0;
    if (ip.size() >= kMaxAddressText || QString::fromLatin1(text) != ip || !Ipv4TextToNumber(ip, &address) ||
        address == 0xffffffffu)
        return QString();
    ++address;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

QString DeviceInfoFrame::HostAddressFrom(const QString& ip, const QString& mask)
{
    quint32 address = 0;
    if (!Ipv4TextToNumber(ip, &address))
        return QString();
    quint32 maskBits = 0;
    const bool subnet = Ipv4TextToNumber(mask, &maskBits);
    const quint32 hostBits = ~maskBits;
    // A /31 or /32 mask: every address is a host's.
    const bool hasEnds = subnet && (hostBits & (hostBits - 1)) != 0;
    QString host = ip;
    while (hasEnds && Ipv4TextToNumber(host, &address)
           && ((address & hostBits) == 0 || (address & hostBits) == hostBits))
        host = NextIpAddress(host);
    return host;
}

QString DeviceInfoFrame::NextHostAddress(const QString& ip, const QString& mask)
{
    return HostAddressFrom(NextIpAddress(ip), mask);
}

// ---- Runs ----

void DeviceInfoFrame::on_m_pBtnModify_clicked()
{
    const QString startIp = ui.m_pEditStartIP->text();
    const quint16 port = PortOf(ui.m_pEditMediaPort->text());
    const QString gateway = ui.m_pEditGateway->text();
    const QString mask = ui.m_pEditNetmask->text();
    // Each field by the strict reader, so that nothing unreadable is ever sent.
    QWidget* invalid = nullptr;
    if (!IsIpv4Address(startIp))
        invalid = ui.m_pEditStartIP;
    else if (port == 0)
        invalid = ui.m_pEditMediaPort;
    else if (!IsIpv4Address(gateway))
        invalid = ui.m_pEditGateway;
    else if (!IsIpv4Netmask(mask)) // 255.0.255.0 or 0.0.0.0 would go to every device
        invalid = ui.m_pEditNetmask;
    if (invalid) {
        Refuse(TextId::FieldInvalid, invalid);
        return;
    }
    if (!TakeCheckedDevices())
        return;
    const QString user = ui.m_pEditUser->text();
    const QString password = ui.m_pEditPassword->text();
    // The devices take the addresses in the order of their own addresses by value, as the
    // table sorts them (a device whose address does not read as one comes last).
    QList<DeviceInfo*> byAddress = RunList();
    const auto value = [](const DeviceInfo* d) {
        quint32 address = 0;
        return Ipv4TextToNumber(d->GetIp(), &address) ? qint64(address) : qint64(1) << 32;
    };
    std::stable_sort(byAddress.begin(), byAddress.end(),
                     [&](const DeviceInfo* a, const DeviceInfo* b) { return value(a) < value(b); });
    // The first device too takes a host address of the typed subnet, never its network or
    // broadcast address; empty past the last address: the device keeps its own.
    QHash<const DeviceInfo*, QString> newIps;
    QString ip;
    for (int i = 0; i < byAddress.size(); ++i) {
        ip = i == 0 ? HostAddressFrom(startIp, mask) : NextHostAddress(ip, mask);
        newIps.insert(byAddress[i], ip);
    }
    QueueRun(
        [&](DeviceInfo* d, OperationInput& in) {
            in.SetTaskParam({user, password});
            in.SetModifyParam(*d, {newIps.value(d), port, kWebPort, gateway, mask, kStaticAddressing});
        },
        &DeviceInfo::StartModifyNetwork);
}

bool DeviceInfoFrame::CheckIdentityForm()
{
    const QList<QPair<QCheckBox*, QLineEdit*>> rows{
        {ui.m_pCheckKeyID, ui.m_pEditKeyID},
        {ui.m_pCheckBoardID, ui.m_pEditBoardID},
        {ui.m_pCheckMainBoardName, ui.m_pEditMainBoardName},
        {ui.m_pCheckProductType, ui.m_pEditProductType},
        {ui.m_pCheckDeviceType, ui.m_pEditDeviceType},
        {ui.m_pCheckDeviceName, ui.m_pEditDeviceName},
        {ui.m_pCheckFunctionCode, ui.m_pEditFunctionCode},
        {ui.m_pCheckCustomType, ui.m_pEditCustomType},
    };
    bool any = false;
    for (const auto& row : rows)
        any = any || row.first->isChecked();
    if (!any) {
        Refuse(TextId::FieldInvalid);
        return false;
    }
    for (const auto& row : rows) {
        if (row.first->isChecked() && row.second->text().isEmpty()) {
            Refuse(TextId::FieldInvalid);
            return false;
        }
    }
    if (ui.m_pCheckMainBoardName->isChecked()
        && !ValidMainBoardName(ui.m_pEditMainBoardName->text(), Brand().deviceInfoPage)) {
        Refuse(Brand().deviceInfoPage.mainBoardMessage, ui.m_pEditMainBoardName);
        return false;
    }
    qint64 code = 0;
    if (ui.m_pCheckFunctionCode->isChecked() && !ParseFunctionCode(ui.m_pEditFunctionCode->text(), &code)) {
        Refuse(TextId::FunctionCodeInvalid);
        ui.m_pEditFunctionCode->clear();
        return false;
    }
    if (ui.m_pCheckBoardID->isChecked() && !IsValidBoardId(ui.m_pEditBoardID->text())) {
        Refuse(TextId::BoardIdInvalid);
        return false;
    }
    if (ui.m_pCheckKeyID->isChecked() && !ParseKeyId(ui.m_pEditKeyID->text(), nullptr)) {
        Refuse(TextId::KeyIdInvalid);
        return false;
    }
    return true;
}

void DeviceInfoFrame::BuildIdentityBlock()
{
    block_ = IdentityBlock();
    struct Text {
        QCheckBox* check;
        QLineEdit* edit;
        void (IdentityBlock::*set)(const QString&);
        const char* name;
    };
    const Text texts[] = {
        {ui.m_pCheckMainBoardName, ui.m_pEditMainBoardName, &IdentityBlock::SetMainBoardName, "MainBoardName:"},
        {ui.m_pCheckProductType, ui.m_pEditProductType, &IdentityBlock::SetProductType, "ProductType:"},
        {ui.m_pCheckDeviceType, ui.m_pEditDeviceType, &IdentityBlock::SetDeviceType, "DeviceType:"},
        {ui.m_pCheckDeviceName, ui.m_pEditDeviceName, &IdentityBlock::SetDeviceName, "DeviceName:"},
        {ui.m_pCheckCustomType, ui.m_pEditCustomType, &IdentityBlock::SetCustomType, "CustomType:"},
    };
    for (const Text& t : texts) {
        if (!t.check->isChecked())
            continue;
        (block_.*t.set)(t.edit->text());
        qDebug().noquote() << t.name << t.edit->text();
    }
    qint64 code = 0;
    if (ui.m_pCheckFunctionCode->isChecked() && ParseFunctionCode(ui.m_pEditFunctionCode->text(), &code)) {
        block_.SetFunctionCode(code);
        qDebug().noquote() << "FunctionCode:" << code;
    }
}

void DeviceInfoFrame::on_m_pBtnSet_clicked()
{
    // The form's checks come before the table's.
    if (!CheckIdentityForm())
        return;
    BuildIdentityBlock();
    if (!TakeCheckedDevices() || !RunCanHoldNativeSessions())
        return;
    const QString user = ui.m_pEditUser->text();
    const QString password = ui.m_pEditPassword->text();
    const BoardId boardId(ui.m_pCheckBoardID->isChecked() ? ui.m_pEditBoardID->text() : QString());
    const KeyId keyId(ui.m_pCheckKeyID->isChecked() ? ui.m_pEditKeyID->text() : QString());
    QueueRun(
        [&](OperationInput& in) {
            in.SetTaskParam({user, password});
            in.SetConfigTexts(boardId, keyId);
            in.SetConfigBlock(block_.Data()); // the order keeps its own copy
        },
        &DeviceInfo::StartSetDeviceParams);
}

bool DeviceInfoFrame::RunCanHoldNativeSessions()
{
    // A device that cannot hold one would be sent nothing: the run is refused before
    // anything goes out.
    for (const DeviceInfo* d : RunList()) {
        if (!NativeSessionPossible(d->onvifDevice, d->searchInfo.mediaPort)) {
            Refuse(TextId::NotSupportedByProtocol);
            return false;
        }
    }
    return true;
}

void DeviceInfoFrame::RunOperation(const QString& user, const QString& password, void (*starter)(DeviceInfo*))
{
    if (!TakeCheckedDevices() || !RunCanHoldNativeSessions())
        return;
    QueueRun(
        [&](OperationInput& in) { in.SetTaskParam({user, password}); },
        starter);
}

void DeviceInfoFrame::on_m_pBtnDefault_clicked()
{
    RunOperation(ui.m_pEditUser->text(), ui.m_pEditPassword->text(), &DeviceInfo::StartRestoreDefaultParams);
}

void DeviceInfoFrame::on_m_pBtnPTZDefault_clicked()
{
    RunOperation(ui.m_pEditUser->text(), ui.m_pEditPassword->text(), &DeviceInfo::StartPtzDefault);
}

void DeviceInfoFrame::on_m_pBtnEnableNTP_clicked()
{
    RunOperation(ui.m_pEditUser_2->text(), ui.m_pEditPassword_2->text(), &DeviceInfo::StartEnableNtp);
}

// ---- Search and table ----

void DeviceInfoFrame::on_m_pBtnSearch_clicked()
{
    // The devices themselves are retired by the search when it publishes its new list;
    // the page only lets go of its rows and asks for the search.
    if (Model())
        Model()->Clear();
    if (!ToolBar())
        return;
    SetControlsEnabled(false); // back with the search's reload
    ToolBar()->RequestPageWork(PageSearch);
}

void DeviceInfoFrame::on_m_pBtnSearch_2_clicked() { on_m_pBtnSearch_clicked(); }

void DeviceInfoFrame::onClickTableView(const QModelIndex& index)
{
    DeviceInfo* device = Model() ? Model()->GetDevice(index) : nullptr;
    if (!device)
        return;
    // (A click on the IP cell has opened the web page through the base's handler.)
    ui.m_pEditMediaPort->setText(QString::number(device->searchInfo.mediaPort));
    ui.m_pEditGateway->setText(device->GetGateway());
    ui.m_pEditNetmask->setText(device->GetMask());
}
