// Routes of maintenance: reboot, factory reset and its range, the identity (behind HTTP
// digest), the developer switches and the configuration backup.
#include <algorithm>
#include <json/json.h>

#include "cryptoutil.h"
#include "routes.h"
#include "settings.h"

#include <set>

namespace devsim {

namespace {

// The groups a reset request names, read strictly: each member is a boolean, and a group the
// device does not offer may not be chosen. "except_network_param" qualifies "network"; it is no
// group of its own. Nothing when the request is of the wrong kinds or chooses nothing.
std::optional<std::set<std::string>> ChosenGroups(const DeviceSetup& setup, const Json::Value& data)
{
    static const char* groups[] = {"channel", "record", "event", "ai", "network", "except_network_param",
                                   "device", "system", "alarm", "storage"};
    std::set<std::string> chosen;
    for (const char* g : groups) {
        bool on = false;
        if (!json::OptBool(data, g, &on))
            return std::nullopt;
        if (!on)
            continue;
        if (!Contains(setup.resetItems, g))
            return std::nullopt;
        chosen.insert(g);
    }
    chosen.erase("except_network_param");
    if (chosen.empty())
        return std::nullopt;
    return chosen;
}

// Resets groups to the factory state, as far as the simulator models them.
void ResetGroups(DeviceSetup& setup, const std::set<std::string>& chosen)
{
    if (chosen.count("channel")) {
        setup.osd = OsdConfig();
        for (auto& s : setup.streams)
            s = StreamConfig();
    }
    if (chosen.count("system"))
        setup.clock = ClockConfig();
    if (chosen.count("device") || chosen.count("storage"))
        setup.name.clear();
}

HttpResponse Reboot(ApiCall& call)
{
    if (!CheckSecondaryAuth(call.state, *call.session, call.data))
        return Result("secondary_authentication_failed");
    call.effects->reboot = true;
    return Success();
}

HttpResponse ResetRange(ApiCall& call)
{
    const DeviceSetup& setup = call.state.setup;
    Json::Value out(Json::objectValue);
    for (const auto& item : setup.resetItems)
        out[item] = true;
    if (!setup.factoryTypes.empty()) {
        Json::Value items(Json::arrayValue);
        for (const auto& t : setup.factoryTypes)
            items.append(t);
        out["factory_type"]["items"] = items;
    }
    return Success(out);
}

HttpResponse ResetSet(ApiCall& call)
{
    DeviceState& s = call.state;
    const Json::Value& data = call.data;
    if (!CheckSecondaryAuth(s, *call.session, data))
        return Result("secondary_authentication_failed");
    if (json::Has(data, "factory_type")) {
        // A factory-default type: one the device names in its range.
        std::string type;
        if (!json::ReadString(json::Member(data, "factory_type"), &type) || !Contains(s.setup.factoryTypes, type))
            return Result("invalid_param");
        const DeviceSetup factory;
        s.setup.osd = factory.osd;
        for (auto& st : s.setup.streams)
            st = StreamConfig();
        if (type.find("inactive") != std::string::npos)
            s.setup.activated = false;
    } else {
        // Groups: at least one, each offered.
        auto chosen = ChosenGroups(s.setup, data);
        if (!chosen)
            return Result("invalid_param");
        ResetGroups(s.setup, *chosen);
    }
    call.effects->reboot = true;
    return Success();
}

// A name or type the device's identity fields hold: 1 to 31 bytes (the fields keep a
// terminating zero), no control characters.
bool IdentityText(const std::string& text)
{
    if (text.empty() || text.size() > 31)
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

HttpResponse CustomFactory(ApiCall& call)
{
    DeviceSetup& setup = call.state.setup;
    const Json::Value& data = call.data;
    // At least one of the two, each a text the fields hold; nothing changes otherwise.
    std::string name, type;
    const bool hasName = json::Has(data, "device_name"), hasType = json::Has(data, "device_type");
    if (!data.isObject() || (!hasName && !hasType))
        return Result("invalid_param");
    if (hasName && (!json::ReadString(json::Member(data, "device_name"), &name) || !IdentityText(name)))
        return Result("invalid_param");
    if (hasType && (!json::ReadString(json::Member(data, "device_type"), &type) || !IdentityText(type)))
        return Result("invalid_param");
    if (hasName)
        setup.name = name;
    if (hasType)
        setup.model = type;
    return Success();
}

HttpResponse DeveloperModeGet(ApiCall& call)
{
    Json::Value out(Json::objectValue);
    out["telnet_switch"] = call.state.setup.telnet;
    out["export_disk_switch"] = call.state.setup.exportDisk;
    return Success(out);
}

HttpResponse ParamGet(ApiCall& call)
{
    if (!CheckAnyProof(call.state, *call.session, call.data))
        return Result("secondary_authentication_failed");
    Json::Value out(Json::objectValue);
    out["param"] = tqsdk::Base64Encode(call.state.setup.config);
    return Success(out);
}

// The most configuration the device takes at once: what its native import block holds.
constexpr size_t kMaxConfigBytes = 393216;

HttpResponse ParamSet(ApiCall& call)
{
    if (!CheckAnyProof(call.state, *call.session, call.data))
        return Result("secondary_authentication_failed");
    std::string text;
    if (!json::ReadString(json::Member(call.data, "param"), &text) || text.size() > (kMaxConfigBytes + 2) / 3 * 4)
        return Result("invalid_param");
    bool ok = false;
    const std::string config = tqsdk::Base64Decode(text, &ok);
    if (!ok || config.empty() || config.size() > kMaxConfigBytes)
        return Result("invalid_param");
    call.state.setup.config = config;
    return Success();
}

} // namespace

void AddMaintenanceRoutes(RouteTable& t)
{
    t.Add({"POST", "/API/Maintenance/DeviceReboot/Set", Access::Session, Reboot});
    t.Add({"POST", "/API/Maintenance/Reset/Range", Access::Session, ResetRange});
    t.Add({"POST", "/API/Maintenance/Reset/Set", Access::Session, ResetSet});
    t.Add({"POST", "/API/Maintenance/Customfactory/Set", Access::DigestSession, CustomFactory});
    t.Add({"POST", "/API/Maintenance/DeveloperMode/Get", Access::Session, DeveloperModeGet});
    t.Add({"POST", "/API/Maintenance/ParamManagement/Get", Access::Session, ParamGet});
    t.Add({"POST", "/API/Maintenance/ParamManagement/Set", Access::Session, ParamSet});
}

} // namespace devsim
