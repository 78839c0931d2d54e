// SOAP and WS-Discovery texts as the ONVIF library (and the simulator) read them: the hardened
// XML reader, probes, probe matches and the search record made from one, and every reader of a
// device-service answer, and the HTTP digest challenges of its headers.
#include <cstdint>
#include <string>

#include "httpdigest.h"
#include "onvifreplies.h"
#include "wsdiscovery.h"
#include "xmlreader.h"

using namespace tqsdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto doc = xml::Parse(text)) {
        (void)doc->Find("Body");
        (void)doc->Text();
    }
    (void)WsProbeMessageId(text);
    for (const WsProbeMatch& m : ParseWsProbeMatches(text)) {
        (void)onvif::SearchRecordOf(m, 0x7F000001u);
        (void)onvif::SearchRecordOf(m, 0);
        for (const auto& x : m.xaddrs)
            (void)onvif::ParseXaddr(x);
        (void)WsScopeValue(m, "name");
    }
    for (long status : {200L, 401L, 500L}) {
        onvif::SoapAnswer a = onvif::ReadSoapReply(status, text);
        if (!a.body)
            continue;
        (void)onvif::ReadDeviceClock(*a.body);
        (void)onvif::ReadNetworkInterfaces(*a.body);
        (void)onvif::ReadNetworkInterfaces(*a.body, 0x7F000001u);
        (void)onvif::ReadRebootNeeded(*a.body);
        (void)onvif::ReadGateway(*a.body);
        (void)onvif::ReadDns(*a.body);
        (void)onvif::ReadProtocolPort(*a.body, "HTTP");
    }
    (void)digest::DigestChallenges({text});
    (void)digest::ParseAuthHeader(text);
    return 0;
}
