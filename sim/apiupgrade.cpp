// Routes of the firmware upgrade: the token request that announces a pack (its size and its
// header), and the upload of the pack, whose body streams through the device without being
// kept.
#include <json/json.h>

#include "pack.h"
#include "routes.h"

namespace devsim {

namespace {

const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";

// "upgrade_head": the pack's first 1024 bytes as numbers 0 to 255.
std::optional<PackHeader> HeadOf(const Json::Value& head)
{
    if (!head.isArray() || head.size() != kPackHeaderSize)
        return std::nullopt;
    std::string bytes;
    for (const auto& v : head) {
        int byte = 0;
        if (!json::ReadInt(v, &byte, 0, 255))
            return std::nullopt;
        bytes += char(byte);
    }
    return ReadPackHeader(bytes);
}

HttpResponse Token(ApiCall& call)
{
    DeviceState& s = call.state;
    const Json::Value& data = call.data;
    if (!CheckSecondaryAuth(s, *call.session, data))
        return Result("secondary_authentication_failed");
    auto size = Number(data, "file_size");
    auto head = HeadOf(json::Member(data, "upgrade_head"));
    if (!size || *size <= 0 || Text(data, "file_name").empty() || !head)
        return Result("invalid_file");
    if (head->model != "*" && head->model != s.setup.model)
        return Result("model_mismatch");
    const std::string token = RandomHex(16);
    s.upgrades[token] = PendingUpgrade{*size, head->version};
    while (s.upgrades.size() > 8)
        s.upgrades.erase(s.upgrades.begin());
    Json::Value out(Json::objectValue);
    out["upgrade_token"] = token;
    return Success(out);
}

// Counts the pack as it arrives; the device reboots into the announced version once the whole
// announced size has come.
class PackSink : public BodySink {
public:
    explicit PackSink(PendingUpgrade upgrade) : upgrade_(std::move(upgrade)) {}
    void Take(const char*, size_t) override {}
    HttpResponse Finish(DeviceState& s, int64_t received, Effects* fx) override
    {
        if (received != upgrade_.size)
            return Result("file_size_mismatch", 400);
        fx->reboot = true;
        const bool old = TakeFault(s, kUploadPath, {Fault::ComeBackOldVersion}).has_value();
        fx->newVersion = old ? std::string() : upgrade_.version;
        return Success();
    }

private:
    PendingUpgrade upgrade_;
};

std::optional<HttpResponse> Upload(StreamCall& call)
{
    DeviceState& s = call.state;
    auto it = s.upgrades.find(Header(call.request, "x-upgrade-token"));
    if (it == s.upgrades.end())
        return Result("upgrade_token_invalid", 403);
    const std::string length = Header(call.request, "content-length");
    if (length.empty() || std::to_string(it->second.size) != length)
        return Result("file_size_mismatch", 400);
    *call.sink = std::make_unique<PackSink>(it->second);
    s.upgrades.erase(it);
    return std::nullopt;
}

} // namespace

void AddUpgradeRoutes(RouteTable& t)
{
    t.Add({"POST", "/API/Maintenance/SystemUpgrade/Token", Access::Session, Token});
    Route upload{"POST", kUploadPath, Access::Session, nullptr};
    upload.stream = Upload;
    t.Add(std::move(upload));
}

} // namespace devsim
