#pragma once
// A plain client of the simulated devices' ONVIF device service for tests: raw SOAP posts and
// WS-Security UsernameTokens built by hand, so that a test can send what the library never
// would (a replayed token, a clear-text password, a creation time with an offset).
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <string>
#include <utility>

#include "cryptoutil.h"

namespace soapclient {

inline size_t Append(char* d, size_t s, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(d, s * n);
    return s * n;
}

// Posts a raw SOAP text to a device service, answering an HTTP digest challenge as the admin
// with `digestPassword` when one is given; the HTTP status and body.
inline std::pair<long, std::string> PostSoap(const std::string& url, const std::string& envelope,
                                             const std::string& digestPassword = std::string())
{
    std::string body;
    long status = 0;
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
    const std::string credentials = "admin:" + digestPassword;
    if (!digestPassword.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERPWD, credentials.c_str());
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return {status, body};
}

inline std::string Token(const std::string& user, const std::string& password, const std::string& nonce,
                  const std::string& created, const char* type = "PasswordDigest")
{
    const std::string value = std::string(type) == "PasswordDigest"
                                  ? tqsdk::Base64Encode(tqsdk::Sha1(nonce + created + password))
                                  : password;
    return "<s:Header><Security xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
           "<UsernameToken><Username>" + user + "</Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#" + type + "\">" + value + "</Password><Nonce>" +
           tqsdk::Base64Encode(nonce) + "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" + created + "</Created></UsernameToken></Security></s:Header>";
}

inline std::string Envelope(const std::string& header, const std::string& body)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">" + header + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

// The current time as a UsernameToken's creation time in UTC.
inline std::string Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace soapclient
