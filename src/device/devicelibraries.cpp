/*
 * Brings the device libraries up and down; among the start-up calls, only the last one decides the
 * result.
 */
#include "device/devicelibraries.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

bool InitDeviceLibraries()
{
    TQNetInit();
    TQNetSetEncription(1);
    TQOnvifInit();
    return TQOnvifSetSearchTimeout(kOnvifSearchSeconds, 2, 2) == TQ_OK;
}

void ReleaseDeviceLibraries()
{
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
}
