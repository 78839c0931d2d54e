#pragma once
// Devices as a search would have listed them from simulated devices' records.

#include "device/deviceinfo.h"
#include "devsim.h"
#include "pagefixture.h"

#include <QString>

namespace pagefixture {

inline DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    SetRecord(d, QString::fromStdString(setup.ip), setup.webPort, setup.mediaPort, QString::fromStdString(setup.name));
    CopyLatin1(QString::fromStdString(setup.mac), d->searchInfo.mac, sizeof d->searchInfo.mac);
    CopyLatin1(QString::fromStdString(setup.mask), d->searchInfo.mask, sizeof d->searchInfo.mask);
    CopyLatin1(QString::fromStdString(setup.gateway), d->searchInfo.gateway, sizeof d->searchInfo.gateway);
    CopyLatin1(QString::fromStdString(setup.devId), d->searchInfo.devId, sizeof d->searchInfo.devId);
    CopyLatin1(QString::fromStdString(setup.devEnc), d->searchInfo.devEnc, sizeof d->searchInfo.devEnc);
    CopyLatin1(QString::fromStdString(setup.software), d->searchInfo.software, sizeof d->searchInfo.software);
    d->searchInfo.firstLogin = setup.activated ? 0 : 1;
    return d;
}

} // namespace pagefixture
