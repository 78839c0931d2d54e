#pragma once
// How the libraries check a device's TLS certificate: the system's CAs plus the device CA bundle
// named by TQSDK_CA_FILE (the program points it at its settings folder's bundle; tests at the
// simulator's test CA). Peer and host are always verified; there is no switch to turn it off.
#include <curl/curl.h>

namespace tqsdk {

// Sets peer and host verification on a curl handle and adds the device CA bundle to the
// trusted certificates of each TLS connection it makes.
void UseDeviceTrust(CURL* curl);

} // namespace tqsdk
