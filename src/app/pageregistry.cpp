/*
 * Holds the table that describes the tool's pages and pairs each description with a function that
 * builds the page. The table is built once, on first use, and later calls share it. Callers can
 * take the whole table, a copy of the descriptions alone, or one description by page id. That last
 * lookup goes by position, so the order of the rows is part of the contract.
 */
#include "app/pageregistry.h"

#include "batch/batchpage.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "pages/changedevice.h"
#include "pages/changepassword.h"
#include "pages/developerpage.h"
#include "pages/deviceinfoframe.h"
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
#include "table/tablekind.h"
#include "core/textids.h"

namespace {

// Gives the different page classes one function signature, so a row can store its maker as a plain
// value. Nothing is built until the maker is called. A page class must convert to ToolPage and
// accept these three arguments.
template <class Page>
ToolPage* Make(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
{
    return new Page(description, brand, parent);
}

using F = PageFilterItems;
namespace T = TextId;

// Columns: id, name, tool-bar button (text, tool tip, the own-text brands' text and tool
// tip, bold), table kind, status column, completion event, filter rank, filter box items,
// reloaded by the search, follows the protocol box, opens devices, hover choice; then the
// maker.
std::vector<PageRegistryRow> Rows()
{
    // Row order must match the MainPage values, because DescribePage uses the id as an index.
    // Fields are filled by position, and neighbouring ones are often plain numbers or bools, so a
    // value left out or swapped can still compile. The filter ranks run from 0 to 14 without
    // repeats and differ from row order: ChangePassword has 4 although it follows ExportExcel with
    // 5. PageLogin has no table kind and no rank, both -1, and is the one row that opens devices.
    // Trailing fields left out take their defaults.
    return {
        {{PageSearch, "SearchFrame", {T::Search, T::Search, -1, -1, true}, KindSearch, SelectSearch,
          EventSearchTaskDone, 0, F::Plain, false, true, false},
         Make<SearchFrame>},
        {{PageUpgrade, "UpgradeFrame", {T::Upgrade, T::Upgrade, -1, -1, true}, KindUpgrade, SelectUpgrade,
          EventPageTaskDone, 1, F::Plain, true, false, false},
         Make<UpgradeFrame>},
        {{PageLogin, "LoginFrame", {T::Configuration, T::Configuration, -1, -1, true}, -1, SelectOverall, 0, -1,
          F::Kept, false, false, true, 0},
         Make<LoginFrame>},
        {{PageDeviceInfo, "DeviceInfoFrame", {T::DeviceInfoButton, T::Configuration}, KindDeviceInfo, SelectOverall,
          EventDeviceInfoTaskDone, 2, F::Plain, true, false, false},
         Make<DeviceInfoFrame>},
        {{PageImportExport, "ImportExportFrame", {T::ImportExport, T::ImportExport}, KindImportExport,
          SelectImportExport, EventPageTaskDone, 3, F::Plain, true, false, false},
         Make<ImportExportFrame>},
        {{PageExportExcel, "ExportExcel", {T::ExportList, T::ExportList}, KindExportExcel, SelectExportExcel,
          EventPageTaskDone, 5, F::Plain, true, false, false},
         Make<ExportExcel>},
        {{PageExtranetSearch, "ExtranetsearchFrame", {T::IpRangeSearch, T::IpRangeSearch}, KindExtranetSearch,
          SelectExtranetSearch, EventDeviceListChanged, 6, F::Plain, false, false, false},
         Make<ExtranetsearchFrame>},
        {{PageChangePassword, "ChangePassword", {T::ChangePassword, T::ChangePassword, T::Password, T::ChangePassword},
          KindChangePassword, SelectChangePassword, EventPageTaskDone, 4, F::Plain, true, false, false},
         Make<ChangePassword>},
        {{PageStreamConfig, "StreamConfigFrame", {T::VideoStream, T::VideoStream}, KindStream, SelectStream,
          EventPageTaskDone, 7, F::Stream, true, false, false, 1},
         Make<StreamConfigFrame>},
        {{PageOSDConfig, "OSDConfig", {T::Osd, T::Osd}, KindOsd, SelectOsd, EventPageTaskDone, 8, F::Plain, true,
          false, false, 2},
         Make<OSDConfig>},
        {{PageRecoveryDevice, "RecoveryDevice",
          {T::FactoryReset, T::FactoryReset, T::Defaults, T::RestoreFactorySettings, true}, KindRecoveryDevice,
          SelectRecoveryDevice, EventResetTaskDone, 9, F::Plain, true, false, false},
         Make<RecoveryDevice>},
        {{PageInitialDevice, "InitialDevice", {T::Activation, T::Activation, T::ActivateButton, T::ActivateButton},
          KindInitialDevice, SelectInitialDevice, EventInitialTaskDone, 13, F::Plain, true, false, false},
         Make<InitialDevice>},
        {{PageRebootDevice, "RebootDevice", {T::RebootButton, T::RebootButton}, KindRebootDevice, SelectRebootDevice,
          EventResetTaskDone, 10, F::Plain, true, false, false},
         Make<RebootDevice>},
        {{PageChangeDevice, "ChangeDevice", {T::NameType, T::NameType, -1, -1, true}, KindChangeDevice,
          SelectChangeDevice, EventChangeDeviceTaskDone, 11, F::Plain, true, false, false},
         Make<ChangeDevice>},
        {{PageDeveloper, "DeveloperPage", {T::Developer, T::Developer}, KindDeveloper, SelectOverall,
          EventDeveloperTaskDone, 12, F::Plain, true, false, false},
         Make<DeveloperPage>},
        {{PageAutoUpgrade, "AutoUpgrade", {T::Upgrade, T::Upgrade}, KindAutoUpgrade, SelectAutoUpgrade,
          EventPageTaskDone, 14, F::Plain, true, false, false},
         Make<AutoUpgrade>},
    };
}

} // namespace

const std::vector<PageRegistryRow>& PageRegistry()
{
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // ends, so references to rows stay valid in between.
    static const std::vector<PageRegistryRow> rows = Rows();
    return rows;
}

// Returns copies in row order, without the makers, so a caller may change its list and leave the
// registry as it is.
std::vector<PageDescription> PageDescriptions()
{
    std::vector<PageDescription> descriptions;
    for (const PageRegistryRow& row : PageRegistry())
        descriptions.push_back(row.description);
    return descriptions;
}

// The returned reference points into the shared table and needs no copy.
const PageDescription& DescribePage(MainPage page)
{
    // Indexes by the page's numeric value and does not compare the id stored in the row, so a
    // misplaced row would give another page's description. A value outside the table, negative
    // ones included, throws std::out_of_range.
    return PageRegistry().at(std::size_t(page)).description;
}
