#include "app/pageregistry.h"

#include "device/deviceinfo.h"
#include "device/events.h"
#include "pages/batchpage.h"
#include "pages/changedevice.h"
#include "pages/changepassword.h"
#include "pages/developerpage.h"
#include "pages/deviceinfoframe.h"
#include "pages/emptypage.h"
#include "pages/exportexcel.h"
#include "pages/importexportframe.h"
#include "pages/initialdevice.h"
#include "pages/loginframe.h"
#include "pages/osdconfig.h"
#include "pages/rebootdevice.h"
#include "pages/recoverydevice.h"
#include "pages/streamconfigframe.h"
#include "search/extranetsearchframe.h"
#include "search/searchframe.h"
#include "upgrade/autoupgradepage.h"
#include "upgrade/upgradeframe.h"
#include "widgets/toolbarframe.h"

namespace {

template <class Page>
ToolPage* Make(const PageDescription& description, QWidget* parent)
{
    return new Page(description, parent);
}

using PB = PageButton;
using TB = ToolBarFrame;

// Columns: page, name, button, table kind, status selector, completion event, filter
// route, refreshed by the search, stream filter; then the request signal and the maker.
std::vector<PageRegistryRow> Rows()
{
    return {
        {{PageSearch, "SearchFrame", PB::Search, KindSearch, SelectSearch, EventSearchTaskDone, 0, false, false},
         nullptr, Make<SearchFrame>},
        {{PageUpgrade, "UpgradeFrame", PB::Upgrade, KindUpgrade, SelectUpgrade, EventPageTaskDone, 1, true, false},
         &TB::UpgradeRequest, Make<UpgradeFrame>},
        {{PageLogin, "LoginFrame", PB::Config, -1, SelectOverall, 0, -1, false, false},
         nullptr, Make<LoginFrame>},
        {{PageDeviceInfo, "DeviceInfoFrame", PB::DeviceInfo, KindDeviceInfo, SelectOverall, EventDeviceInfoTaskDone, 2,
          true, false},
         &TB::DeviceInfoRequest, Make<DeviceInfoFrame>},
        {{PageImportExport, "ImportExportFrame", PB::ImportExport, KindImportExport, SelectImportExport,
          EventPageTaskDone, 3, true, false},
         &TB::ImportExportRequest, Make<ImportExportFrame>},
        {{PageExportExcel, "ExportExcel", PB::ExportExcel, KindExportExcel, SelectExportExcel, EventPageTaskDone, 5, true, false},
         &TB::ExportExcelRequest, Make<ExportExcel>},
        {{PageExtranetSearch, "ExtranetsearchFrame", PB::ExtranetSearch, KindExtranetSearch, SelectExtranetSearch,
          EventDeviceListChanged, 6, false, false},
         &TB::ExtranetSearchRequest, Make<ExtranetsearchFrame>},
        {{PageChangePassword, "ChangePassword", PB::ChangePassword, KindChangePassword, SelectChangePassword,
          EventPageTaskDone, 4, true, false},
         &TB::ChangePasswordRequest, Make<ChangePassword>},
        {{PageStreamConfig, "StreamConfigFrame", PB::StreamConfig, KindStream, SelectStream, EventPageTaskDone, 7, true,
          true},
         &TB::StreamConfigRequest, Make<StreamConfigFrame>},
        {{PageOSDConfig, "OSDConfig", PB::OSDConfig, KindOsd, SelectOsd, EventPageTaskDone, 8, true, false},
         &TB::OSDConfigRequest, Make<OSDConfig>},
        {{PageRecoveryDevice, "RecoveryDevice", PB::RecoveryDevice, KindRecoveryDevice, SelectRecoveryDevice,
          EventResetTaskDone, 9, true, false},
         &TB::RecoveryDeviceRequest, Make<RecoveryDevice>},
        {{PageInitialDevice, "InitialDevice", PB::InitialDevice, KindInitialDevice, SelectInitialDevice,
          EventInitialTaskDone, 13, true, false},
         &TB::InitialDeviceRequest, Make<InitialDevice>},
        {{PageRebootDevice, "RebootDevice", PB::RebootDevice, KindRebootDevice, SelectRebootDevice, EventResetTaskDone,
          10, true, false},
         &TB::RebootDeviceRequest, Make<RebootDevice>},
        {{PageChangeDevice, "ChangeDevice", PB::ChangeDevice, KindChangeDevice, SelectChangeDevice,
          EventChangeDeviceTaskDone, 11, true, false},
         &TB::ChangeDeviceRequest, Make<ChangeDevice>},
        {{PageDeveloper, "DeveloperPage", PB::DeveloperPage, KindDeveloper, SelectOverall, EventDeveloperTaskDone, 12,
          true, false},
         &TB::DeveloperPageRequest, Make<DeveloperPage>},
        {{PageAutoUpgrade, "AutoUpgrade", PB::AutoUpgrade, KindAutoUpgrade, SelectAutoUpgrade, EventPageTaskDone, 14, true, false},
         &TB::AutoUpgradePageRequest, Make<AutoUpgrade>},
    };
}

} // namespace

const std::vector<PageRegistryRow>& PageRegistry()
{
    static const std::vector<PageRegistryRow> rows = Rows();
    return rows;
}

const PageDescription& DescribePage(MainPage page)
{
    return PageRegistry().at(std::size_t(page)).description;
}
