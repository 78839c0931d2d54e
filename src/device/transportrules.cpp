#include "device/transportrules.h"

namespace {
bool IsBrand43or44(int companyId) { return companyId == 43 || companyId == 44; }
} // namespace

SessionTransport ChooseSessionTransport(const SessionRuleInput& in)
{
    if (in.onvifDevice)
        return SessionTransport::Onvif;
    if ((in.companyId == 34 || in.companyId == 11) && in.searchPageCurrent)
        return in.searchSource != 0 ? SessionTransport::Wrapper : SessionTransport::Native;
    return TasksUseHttp(in.companyId, in.curProtocol) ? SessionTransport::Wrapper : SessionTransport::Native;
}

std::uint8_t NativeProtocolKind(int companyId)
{
    switch (companyId) {
    case 24: return 1;
    case 8: return 2;
    case 9:
    case 21: return 4;
    case 25: return 5;
    case 11: return 6;
    case 20:
    case 42: return 7;
    case 28: return 8;
    case 53: return 15;
    default: return 0;
    }
}

const char* WrapperOemType(int companyId)
{
    switch (companyId) {
    case 43:
    case 44: return "B52";
    case 8: return "B09";
    case 11: return "B25";
    case 28: return "C61";
    case 42: return "B07";
    case 53: return "B06";
    default: return "default";
    }
}

bool TasksUseHttp(int companyId, int curProtocol) { return IsBrand43or44(companyId) || curProtocol == 0; }

bool RebootUsesNativeCommand(int companyId, int curProtocol) { return !IsBrand43or44(companyId) && curProtocol != 0; }

bool ActivationUsesWrapperFields(int companyId, int curProtocol)
{
    return IsBrand43or44(companyId) || curProtocol == 0;
}

bool NetworkChangeUsesWrapper(const SessionRuleInput& in)
{
    SessionRuleInput notOnvif = in;
    notOnvif.onvifDevice = false;
    return ChooseSessionTransport(notOnvif) == SessionTransport::Wrapper;
}

bool NetworkUpdateRefusedForBrand(int companyId, int curProtocol)
{
    return IsBrand43or44(companyId) && curProtocol == 1;
}

DisconnectPlan PlanDisconnect(bool onvifDevice, bool sessionOpen, bool wrapperOpen, bool httpSessionOpen)
{
    DisconnectPlan plan;
    plan.stopOnvif = sessionOpen && onvifDevice;
    plan.stopNative = sessionOpen && !onvifDevice;
    plan.endWrapper = wrapperOpen;
    // The HTTP session belongs to the wrapper login that supplied its cookie.
    plan.httpLogout = wrapperOpen && httpSessionOpen;
    return plan;
}
