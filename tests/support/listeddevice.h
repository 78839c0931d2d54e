#pragma once
// A simulated device as a search lists it: the search record its facts make, and a device
// holding that record. One conversion for the suites, the screenshot scenes and the benchmarks.

#include "device/deviceinfo.h"
#include "devsim.h"

#include <QString>

#include <cstring>

namespace testenv {

// The record a search answer of the device carries: address, network settings, ports, name,
// model, software, serial number, device id and key, one channel and the activation state.
inline SearchDevRsp SimSearchRecord(const devsim::DeviceSetup& setup)
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(QString::fromStdString(setup.ip), r.ip, sizeof r.ip);
    CopyLatin1(QString::fromStdString(setup.mac), r.mac, sizeof r.mac);
    CopyLatin1(QString::fromStdString(setup.mask), r.mask, sizeof r.mask);
    CopyLatin1(QString::fromStdString(setup.gateway), r.gateway, sizeof r.gateway);
    CopyLatin1(QString::fromStdString(setup.name), r.devName, sizeof r.devName);
    CopyLatin1(QString::fromStdString(setup.model), r.devType, sizeof r.devType);
    CopyLatin1(QString::fromStdString(setup.software), r.software, sizeof r.software);
    CopyLatin1(QString::fromStdString(setup.serial), r.serialNumber, sizeof r.serialNumber);
    CopyLatin1(QString::fromStdString(setup.devId), r.devId, sizeof r.devId);
    CopyLatin1(QString::fromStdString(setup.devEnc), r.devEnc, sizeof r.devEnc);
    r.webPort = setup.webPort;
    r.mediaPort = setup.mediaPort;
    r.channelNum = 1;
    r.firstLogin = setup.activated ? 0 : 1;
    return r;
}

// Gives the device the record a search would list the simulated device with.
inline void ListFromSim(DeviceInfo* d, const devsim::DeviceSetup& setup)
{
    const SearchDevRsp r = SimSearchRecord(setup);
    std::memcpy(&d->searchInfo, &r, sizeof r);
}

// A new device as a search would list the simulated device; the caller owns it.
inline DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    ListFromSim(d, setup);
    return d;
}

} // namespace testenv
