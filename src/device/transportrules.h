#pragma once
// Every rule by which device code picks its transport, each as a function of its own so
// that each can be read and tested apart. They differ on purpose: the session start, the
// operation tasks, the network change and the activation each follow their own rule.

#include <cstdint>

// ---- Session start ----

enum class SessionTransport {
    Onvif,   // TQOnvifs session
    Wrapper, // SDK wrapper login (and with it the device's HTTP interface)
    Native,  // TQNet session
};

// The transport an operation's task talks over, for the operations with a rule of their
// own (configuration export and import, name and type, the identity write, the PTZ default
// and NTP).
enum class TaskTransport {
    Session, // whatever the session rule opened: the operation has no rule of its own
    Http,    // the device's HTTP interface (the session of a wrapper login)
    Native,  // TQNet
    Onvif,   // TQOnvifs: the ONVIF operations, which only an ONVIF device can have
};

struct SessionRuleInput {
    int companyId = 0;
    int curProtocol = 0;
    bool searchPageCurrent = false;
    int searchSource = 0; // 0 native or ONVIF search record, 1 and 2 multi-device search reply
    bool onvifDevice = false;
    bool upgradeChain = false; // the session of an automatic upgrade step (operations 26, 29)
    TaskTransport task = TaskTransport::Session; // the operation's own rule (OperationTransport)
};

// The ONVIF operations go over TQOnvifs, and no other does: a device found by the ONVIF
// search holds no session for any other operation (SessionPossible). An operation with a
// transport rule of its own opens the session that transport needs: the wrapper for HTTP, TQNet for the native
// protocol. The brands whose sessions follow the search source
// (BrandProfile::Device::sessionBySearchSource) pick, on the search page, the wrapper for
// devices found by the multi-device search and TQNet for the others; everyone else uses
// the wrapper for the HTTP-task brands or protocol 0, TQNet otherwise. The steps of an
// automatic upgrade follow the protocol alone: the wrapper under protocol 0, else TQNet.
SessionTransport ChooseSessionTransport(const SessionRuleInput& in);

// Whether a device can hold a session of this kind at all: an ONVIF session only a device
// found by the ONVIF search, which can hold no other; a TQNet session only a device with a
// media port (NativeSessionPossible).
bool SessionPossible(SessionTransport transport, bool onvifDevice, int mediaPort);

// Protocol kind byte of a TQNet session start by company.
std::uint8_t NativeProtocolKind(int companyId);

// "oem type" of the wrapper login text by company.
const char* WrapperOemType(int companyId);

// ---- Operation tasks ----

// The tasks' short rule: the HTTP-task brands (BrandProfile::Device::httpTasks), or
// protocol 0, talk to the device's HTTP interface; everything else goes over TQNet.
bool TasksUseHttp(int companyId, int curProtocol);
// The same rule for the program's company and protocol as they are set now.
bool CurrentTasksUseHttp();

// Configuration export and import (operations 5 and 6): the HTTP interface for the
// HTTP-task brands or protocol 0, TQNet otherwise (the tasks' short rule).
bool ConfigUsesHttp(int companyId, int curProtocol);
// Name and type (operation 23): the HTTP interface, with its own digest login, for the
// brands that write their identity over HTTP (BrandProfile::Device::identityOverHttp) or
// protocol 0; TQNet otherwise (the HTTP-task brands included).
bool CustomFactoryUsesHttp(int companyId, int curProtocol);
// The transport rule of an operation: Http or Native for operations 5, 6 and 23; Native,
// whatever the protocol, for the identity write (operation 2), the default parameters (3),
// the PTZ default (4), NTP (7) and the match query (10), which exist only in the native
// protocol; Onvif for the ONVIF operations (8 and 9); Session for every other operation.
TaskTransport OperationTransport(int op, int companyId, int curProtocol);
// Whether a device can hold a TQNet session at all: a device found by the ONVIF search talks
// ONVIF only, and one listed without a media port has no native protocol to log in to.
bool NativeSessionPossible(bool onvifDevice, int mediaPort);

// Reboot tasks: TQNet's remote command unless the tasks use the HTTP interface.
bool RebootUsesNativeCommand(int companyId, int curProtocol);

// Activation: the request carries the wrapper's own members ("is sync pwd", "conn ipc pwd")
// and requires the device id and key by the tasks' rule.
bool ActivationUsesWrapperFields(int companyId, int curProtocol);

// ---- Factory reset ----

enum class ResetTransport {
    Native, // command 521 over the TQNet session
    Http,   // the HTTP interface's reset range and reset
    None,   // a protocol the reset does not know
};

// Protocol 1 resets over TQNet, protocol 0 over HTTP; the brands whose reset choices are
// always HTTP items (BrandProfile::Maintenance::resetOverHttp) reset over HTTP whatever the
// protocol, as their sessions are always HTTP sessions.
ResetTransport ChooseResetTransport(int companyId, int curProtocol);

// ---- Network change without a session ----

// The session rule without its ONVIF case: the wrapper's multi-device update, else TQNet's
// network call.
bool NetworkChangeUsesWrapper(const SessionRuleInput& in);

// Some brands cannot change the network through the wrapper under protocol 1.
bool NetworkUpdateRefusedForBrand(int companyId, int curProtocol);

// ---- Session end ----

struct DisconnectPlan {
    bool stopOnvif = false;     // TQOnvifConnectionStop on the ONVIF session
    bool stopNative = false;    // TQNetConnectionStop on the native session
    bool endWrapper = false;    // tq_device_logout and tq_destroy_device
    bool httpLogout = false;    // "/API/Web/Logout" with the login's cookie and token
};

// Ends whatever is open, by its handles: each session by the library that opened it, the
// wrapper login, and the HTTP session that a wrapper login opened. Nothing when nothing
// is open.
DisconnectPlan PlanDisconnect(bool nativeOpen, bool onvifOpen, bool wrapperOpen, bool httpSessionOpen);
