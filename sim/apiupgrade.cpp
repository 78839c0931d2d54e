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
std::optional<PackHeader> HeadOf(const Json::Value& head, std::string* bytesOut)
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
    *bytesOut = bytes;
    return ReadPackHeader(bytes);
}

HttpResponse Token(ApiCall& call)
{
    DeviceState& s = call.state;
    const Json::Value& data = call.data;
    if (!CheckSecondaryAuth(s, *call.session, data))
        return Result("secondary_authentication_failed");
    auto size = Number(data, "file_size");
    std::string headBytes;
    auto head = HeadOf(json::Member(data, "upgrade_head"), &headBytes);
    // The header must announce a pack of the size the request names.
    if (!size || *size <= 0 || Text(data, "file_name").empty() || !head ||
        head->bodyLength != uint64_t(*size) - kPackHeaderSize || uint64_t(*size) < kPackHeaderSize)
        return Result("invalid_file");
    if (head->model != "*" && head->model != s.setup.model)
        return Result("model_mismatch");
    const std::string token = RandomHex(16);
    s.upgrades[token] = PendingUpgrade{*size, headBytes};
    while (s.upgrades.size() > 8)
        s.upgrades.erase(s.upgrades.begin());
    Json::Value out(Json::objectValue);
    out["upgrade_token"] = token;
    return Success(out);
}

// Checks the pack as it arrives (its header the announced one, its body of the length and
// digest the header names); the device reboots into the pack's version only when the whole pack
// checks out, and keeps its version otherwise.
class PackSink : public BodySink {
public:
    explicit PackSink(PendingUpgrade upgrade) : upgrade_(std::move(upgrade)) {}
    void Take(const char* bytes, size_t size) override { check_.Take(bytes, size); }
    HttpResponse Finish(DeviceState& s, int64_t received, Effects* fx) override
    {
        if (received != upgrade_.size)
            return Result("file_size_mismatch", 400);
        if (check_.headerBytes() != upgrade_.header)
            return Result("file_header_mismatch", 400);
        auto pack = check_.Finish();
        if (!pack)
            return Result("file_checksum_error", 400);
        fx->reboot = true;
        const bool old = TakeFault(s, kUploadPath, {Fault::ComeBackOldVersion}).has_value();
        fx->newVersion = old ? std::string() : pack->version;
        return Success();
    }

private:
    PendingUpgrade upgrade_;
    PackCheck check_;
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
