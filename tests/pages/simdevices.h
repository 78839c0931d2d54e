#pragma once
// Devices as a search would have listed them from simulated devices' records.

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "devicetimeouts.h"
#include "listeddevice.h"
#include "devsim.h"
#include "pagefixture.h"
#include "simfarm.h"
#include "testenv.h"
#include "app/pageregistry.h"
#include "widgets/toolbarframe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace pagefixture {

using testenv::FromSim;

// Waits until the simulator serves every address (20 s at most in all), then appends the
// devices as a search lists them to `devices` and lists them all as the LAN list.
inline void ListWhenUp(devsim::Simulator& sim, const std::vector<std::string>& ips, QList<DeviceInfo*>& devices)
{
    QElapsedTimer t;
    t.start();
    for (const std::string& ip : ips)
        while (!sim.isUp(ip) && t.elapsed() < 20000)
            QTest::qWait(20);
    for (const std::string& ip : ips)
        devices << FromSim(sim.device(ip));
    DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);
}

// What a suite of pages against simulated devices starts with: the test language, file
// handles for `fileLimit` devices, the short device timeouts, a farm that searches at
// `farmIp`, the device libraries, the default login and a tool bar. False when the file
// handles cannot be had.
inline bool StartSimPages(int fileLimit, const std::string& farmIp, std::unique_ptr<testenv::SimFarm>& farm,
                          devsim::Simulator*& sim, std::unique_ptr<ToolBarFrame>& toolBar)
{
    CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    if (!devsim::RaiseFileLimit(fileLimit))
        return false;
    testenv::UseDeviceTestTimeouts();
    farm = std::make_unique<testenv::SimFarm>(farmIp);
    sim = &farm->SearchHere().sim();
    InitDeviceLibraries();
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = 1;
    s->defaultUser = QStringLiteral("admin");
    s->defaultPassword = QStringLiteral("Admin123");
    toolBar = std::make_unique<ToolBarFrame>(nullptr, PageDescriptions());
    return true;
}

// The end of such a suite, once no device is busy: tool bar, LAN list, deferred deletes,
// device libraries and farm, in that order.
inline void StopSimPages(std::unique_ptr<ToolBarFrame>& toolBar, std::unique_ptr<testenv::SimFarm>& farm)
{
    toolBar.reset();
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseDeviceLibraries();
    farm.reset();
}

} // namespace pagefixture
