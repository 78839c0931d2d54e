// The program listing the device farm of `./dev demo` (devsim::MixedFarm, 200 devices unless
// TQ_SHOTS_DEMO_DEVICES says otherwise, most with the program's shipped default password, the
// test CA in the program's device CA bundle), found by the window's start-up search.

#include "../stage.h"

#include "app/mainframe.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "device/httpclient.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"

#include <QTextStream>

namespace {

bool Demo(shots::Stage& stage)
{
    const int wanted = qEnvironmentVariableIsSet("TQ_SHOTS_DEMO_DEVICES") ? qEnvironmentVariableIntValue("TQ_SHOTS_DEMO_DEVICES") : 200;
    // The demo's own range, so that a running demo is not met.
    testenv::SimFarm& farm = stage.Farm("127.21.0.1");
    devsim::RaiseFileLimit(wanted + 16);
    int started = 0;
    for (const devsim::DeviceSetup& s :
         devsim::MixedFarm(wanted, "127.21.1.1", stage.Settings().defaultPassword.toStdString()))
        started += farm.Add(s).empty() ? 0 : 1;
    QDir().mkpath(GetSettingDir().path());
    farm.WriteCa(HttpClient::CaBundlePath().toStdString());

    auto* page = qobject_cast<SearchFrame*>(stage.Window(QSize(1280, 760)).Page(PageSearch));
    stage.WaitFor(QStringLiteral("the start-up search to list the farm"), 30000,
                  [&] { return page->ActiveModel()->rowCount() >= started; });
    stage.Settle(1500);
    QTextStream(stdout) << page->ActiveModel()->rowCount() << " of " << started << " devices listed\n";
    return stage.Grab(QStringLiteral("demo"));
}

} // namespace

TQ_SHOTS_SCENE("demo", "the program listing the farm of ./dev demo", Demo);
