// Looks that once went wrong, one picture each, for a person to check: the device tables'
// headers whole ("Software Version" among them) and the tool bar's filter box naming its
// whole item, on the search and upgrade pages; the name and type page's table across the
// whole page; and an OK/Cancel message whose button strip belongs to the dialog's ground.
// Company 40 (its name and type page runs over either protocol), six simulated devices.

#include "stage.h"
#include "suitenets.h"

#include "app/mainframe.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "widgets/zqmessagebox.h"

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene looks", nullptr, rest); }

constexpr int kTextSelectDevice = 51;

bool Looks(shots::Stage& stage)
{
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(6, Net("1.1"));
    stage.Settings().companyId = 40;
    stage.UseProtocol(0);
    stage.ListDevices(ips);
    MainFrame& window = stage.Window(QSize(1280, 720));
    bool ok = true;

    // The window opens on the search page, which lists what its start-up search found (a
    // click on its button would search again).
    stage.Step(QStringLiteral("the search page"));
    stage.Settle(500);
    ok = stage.Grab(QStringLiteral("looks-search")) && ok;

    stage.Step(QStringLiteral("the upgrade page"));
    if (stage.Open(PageUpgrade)) {
        stage.Settle(500);
        ok = stage.Grab(QStringLiteral("looks-upgrade")) && ok;
    }

    stage.Step(QStringLiteral("the name and type page"));
    if (stage.Open(PageChangeDevice)) {
        stage.Settle(500);
        ok = stage.Grab(QStringLiteral("looks-name-and-type")) && ok;
    }

    stage.Step(QStringLiteral("an OK/Cancel message"));
    ok = stage.GrabDialog(QStringLiteral("looks-question"), [&] {
        ShowMessage(&window, LangString(kTextSelectDevice), ZQMessageBox::ButtonsOkCancel, ZQMessageBox::IconWarning);
    }) && ok;
    return ok;
}

// The tool bar's filter box after the language changed from a shorter item text to a
// longer one (company 0: simplified Chinese, then English).
bool FilterAfterLanguage(shots::Stage& stage)
{
    stage.Settings().companyId = 0;
    MainFrame& window = stage.Window(QSize(1280, 720));
    ZQAppSetting& setting = stage.Settings();
    const int chinese = int(setting.languageSetFiles.indexOf(QStringLiteral("CHS.xml")));
    const int english = int(setting.languageSetFiles.indexOf(QStringLiteral("ENU.xml")));
    if (chinese < 0 || english < 0) {
        stage.Skip(QStringLiteral("the brand offers no Chinese and English"));
        return true;
    }
    stage.Step(QStringLiteral("Chinese, then English"));
    setting.ChangeLanguage(chinese);
    stage.Settle(500);
    setting.ChangeLanguage(english);
    stage.Settle(500);
    window.update();
    return stage.Grab(QStringLiteral("looks-filter-after-language"));
}

} // namespace

TQ_SHOTS_SCENE("looks-filter", "the filter box after a change of language from Chinese to English",
               FilterAfterLanguage);
TQ_SHOTS_SCENE("looks", "table headers, the filter box, the name and type page's table and an OK/Cancel message",
               Looks);
