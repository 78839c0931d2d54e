#pragma once
// How a walk presses one action of a page over simulated devices: the page made and listing
// the devices as after a search, the rows ticked as the user does, the dialogs answered, and
// the wait until the run is over. The walks of every page's runs share it.

#include "app/pageregistry.h"
#include "batch/batchpage.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "pages/defaultselection.h"
#include "pages/filechooser.h"
#include "pagewalks.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "simdevices.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "upgrade/autoupgradepage.h"
#include "upgrade/upgradeframe.h"
#include "widgets/basedialog.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStringList>

#include <fstream>
#include <memory>
#include <string>

namespace pagewalks {

// What a page's table and run are, for the batch pages and the search page.
inline BatchPage* AsBatch(ToolPage* page) { return dynamic_cast<BatchPage*>(page); }

inline CheckBoxTableModel* ModelOf(ToolPage* page)
{
    if (BatchPage* b = AsBatch(page))
        return b->Model();
    if (auto* s = dynamic_cast<SearchFrame*>(page))
        return s->ActiveModel();
    return nullptr;
}

inline const BatchRun* RunOf(ToolPage* page)
{
    if (BatchPage* b = AsBatch(page))
        return &b->Run();
    if (auto* s = dynamic_cast<SearchFrame*>(page))
        return &s->Run();
    return nullptr;
}

// The registry's page of that id, made as the main window makes it, on the tool bar.
inline std::unique_ptr<ToolPage> MakePage(int pageId, ToolBarFrame* toolBar)
{
    const PageRegistryRow& row = PageRegistry().at(std::size_t(pageId));
    std::unique_ptr<ToolPage> page(row.make(row.description, CurrentBrand(), nullptr));
    page->SetToolBar(toolBar);
    return page;
}

// The page lists the LAN devices as it does after a search.
inline void List(ToolPage* page, const QList<DeviceInfo*>& lan)
{
    if (auto* search = dynamic_cast<SearchFrame*>(page))
        emit search->Search()->published(lan);
    else
        page->RefreshDeviceList();
}

// Checks the listed devices among `devices` as the user does; how many.
inline int CheckListed(ToolPage* page, const QList<DeviceInfo*>& devices)
{
    CheckBoxTableModel* model = ModelOf(page);
    TableViewSortProxy* proxy = model->GetProxyModel();
    model->SetAllCheckState(Qt::Unchecked);
    int checked = 0;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        if (devices.contains(model->GetDevice(proxy->index(row, 0)))) {
            model->SetCheckState(proxy->index(row, 0), Qt::Checked);
            ++checked;
        }
    }
    model->UpdateHeadCheckState();
    if (auto* search = dynamic_cast<SearchFrame*>(page))
        QMetaObject::invokeMethod(search, "onHeadCheckChanged", Q_ARG(Qt::CheckState, Qt::PartiallyChecked));
    return checked;
}

// The devices of each press of the action: one press for all, or one a device.
inline QList<QList<DeviceInfo*>> Presses(const Action& a, const QList<DeviceInfo*>& devices)
{
    QList<QList<DeviceInfo*>> presses;
    if (a.oneDevice) {
        for (DeviceInfo* d : devices)
            presses << QList<DeviceInfo*>{d};
    } else {
        presses << devices;
    }
    return presses;
}

// The run of the press is over: nothing left to do and the page and tool bar are back.
inline bool RunOver(ToolPage* page, QPushButton* button, const QList<DeviceInfo*>& lan, const ToolBarFrame* toolBar)
{
    const BatchRun* run = RunOf(page);
    if (!pagefixture::Idle(lan, true) || run->IsRunning() || toolBar->IsRunInProgress() || !button->isEnabled())
        return false;
    for (DeviceInfo* d : run->RunList())
        if (ModelOf(page)->StatusOf(d) == Status::PleaseWait)
            return false;
    return true;
}

// Whether an upgrade page is still reading the pack of the press (off the window's thread).
inline bool ReadsPack(ToolPage* page)
{
    if (auto* manual = dynamic_cast<UpgradeFrame*>(page))
        return manual->ReadingPack();
    if (auto* push = dynamic_cast<AutoUpgrade*>(page))
        return push->ReadingPack();
    return false;
}

// Presses the action's button: the press is in once what the click starts has been queued
// (an upgrade page reads its pack first).
inline bool Press(ToolPage* page, QPushButton* button)
{
    button->click();
    return testenv::WaitFor([page] { return !ReadsPack(page); }, 60000);
}

// Answers every dialog and keeps each message's text in `messages`; the reset's dialog
// chooses one group or item.
inline BaseDialog::Hook AnswerDialogs(QStringList* messages)
{
    return [messages](BaseDialog& dialog) {
        if (auto* selection = qobject_cast<DefaultSelection*>(&dialog)) {
            const Ui_DefaultSelection& form = selection->Form();
            if (selection->DialogMode() == DefaultSelection::ModeGroups)
                form.m_cDisplay->click();
            else if (selection->DialogMode() == DefaultSelection::ModeItems)
                form.m_cHttpChannel->click();
            form.m_bConfirm->click();
            return 0;
        }
        auto* box = qobject_cast<ZQMessageBox*>(dialog.Content());
        *messages << (box ? box->TextLabel()->text() : dialog.Title());
        return 0;
    };
}

// Writes the firmware pack the upgrade pages are given, for that model, at `path`.
inline void WritePack(const QString& path, const std::string& model)
{
    const std::string pack = devsim::MakeFirmwarePack(model, "V2.0.0.1", 64 * 1024);
    PackPath() = path;
    std::ofstream(PackPath().toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
}

// A device of that setup added to the simulator at `ip` with its own id and key; as the
// simulator holds it.
inline devsim::DeviceSetup AddDevice(devsim::Simulator* sim, devsim::DeviceSetup setup, const std::string& ip,
                                     const char* id, const char* key)
{
    setup.ip = ip;
    setup.devId = id;
    setup.devEnc = key;
    return sim->device(sim->addDevice(setup));
}

// A walk's end: every device's work over, dialogs and file choices the user's again, the
// farm stopped.
inline void EndWalk(std::unique_ptr<ToolBarFrame>& toolBar, std::unique_ptr<testenv::SimFarm>& farm)
{
    QTRY_VERIFY_WITH_TIMEOUT(pagefixture::Idle(DeviceInfoMng::GetInstance()->lanDevices, true), 30000);
    BaseDialog::SetHook({});
    filechooser::SetChooser({});
    pagefixture::StopSimPages(toolBar, farm);
}

} // namespace pagewalks
