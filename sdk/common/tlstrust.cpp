#include "tlstrust.h"

#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tqsdk {
namespace {

// Runs for each new TLS context: the bundle's certificates join the system's. A missing or
// unreadable bundle adds nothing (the system's CAs still apply).
CURLcode AddCaFile(CURL*, void* sslctx, void*)
{
    const char* path = std::getenv("TQSDK_CA_FILE");
    if (!path || !*path)
        return CURLE_OK;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    std::fclose(f);
    return CURLE_OK;
}

} // namespace

void UseDeviceTrust(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
}

} // namespace tqsdk
