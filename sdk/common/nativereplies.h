#pragma once
// What the native library reads from the heads of a device's frames: the HELLO, reply codes,
// the login token, a query's list layout and upgrade notices. Every reader checks kinds and
// ranges; a head that does not qualify reads as missing.
#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>

namespace tqsdk::native {

struct Hello {
    std::string nonce;        // 16 bytes
    std::string devicePublic; // the device's X25519 key, as sent (checked when used)
};
// The HELLO's nonce and key; nothing when either is not Base64 text or the nonce is not 16 bytes.
std::optional<Hello> ReadHello(const Json::Value& head);

// The "result" code of a reply; nothing when missing or not a 32-bit integer.
std::optional<int32_t> ResultCode(const Json::Value& head);
// The session token of a login reply; nothing when it is not a text.
std::optional<std::string> SessionToken(const Json::Value& head);

struct QueryLayout {
    int headerSize = 0, recordSize = 0, count = 0;
};
// The layout of a query reply's tail: a header, then count records. Nothing unless every
// number is a non-negative integer, the record size is the caller's (and the header size too
// when the caller names one), and the tail holds exactly that many bytes.
std::optional<QueryLayout> ReadQueryLayout(const Json::Value& head, size_t tailSize, int recordSize, int headerSize);

struct UpgradeNotice {
    enum class Kind { Progress, Report, Outcome, Ignored };
    Kind kind = Kind::Ignored;
    int code = 0;
    int percent = 0;                  // Progress: 0..100
    int32_t extra = 0;                // Report: the report record's fields
    int8_t reportCode = 0, reportValue = 0;
};
// One NOTIFY of an upgrade: progress (394, with a percentage 0..100), a report (402, its
// members read as 0 when missing or out of range), another non-zero code (the outcome), or
// Ignored (no usable code, or progress without a usable figure).
UpgradeNotice ReadUpgradeNotice(const Json::Value& head);

} // namespace tqsdk::native
