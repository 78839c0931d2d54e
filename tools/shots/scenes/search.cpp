// The search page listing simulated devices that the window's own start-up search found, a
// row selected; then that row's network change refused, its outcome on the panel's status
// line (on a screen 1366 pixels wide the row's status column lies past the table's edge).

#include "stage.h"
#include "suitenets.h"

#include "app/mainframe.h"
#include "search/searchframe.h"
#include "search/searchframe_ui.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene search", nullptr, rest); }

bool Search(shots::Stage& stage)
{
    constexpr int kDevices = 24;
    devsim::RaiseFileLimit(64);
    stage.Farm(Net("0.1"));
    devsim::DeviceSetup setup;
    setup.probeOnPort80 = false;
    for (int i = 0; i < kDevices; ++i) {
        devsim::DeviceSetup one = setup;
        one.ip = Net("1.") + std::to_string(kDevices - i); // found in no particular order
        one.model = i % 3 == 0 ? "NVR-TQ808" : "IPC-TQ200";
        one.name = "Camera " + std::to_string(kDevices - i);
        one.activated = i % 5 != 0;
        one.channels = i % 3 == 0 ? 8 : 1;
        one.devId = "TQ" + std::to_string(1000 + i); // what a network change names the device by
        one.devEnc = "key" + std::to_string(i);
        stage.Sim().addDevice(one);
    }

    auto* page = qobject_cast<SearchFrame*>(stage.Window().Page(PageSearch));
    if (!stage.WaitFor(QStringLiteral("the start-up search to list every device"), 15000,
                       [page] { return page->ActiveModel()->rowCount() >= kDevices; }))
        return false;
    stage.Settle(300);
    const QModelIndex index = page->ActiveModel()->GetProxyModel()->index(2, 3);
    page->ActiveView()->setCurrentIndex(index);
    QMetaObject::invokeMethod(page, "onClickTableView", Q_ARG(QModelIndex, index));
    stage.Settle(800);
    bool ok = stage.Grab(QStringLiteral("search"));

    stage.Step(QStringLiteral("a network change with a wrong password"));
    Ui_SearchFrame& form = *page->Form();
    form.m_pEditPassword->setText(QStringLiteral("Wrong999x"));
    form.m_pComNetMode->setCurrentIndex(1); // static, the addresses the row filled in
    ok = stage.RunAndWait(form.m_pBtnModify) && ok;
    return stage.Grab(QStringLiteral("search-refused-change")) && ok;
}

} // namespace

TQ_SHOTS_SCENE("search", "the search page listing 24 simulated devices, a row selected, its network change refused",
               Search);
