#pragma once
// What the suites that run operations against simulated devices share: the farm they
// start and release (fresh devices come from testenv::FreshDevices), a starter run until the
// device is free again, and reading the device's request log.

#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/workthreadpool.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "simfarm.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace simrun {

// Done: the starter and the task have let go of the device and no session is open; what the
// task handed to the device's thread (the texts its row shows) has arrived there.
inline bool Done(DeviceInfo* d, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (WorkThreadPool::GetInstance()->QueuedCount() == 0 && !d->busy.load() && !d->sessionPending.load()
            && d->HoldCount() == 0) {
            QCoreApplication::sendPostedEvents();
            return true;
        }
    }
    return false;
}

// Runs a starter on the worker pool; true once the device is free again within `ms`.
inline bool RunDone(DeviceInfo* d, void (*starter)(DeviceInfo*), int ms = 30000)
{
    WorkThreadPool::GetInstance()->AddTask(starter, d, 0);
    return Done(d, ms);
}

// A suite's start: file handles for 60 devices, the short device timeouts, a farm at
// `farmIp` and the device libraries. False when the file handles cannot be had.
inline bool StartFarm(const std::string& farmIp, std::unique_ptr<testenv::SimFarm>& farm, devsim::Simulator*& sim)
{
    if (!devsim::RaiseFileLimit(60))
        return false;
    testenv::UseDeviceTestTimeouts(16);
    farm = std::make_unique<testenv::SimFarm>(farmIp);
    sim = &farm->sim();
    InitDeviceLibraries();
    return true;
}

// A suite's end: the device libraries released, then the farm.
inline void StopFarm(std::unique_ptr<testenv::SimFarm>& farm)
{
    ReleaseDeviceLibraries();
    farm.reset();
}

// Requests to a path in a device's log.
inline int Count(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    int n = 0;
    for (const auto& e : log)
        n += e.path == path ? 1 : 0;
    return n;
}

// The body of the last request to a path, parsed; null when there is none.
inline Json::Value LastBody(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    Json::Value body;
    for (const auto& e : log) {
        if (e.path != path)
            continue;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        std::string errors;
        body = Json::Value();
        reader->parse(e.body.data(), e.body.data() + e.body.size(), &body, &errors);
    }
    return body;
}

} // namespace simrun
