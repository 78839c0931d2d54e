// Sealed commands a simulated device takes on its discovery port without a login: activation
// (the first password) and network changes ("update" by dev id, "netset" by address and MAC).
#include "accounts.h"
#include "cryptoutil.h"
#include "internal.h"
#include "jsonread.h"
#include "netpolicy.h"

namespace devsim {

namespace {

User* FindUser(DeviceSetup& setup, const std::string& name)
{
    for (auto& u : setup.users)
        if (u.name == name)
            return &u;
    return nullptr;
}

bool ContiguousMask(uint32_t mask) { return (mask & (~mask >> 1)) == 0 && mask != 0; }

std::string Activate(DeviceState& s, const Json::Value& p)
{
    DeviceSetup& setup = s.setup;
    if (json::StringOr(p, "key") != setup.devEnc)
        return "key error";
    if (setup.activated)
        return "device is activated";
    const std::string password = json::StringOr(p, "password");
    const std::string user = setup.users.empty() ? "admin" : setup.users.front().name;
    switch (CheckPassword(setup, user, password)) {
    case PasswordCheck::Weak:
        return "weak password dictionary";
    case PasswordCheck::RuleNotMet:
        return "rule not met";
    case PasswordCheck::Ok:
        break;
    }
    // With "is sync pwd" the cameras behind the device take the new password itself; the
    // camera password carried along is then not used, so it is not judged.
    const bool sync = json::BoolOr(p, "is sync pwd", false);
    const std::string ipc = json::StringOr(p, "conn ipc pwd");
    if (!sync && !ipc.empty() && !PasswordMeetsRules(setup, user, ipc))
        return "ipc rule not met";
    if (setup.users.empty())
        setup.users.push_back({"admin", password});
    else
        setup.users.front().password = password;
    setup.activated = true;
    setup.syncPassword = sync;
    setup.ipcPassword = ipc;
    return "success";
}

// What a network change sets besides the address.
struct NetworkSettings {
    std::string mask, gateway, dns1, dns2, netMode;
    int webPort = 0, mediaPort = 0;
};

NetworkSettings NetworkOf(const DeviceSetup& s)
{
    return {s.mask, s.gateway, s.dns1, s.dns2, s.netMode, s.webPort, s.mediaPort};
}

// Runs on the discovery thread. The address is the event loop's to change (it moves the device
// once the answer has gone out, Effects::moveTo), and the event loop reads it without the lock,
// so nothing here writes it, not even with the value it has (as assigning the whole setup would).
std::string ChangeNetwork(DeviceState& s, const std::string& op, const Json::Value& p, Effects* fx)
{
    DeviceSetup& setup = s.setup;
    if (op == "update" && json::StringOr(p, "key") != setup.devEnc)
        return "key error";
    User* u = FindUser(setup, json::StringOr(p, "username"));
    if (!u || !tqsdk::ConstantTimeEqual(u->password, json::StringOr(p, "password")))
        return "need auth";
    const Json::Value& info = json::Member(p, "info");
    if (!info.isObject())
        return "check error";
    // Each member, when present, is of its kind: an address text (empty: unchanged), a port.
    auto addr = [&](const char* key, std::string* field) -> bool {
        std::string v;
        if (!json::Has(info, key))
            return true;
        if (!json::ReadString(json::Member(info, key), &v))
            return false;
        if (v.empty())
            return true;
        if (!tqsdk::ParseIpv4(v))
            return false;
        *field = v;
        return true;
    };
    NetworkSettings next = NetworkOf(setup);
    std::string ip = setup.ip;
    if (!addr("wired ip", &ip) || !addr("wired mask", &next.mask) || !addr("wired gateway", &next.gateway) ||
        !addr("wired dns1", &next.dns1) || !addr("wired dns2", &next.dns2) || !ContiguousMask(*tqsdk::ParseIpv4(next.mask)))
        return "check error";
    auto port = [&](const char* key, int* field) -> bool {
        if (!json::Has(info, key))
            return true;
        int value = 0;
        if (!json::ReadInt(json::Member(info, key), &value, 0, 65535))
            return false;
        if (value != 0)
            *field = value;
        return true;
    };
    std::string dhcp = next.netMode == "dhcp" ? "dhcp" : "static";
    if (!port("media port", &next.mediaPort) || !port("web port", &next.webPort) ||
        !json::OptString(info, "dhcp", &dhcp) || (dhcp != "dhcp" && dhcp != "static"))
        return "check error";
    next.netMode = dhcp;
    // An address the device cannot take (off loopback, the host's own, the discovery address,
    // one another device holds, the subnet's network or broadcast address) changes nothing.
    if (ip != setup.ip && !AddressRefusal(s, ip, next.mask).empty())
        return "update failed";
    fx->reopen = next.webPort != setup.webPort || next.mediaPort != setup.mediaPort;
    setup.mask = next.mask;
    setup.gateway = next.gateway;
    setup.dns1 = next.dns1;
    setup.dns2 = next.dns2;
    setup.netMode = next.netMode;
    setup.webPort = next.webPort;
    setup.mediaPort = next.mediaPort;
    if (ip != setup.ip)
        fx->moveTo = ip;
    return "success";
}

} // namespace

std::string AddressRefusal(const DeviceState& s, const std::string& ip, const std::string& mask)
{
    auto parsed = tqsdk::ParseIpv4(ip);
    auto m = tqsdk::ParseIpv4(mask);
    if (!parsed || !tqsdk::IsLoopback(*parsed))
        return "not on loopback"; // a simulated device lives on loopback only
    if (ip == "127.0.0.1")
        return "the host's own address";
    if (m && *m != 0xFFFFFFFFu && ((*parsed & ~*m) == 0 || (*parsed & ~*m) == ~*m))
        return "the subnet's network or broadcast address";
    return s.addressRefusal ? s.addressRefusal(ip) : std::string();
}

std::string HandleCommand(DeviceState& s, const std::string& op, const Json::Value& p, Effects* fx)
{
    if (op == "activate")
        return Activate(s, p);
    if (op == "update" || op == "netset")
        return ChangeNetwork(s, op, p, fx);
    return "not support";
}

} // namespace devsim
