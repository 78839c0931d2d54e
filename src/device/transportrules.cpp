/*
 * Turns a company id, a protocol number and a few facts about a device into the transport to use;
 * nothing here opens or ends a session. OperationTransport yields the value that
 * SessionRuleInput::task carries into ChooseSessionTransport, and SessionPossible tells whether a
 * device can hold the session chosen. TasksUseHttp is the shared base: the last case of the
 * session rule, configuration, reboot and activation all go through it, so a change there moves
 * them together.
 */
#include "device/transportrules.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceop.h"

namespace {
const BrandProfile::Device& Brand(int companyId) { return BrandProfileFor(companyId).device; }
} // namespace

SessionTransport ChooseSessionTransport(const SessionRuleInput& in)
{
    if (in.task == TaskTransport::Onvif)
        return SessionTransport::Onvif;
    if (in.task != TaskTransport::Session)
        return in.task == TaskTransport::Http ? SessionTransport::Wrapper : SessionTransport::Native;
    // Tested before the brand: under protocol 1 an upgrade step gets Native even for a brand with
    // httpTasks, which the last line would give Wrapper.
    if (in.upgradeChain)
        return in.curProtocol == 0 ? SessionTransport::Wrapper : SessionTransport::Native;
    // Off the search page such a brand falls through to the shared rule: with searchSource 0 and
    // protocol 0 it gets Native on the page and Wrapper elsewhere.
    if (Brand(in.companyId).sessionBySearchSource && in.searchPageCurrent)
        return in.searchSource != 0 ? SessionTransport::Wrapper : SessionTransport::Native;
    return TasksUseHttp(in.companyId, in.curProtocol) ? SessionTransport::Wrapper : SessionTransport::Native;
}

bool SessionPossible(SessionTransport transport, bool onvifDevice, int mediaPort)
{
    switch (transport) {
    case SessionTransport::Onvif: return onvifDevice;
    case SessionTransport::Native: return NativeSessionPossible(onvifDevice, mediaPort);
    case SessionTransport::Wrapper: return !onvifDevice;
    }
    return false;
}

std::uint8_t NativeProtocolKind(int companyId) { return Brand(companyId).nativeProtocolKind; }

const char* WrapperOemType(int companyId) { return Brand(companyId).wrapperOemType; }

bool TasksUseHttp(int companyId, int curProtocol) { return Brand(companyId).httpTasks || curProtocol == 0; }

bool CurrentTasksUseHttp() { return TasksUseHttp(CurrentCompanyId(), CurrentProtocol()); }

bool ConfigUsesHttp(int companyId, int curProtocol) { return TasksUseHttp(companyId, curProtocol); }

// Reads identityOverHttp, not httpTasks: under protocol 1 a brand with only httpTasks set gets
// false here and true from TasksUseHttp.
bool CustomFactoryUsesHttp(int companyId, int curProtocol)
{
    return Brand(companyId).identityOverHttp || curProtocol == 0;
}

TaskTransport OperationTransport(int op, int companyId, int curProtocol)
{
    bool http = false;
    switch (op) {
    case OpExportConfig:
    case OpImportConfig: http = ConfigUsesHttp(companyId, curProtocol); break;
    case OpCustomFactorySet: http = CustomFactoryUsesHttp(companyId, curProtocol); break;
    // TQNet is the only form these have (the identity record, the default parameters, the
    // PTZ command, the time record, the match query): under any protocol they open a TQNet
    // session rather than fail without a request in another one.
    case OpSetDeviceParams:
    case OpRestoreDefaultParams:
    case OpPtzDefault:
    case OpEnableNtp:
    case OpMatchQuery: return TaskTransport::Native;
    case OpOnvifModifyNetwork:
    case OpOnvifRefresh: return TaskTransport::Onvif;
    default: return TaskTransport::Session;
    }
    return http ? TaskTransport::Http : TaskTransport::Native;
}

bool NativeSessionPossible(bool onvifDevice, int mediaPort)
{
    // Port 0 and negative ports are refused; 65535 is the last one accepted.
    return !onvifDevice && mediaPort > 0 && mediaPort <= 65535;
}

bool RebootUsesNativeCommand(int companyId, int curProtocol) { return !TasksUseHttp(companyId, curProtocol); }

bool ActivationUsesWrapperFields(int companyId, int curProtocol) { return TasksUseHttp(companyId, curProtocol); }

ResetTransport ChooseResetTransport(int companyId, int curProtocol)
{
    // The brand flag outranks the protocol, so such a brand gets Http even under protocol 1; for
    // the others protocol 2 ends in None.
    if (BrandProfileFor(companyId).maintenance.resetOverHttp || curProtocol == 0)
        return ResetTransport::Http;
    return curProtocol == 1 ? ResetTransport::Native : ResetTransport::None;
}

bool NetworkChangeUsesWrapper(const SessionRuleInput& in)
{
    // Whatever operation the device is in, a network change is a session of no operation.
    SessionRuleInput notOnvif = in;
    notOnvif.onvifDevice = false;
    // Left set, this would let the protocol alone decide, and a copied Http or Native task would
    // decide before the search source and the brand are looked at.
    notOnvif.upgradeChain = false;
    notOnvif.task = TaskTransport::Session;
    return ChooseSessionTransport(notOnvif) == SessionTransport::Wrapper;
}

bool NetworkUpdateRefusedForBrand(int companyId, int curProtocol)
{
    return Brand(companyId).noWrapperNetworkOnProtocol1 && curProtocol == 1;
}

// The flags are independent, so one plan can end several sessions.
DisconnectPlan PlanDisconnect(bool nativeOpen, bool onvifOpen, bool wrapperOpen, bool httpSessionOpen)
{
    DisconnectPlan plan;
    plan.stopOnvif = onvifOpen;
    plan.stopNative = nativeOpen;
    plan.endWrapper = wrapperOpen;
    // The HTTP session belongs to the wrapper login that supplied its cookie.
    plan.httpLogout = wrapperOpen && httpSessionOpen;
    return plan;
}
