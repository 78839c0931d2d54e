#pragma once
// Faults as devices write them, for the tests of what the ONVIF library makes of them: refusals
// of credentials in the words and forms devices use (prefixed or unprefixed under a default
// namespace, SOAP 1.1 or 1.2, ONVIF's error namespace, a vendor's, the OASIS WS-Security one or
// the older drafts'), faults that refuse nothing, and texts that are no SOAP envelope at all (a
// fault cut short, one that is not well-formed, an HTML page). Each goes back at each of the
// statuses below.
#include <string>
#include <vector>

namespace faultforms {

enum class Meaning {
    Refusal,       // the credentials are refused (or wanted)
    OtherFault,    // the device service answered with a fault that refuses nothing
    NotAnEnvelope, // whatever answered is not a device service
};

struct FaultForm {
    const char* name;
    Meaning meaning;
    std::string text; // the answer's whole body
};

// The HTTP statuses a device sends a fault with (a 401 refuses whatever its body says).
inline const std::vector<int>& Statuses()
{
    static const std::vector<int> statuses{200, 400, 500};
    return statuses;
}

namespace detail {
inline std::string Soap12(const std::string& declarations, const std::string& fault)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"" +
           declarations + "><s:Body>" + fault + "</s:Body></s:Envelope>";
}
inline std::string Subcode12(const std::string& value, const char* code = "s:Sender")
{
    return std::string("<s:Fault><s:Code><s:Value>") + code + "</s:Value><s:Subcode><s:Value>" + value +
           "</s:Value></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">refused</s:Text></s:Reason></s:Fault>";
}
inline std::string Soap11(const std::string& declarations, const std::string& faultcode)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"" +
           declarations + "><SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>" + faultcode +
           "</faultcode><faultstring>refused</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
// ONVIF's own refusal, and the same text cut before `at`, or with the tag `at` misnamed.
inline std::string Refusal12()
{
    return Soap12(" xmlns:ter=\"http://www.onvif.org/ver10/error\"", Subcode12("ter:NotAuthorized"));
}
inline std::string Cut(const std::string& text, const std::string& at) { return text.substr(0, text.find(at)); }
inline std::string Misclosed(std::string text, const std::string& at)
{
    return text.replace(text.find(at), at.size(), "</s:Bdy>");
}
} // namespace detail

inline const std::vector<FaultForm>& Forms()
{
    using namespace detail;
    static const std::vector<FaultForm> forms{
        {"SOAP 1.2, NotAuthorized unprefixed under the fault's default namespace", Meaning::Refusal,
         Soap12("", "<Fault xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Code><Value>Sender</Value><Subcode>"
                    "<Value>NotAuthorized</Value></Subcode></Code><Reason><Text xml:lang=\"en\">Sender not authorized"
                    "</Text></Reason></Fault>")},
        {"SOAP 1.2, NotAuthorized of a vendor's error namespace", Meaning::Refusal,
         Soap12(" xmlns:err=\"http://www.vendor.example/onvif/error\"", Subcode12("err:NotAuthorized"))},
        {"SOAP 1.1, wsse:FailedAuthentication of the 2002/07 draft", Meaning::Refusal,
         Soap11(" xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/07/secext\"", "wsse:FailedAuthentication")},
        {"SOAP 1.2, wsse:InvalidSecurityToken of the 2002/04 draft", Meaning::Refusal,
         Soap12(" xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\"", Subcode12("wsse:InvalidSecurityToken"))},
        {"SOAP 1.2, wsse:UnsupportedSecurityToken of the 2003/06 draft", Meaning::Refusal,
         Soap12(" xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2003/06/secext\"",
                Subcode12("wsse:UnsupportedSecurityToken"))},
        {"SOAP 1.1, FailedAuthentication unprefixed under the envelope's default namespace", Meaning::Refusal,
         "<?xml version=\"1.0\"?><Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><Fault>"
         "<faultcode>FailedAuthentication</faultcode><faultstring>refused</faultstring></Fault></Body></Envelope>"},
        {"SOAP 1.2, ter:ActionNotSupported", Meaning::OtherFault,
         Soap12(" xmlns:ter=\"http://www.onvif.org/ver10/error\"", Subcode12("ter:ActionNotSupported", "s:Receiver"))},
        {"SOAP 1.2, ter:InvalidArgVal", Meaning::OtherFault,
         Soap12(" xmlns:ter=\"http://www.onvif.org/ver10/error\"", Subcode12("ter:InvalidArgVal"))},
        {"SOAP 1.1, SOAP-ENV:Server", Meaning::OtherFault, Soap11("", "SOAP-ENV:Server")},
        {"a NotAuthorized fault cut short", Meaning::NotAnEnvelope, Cut(Refusal12(), "</s:Subcode>")},
        {"a NotAuthorized fault that is not well-formed", Meaning::NotAnEnvelope, Misclosed(Refusal12(), "</s:Body>")},
        {"an HTML error page", Meaning::NotAnEnvelope,
         "<html><head><title>Error</title></head><body><h1>Not Found</h1></body></html>"},
    };
    return forms;
}

} // namespace faultforms
