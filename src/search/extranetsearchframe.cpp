#include "search/extranetsearchframe.h"

#include "search/lansearch.h" // EventDeviceListChanged
#include "search/rangesearch.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "pages/batchpage.h"
#include "pages/formparts.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The page's column widths.
const ColumnWidths& PageColumnWidths()
{
    static const ColumnWidths widths{{0, 80},  {2, 90},   {3, 155},  {4, 155},  {5, 155},  {6, 145},
                                     {7, 120}, {8, 120}, {9, 120}, {10, 120}, {11, 120}};
    return widths;
}
} // namespace

void Ui_ExtranetsearchFrame::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("ExtranetsearchFrame"));
    page->resize(826, 404);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    const formparts::Row column{page, verticalLayout};
    line = formparts::Line(column, "line");

    m_pInputIPFrame = formparts::Part<QFrame>(column, "m_pInputIPFrame");
    horizontalLayout = new QHBoxLayout(m_pInputIPFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const formparts::Row row{m_pInputIPFrame, horizontalLayout};
    const formparts::Caption caption{-1, -1, formparts::kRight};
    m_pLabelStaIP = formparts::Label(row, "m_pLabelStaIP", "TextLabel", caption);
    m_pEditStaIP = formparts::TextEdit(row, "m_pEditStaIP", 100);
    m_pLabelEndIP = formparts::Label(row, "m_pLabelEndIP", "TextLabel", caption);
    m_pEditEndIP = formparts::TextEdit(row, "m_pEditEndIP", 100);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnQuery = formparts::Button(row, "m_pBtnQuery", "PushButton");
    m_pBtnQuery->setFixedSize(75, 25);

    m_pDeviceTableView = formparts::Part<CheckBoxTableView>(column, "m_pDeviceTableView");
}

ExtranetsearchFrame::ExtranetsearchFrame(const PageDescription& description, QWidget* parent) : QFrame(parent)
{
    ui.setupUi(this);
    for (QLineEdit* e : {ui.m_pEditStaIP, ui.m_pEditEndIP}) {
        e->clear();
        e->setMaxLength(16);
    }
    m_pModel = new CheckBoxTableModel(ui.m_pDeviceTableView, description.tableKind, 0);
    m_pProxy = m_pModel->GetProxyModel();
    ui.m_pDeviceTableView->SetTableModelWithHttps(m_pProxy, 0, 2);
    for (const ColumnWidth& w : PageColumnWidths())
        ui.m_pDeviceTableView->setColumnWidth(w.column, w.width);

    engine_ = new RangeSearch(this);
    connect(engine_, &RangeSearch::published, this, &ExtranetsearchFrame::OnPublished);
    connect(ui.m_pDeviceTableView, &QAbstractItemView::clicked, this, &ExtranetsearchFrame::onClickTableView);
    connect(ui.m_pBtnQuery, &QPushButton::clicked, this, &ExtranetsearchFrame::SearchExtranetDevice);
    Retranslate();
}

ExtranetsearchFrame::~ExtranetsearchFrame()
{
    // The table lets go of the devices before the engine (a child) goes; the published ones
    // stay with the IP-range list.
    if (m_pModel)
        m_pModel->Clear();
}

void ExtranetsearchFrame::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    ui.m_pLabelStaIP->setText(LangString(TextId::StartIp));
    ui.m_pLabelEndIP->setText(LangString(TextId::EndIp));
    ui.m_pBtnQuery->setText(LangString(TextId::Search));
}

void ExtranetsearchFrame::SetControlsEnabled(bool enabled)
{
    ui.m_pBtnQuery->setEnabled(enabled);
    if (m_pToolBar)
        m_pToolBar->SetButtonsEnabled(enabled);
}

bool ExtranetsearchFrame::CheckRange()
{
    // Both ends strict addresses, the stop not before the start; the first bad field is
    // named and takes the focus, and nothing is searched.
    quint32 start = 0, stop = 0;
    QLineEdit* invalid = nullptr;
    if (!Ipv4TextToNumber(ui.m_pEditStaIP->text(), &start))
        invalid = ui.m_pEditStaIP;
    else if (!Ipv4TextToNumber(ui.m_pEditEndIP->text(), &stop) || stop < start)
        invalid = ui.m_pEditEndIP;
    if (!invalid)
        return true;
    ShowMessage(this, LangString(TextId::FieldInvalid), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning);
    invalid->setFocus(Qt::OtherFocusReason);
    return false;
}

void ExtranetsearchFrame::SearchExtranetDevice()
{
    if (!CheckRange())
        return;
    SetControlsEnabled(false);
    // The table lets go of the earlier devices before the engine retires them.
    m_pModel->Clear();
    RangeSearchRequest request;
    request.company = CurrentCompanyId();
    request.protocol = ZQAppSetting::GetInstance()->curProtocol.load();
    request.start = ui.m_pEditStaIP->text();
    request.stop = ui.m_pEditEndIP->text();
    engine_->Start(request);
}

void ExtranetsearchFrame::OnPublished(const QList<DeviceInfo*>& devices)
{
    m_pModel->SetDeviceList(devices);
    SetControlsEnabled(true);
}

void ExtranetsearchFrame::OnTaskFinished(DeviceInfo* device, bool finished)
{
    // This page queues no operation; a device calls it only if another part registered it.
    const bool empty = finished && engine_->RemoveDevice(device);
    m_pModel->PostRefresh(device);
    if (empty)
        PostDeviceEvent(this, new QEvent(QEvent::Type(EventDeviceListChanged)));
}

void ExtranetsearchFrame::customEvent(QEvent* event)
{
    TakeHandOver();
    switch (int(event->type())) {
    case EventDeviceListChanged:
        SetControlsEnabled(true);
        break;
    case EventLanguageChanged:
    case EventProtocolChanged:
        Retranslate();
        break;
    default:
        QFrame::customEvent(event);
        break;
    }
}

void ExtranetsearchFrame::SetFilterKeyColumn(int column)
{
    const int company = CurrentCompanyId();
    const int first = BrandProfileFor(company).pages.extranetFilter.Apply(column);
    if (first == m_pModel->filterType)
        return;
    m_pModel->filterType = first;
    m_pProxy->setFilterKeyColumn(BatchPage::MapFilterColumn(BatchPageTraits::FilterRemap::Common, company, first));
    m_pModel->UpdateShowList();
    m_pModel->UpdateHeadCheckState();
}

void ExtranetsearchFrame::SetFilterText(const QString& text)
{
    m_pProxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    m_pModel->filterText = text;
    m_pModel->UpdateShowList();
    m_pModel->UpdateHeadCheckState();
}

QUrl ExtranetsearchFrame::LinkFor(const DeviceInfo* device)
{
    return DeviceLink(BatchPageTraits::Link::HttpsWhenBoxChecked, device, CurrentCompanyId());
}

void ExtranetsearchFrame::onClickTableView(const QModelIndex& index)
{
    if (index.column() != 1)
        return;
    const QUrl link = LinkFor(m_pModel->GetDevice(index));
    if (link.isValid())
        OpenUrl(QUrl::fromEncoded(link.toEncoded()));
}
