/*
 * Takes a start and a stop address from the form, has the range engine search between them and
 * shows what it publishes in a filterable table. A search goes from SearchExtranetDevice through
 * CheckRange to the engine's Start, and comes back through the published signal to OnPublished.
 * The buttons are off in between. The model is emptied before each Start, because its rows point
 * at devices the engine is about to retire. Reports from other threads reach the widgets only as
 * posted events, which customEvent handles.
 */
#include "search/extranetsearchframe.h"

#include "search/lansearch.h" // EventDeviceListChanged
#include "search/listboundline.h"
#include "search/rangesearch.h"

#include "batch/batchpage.h"
#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/textroom.h"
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
    // Pairs of column and width. Column 1, whose cells open the device's web page, has no entry,
    // so the page leaves its width alone.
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
    // Takes up spare width between the stop field and the Search button.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnQuery = formparts::Button(row, "m_pBtnQuery", "PushButton");
    m_pBtnQuery->setFixedSize(75, 25);
    KeepTextWhole(m_pBtnQuery);

    m_pDeviceTableView = formparts::Part<CheckBoxTableView>(column, "m_pDeviceTableView");
    m_pLabelListBound = formparts::Part<ListBoundLine>(column, "m_pLabelListBound");
}

ExtranetsearchFrame::ExtranetsearchFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : QFrame(parent), brand_(brand)
{
    ui.setupUi(this);
    for (QLineEdit* e : {ui.m_pEditStaIP, ui.m_pEditEndIP}) {
        e->clear();
        e->setMaxLength(16);
    }
    model_ = new CheckBoxTableModel(ui.m_pDeviceTableView, description.tableKind, 0, description.statusSelector);
    proxy_ = model_->GetProxyModel();
    ui.m_pDeviceTableView->SetTableModelWithHttps(proxy_, 0, 2);
    // Done once the view has its model: a header ignores a width for a column it does not have
    // yet.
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
    if (model_)
        model_->Clear();
}

void ExtranetsearchFrame::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    ui.m_pLabelStaIP->setText(LangString(TextId::StartIp));
    ui.m_pLabelEndIP->setText(LangString(TextId::EndIp));
    ui.m_pBtnQuery->setText(LangString(TextId::Search));
    ui.m_pLabelListBound->Retranslate();
}

// Turned off when a search starts, and on again by OnPublished or by the posted list-changed
// event. The tool bar is null until SetToolBar has been called.
void ExtranetsearchFrame::SetControlsEnabled(bool enabled)
{
    ui.m_pBtnQuery->setEnabled(enabled);
    if (toolBar_)
        toolBar_->SetButtonsEnabled(enabled);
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
    // A refused range returns before anything is touched, so the earlier results stay listed and
    // the buttons stay on.
    if (!CheckRange())
        return;
    SetControlsEnabled(false);
    // The table lets go of the earlier devices before the engine retires them.
    model_->Clear();
    ui.m_pLabelListBound->Clear();
    RangeSearchRequest request;
    request.company = CurrentCompanyId();
    request.protocol = ZQAppSetting::GetInstance()->curProtocol.load();
    request.start = ui.m_pEditStaIP->text();
    request.stop = ui.m_pEditEndIP->text();
    engine_->Start(request);
}

void ExtranetsearchFrame::OnPublished(const QList<DeviceInfo*>& devices)
{
    model_->SetDeviceList(devices);
    // The cut flag describes the list published last, so it is read here, while that publication
    // is being handled.
    ui.m_pLabelListBound->ShowOutcome(devices.size(), engine_->PublishedCut());
    SetControlsEnabled(true);
}

void ExtranetsearchFrame::OnTaskFinished(DeviceInfo* device, const DeviceReport& report)
{
    // This page queues no operation; a device calls it only if another part registered it.
    const bool empty = report.finished && engine_->RemoveDevice(device);
    model_->PostRefresh(device);
    // Posted because this may be any thread and the buttons belong to the GUI thread. The event
    // goes to the page, where only its type matters; a FoundList would cast an event of this type
    // to its own class and read a generation from it.
    if (empty)
        PostDeviceEvent(this, new QEvent(QEvent::Type(EventDeviceListChanged)));
}

void ExtranetsearchFrame::customEvent(QEvent* event)
{
    // Comes before the event is looked at, whatever its type, so that the handlers below see what
    // the posting thread handed over.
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
    const int first = brand_.pages.extranetFilter.Apply(column);
    if (first == model_->filterType)
        return;
    // Keeps the number from the first mapping, not the proxy's column from the second. The repeat
    // check above compares against that same first number, so storing the other one would make it
    // skip real changes or miss repeats.
    model_->filterType = first;
    proxy_->setFilterKeyColumn(BatchPage::MapFilterColumn(BatchPageTraits::FilterRemap::Common, brand_, first));
    model_->UpdateShowList();
    model_->UpdateHeadCheckState();
}

void ExtranetsearchFrame::SetFilterText(const QString& text)
{
    // The text is a pattern, not literal text: case is ignored, a dot stands for any character, so
    // 1.1 also matches 101, and an empty text matches everything.
    proxy_->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    model_->filterText = text;
    model_->UpdateShowList();
    model_->UpdateHeadCheckState();
}

QUrl ExtranetsearchFrame::LinkFor(const DeviceInfo* device) const
{
    return DeviceLink(BatchPageTraits::Link::HttpsWhenBoxChecked, device, brand_);
}

void ExtranetsearchFrame::onClickTableView(const QModelIndex& index)
{
    if (index.column() != 1)
        return;
    // A device without a web page gives an invalid link, and the click then does nothing.
    const QUrl link = LinkFor(model_->GetDevice(index));
    if (link.isValid())
        OpenUrl(QUrl::fromEncoded(link.toEncoded()));
}
