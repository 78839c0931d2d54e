#pragma once
// Start-up and release of the three device libraries, in the order the program needs.

// How long an ONVIF search collects answers (seconds), as the start-up sets it.
constexpr int kOnvifSearchSeconds = 2;

// Initialises the native and ONVIF libraries, switches the native protocol's encryption on
// and sets the ONVIF search times. Returns whether the ONVIF library took the search times.
bool InitDeviceLibraries();
// Releases all three libraries; no library callback runs after it returns.
void ReleaseDeviceLibraries();
