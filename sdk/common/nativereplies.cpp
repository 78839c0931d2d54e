/*
 * Reads typed values out of the JSON heads of received frames. Each reader works on one head alone
 * and keeps no state. Those returning an optional give nothing when a needed member is missing or
 * unfit, while an upgrade notice falls back to Ignored or to zeros.
 */
#include "nativereplies.h"

#include "cryptoutil.h"
#include "safejson.h"

namespace tqsdk::native {

namespace {
constexpr int kProgress = 394, kReport = 402;
}

std::optional<Hello> ReadHello(const Json::Value& head)
{
    std::string nonceText, keyText;
    if (!json::ReadString(json::Member(head, "nonce"), &nonceText) || !json::ReadString(json::Member(head, "key"), &keyText))
        return std::nullopt;
    bool a = false, b = false;
    Hello h;
    h.nonce = Base64Decode(nonceText, &a);
    h.devicePublic = Base64Decode(keyText, &b);
    // Only the nonce's length is checked here; a key of the wrong size still passes.
    if (!a || !b || h.nonce.size() != 16)
        return std::nullopt;
    return h;
}

std::optional<int32_t> ResultCode(const Json::Value& head)
{
    int code = 0;
    // Nothing is returned instead of a default, so that a missing result cannot be mistaken for
    // the code 0.
    if (!json::ReadInt(json::Member(head, "result"), &code))
        return std::nullopt;
    return int32_t(code);
}

std::optional<std::string> SessionToken(const Json::Value& head)
{
    std::string token;
    if (!json::ReadString(json::Member(head, "token"), &token))
        return std::nullopt;
    return token;
}

std::optional<QueryLayout> ReadQueryLayout(const Json::Value& head, size_t tailSize, int recordSize, int headerSize)
{
    QueryLayout l;
    // A headerSize argument of 0 accepts whatever header size the device names. The sum is done in
    // size_t because count times recordSize could overflow an int. A header of 8 and 3 records of
    // 100 need a tail of exactly 308 bytes.
    if (!json::ReadInt(json::Member(head, "headerSize"), &l.headerSize, 0) ||
        !json::ReadInt(json::Member(head, "recordSize"), &l.recordSize, 1) ||
        !json::ReadInt(json::Member(head, "count"), &l.count, 0) || l.recordSize != recordSize ||
        (headerSize > 0 && l.headerSize != headerSize) ||
        tailSize != size_t(l.headerSize) + size_t(l.count) * size_t(l.recordSize))
        return std::nullopt;
    return l;
}

UpgradeNotice ReadUpgradeNotice(const Json::Value& head)
{
    UpgradeNotice n;
    n.code = json::IntOr(head, "code", 0);
    if (n.code == kProgress) {
        // A percentage of 101 leaves the kind Ignored, although the code is still filled in.
        if (json::ReadInt(json::Member(head, "value"), &n.percent, 0, 100))
            n.kind = UpgradeNotice::Kind::Progress;
    } else if (n.code == kReport) {
        const Json::Value& report = json::Member(head, "report");
        n.extra = json::IntOr(report, "extra", 0);
        // The bounds apply before the narrowing cast, so 200 becomes 0 and not -56.
        n.reportCode = int8_t(json::IntOr(report, "code", 0, INT8_MIN, INT8_MAX));
        n.reportValue = int8_t(json::IntOr(report, "value", 0, INT8_MIN, INT8_MAX));
        n.kind = UpgradeNotice::Kind::Report;
    } else if (n.code != 0) {
        n.kind = UpgradeNotice::Kind::Outcome;
    }
    return n;
}

} // namespace tqsdk::native
