#pragma once
// Reading JSON that comes from outside (device replies, datagrams, frames, caller texts)
// without ever throwing.
//
// Parse takes one JSON value and nothing after it but white space; a text nested deeper than
// the limit is refused before the reader sees it (the reader would throw, or recurse as deep
// as the text asks). The accessors check types exactly: a member that is missing, null, of
// another type or out of the asked range reads as missing and the caller's default applies.
// JsonCpp throws when asInt()/asString()/operator[] meet a value of the wrong kind; nothing
// here calls them on a value it has not checked.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <json/value.h>
#include <limits>
#include <string>

namespace tqsdk::json {

// Arrays and objects inside one another: "[]" is depth 1, "[[]]" depth 2, a scalar depth 0.
constexpr int kDefaultMaxDepth = 64;
// Values one text may hold, counted by what holds and separates them (each array and object,
// each comma between members or elements). Devices send a few thousand at most; the reader
// keeps some tens of bytes per value besides the text, so a frame of 2 MiB of "[0,0,...]"
// would cost some 100 MiB. A text of more is refused before the reader sees it.
constexpr std::size_t kDefaultMaxValues = 100000;

// The depth of the deepest array or object of the text, counted outside strings; it stops
// counting (and returns a value above maxDepth) as soon as maxDepth is passed.
int NestingDepth(const char* data, std::size_t size, int maxDepth = kDefaultMaxDepth);

// One JSON value filling the text (white space around it allowed). False when the text is not
// well-formed, carries comments, a NUL byte, a member twice or trailing bytes, is nested
// deeper than maxDepth or holds more than maxValues values; *out is then null. Never throws.
bool Parse(const char* data, std::size_t size, Json::Value* out, int maxDepth = kDefaultMaxDepth,
           std::size_t maxValues = kDefaultMaxValues);
bool Parse(const std::string& text, Json::Value* out, int maxDepth = kDefaultMaxDepth,
           std::size_t maxValues = kDefaultMaxValues);
// The same, and the value must be an object.
bool ParseObject(const char* data, std::size_t size, Json::Value* out, int maxDepth = kDefaultMaxDepth);
bool ParseObject(const std::string& text, Json::Value* out, int maxDepth = kDefaultMaxDepth);

// The member key of an object, or a null value when v is not an object or lacks it.
const Json::Value& Member(const Json::Value& v, const char* key);
// Element i of an array, or a null value when v is not an array or too short.
const Json::Value& Element(const Json::Value& v, int index);
// Member by member down a path of keys: Path(reply, {"data", "token"}).
const Json::Value& Path(const Json::Value& v, std::initializer_list<const char*> keys);

// Exact-type reads of a value; false (out untouched) when it does not qualify.
bool ReadString(const Json::Value& v, std::string* out);
bool ReadBool(const Json::Value& v, bool* out);
// Integral numbers (also integral reals) within [min, max].
bool ReadInt(const Json::Value& v, int* out, int min = std::numeric_limits<int>::min(),
             int max = std::numeric_limits<int>::max());
bool ReadInt64(const Json::Value& v, std::int64_t* out);
// Integral numbers within [0, 2^32 - 1] and [0, 2^64 - 1].
bool ReadUInt(const Json::Value& v, std::uint32_t* out);
bool ReadUInt64(const Json::Value& v, std::uint64_t* out);
// Any finite number.
bool ReadDouble(const Json::Value& v, double* out);

// Member reads with a default.
std::string StringOr(const Json::Value& object, const char* key, const std::string& fallback = std::string());
bool BoolOr(const Json::Value& object, const char* key, bool fallback);
int IntOr(const Json::Value& object, const char* key, int fallback, int min = std::numeric_limits<int>::min(),
          int max = std::numeric_limits<int>::max());
std::int64_t Int64Or(const Json::Value& object, const char* key, std::int64_t fallback);
std::uint32_t UIntOr(const Json::Value& object, const char* key, std::uint32_t fallback);
std::uint64_t UInt64Or(const Json::Value& object, const char* key, std::uint64_t fallback);

// Is the member key a text equal to word?
bool TextIs(const Json::Value& object, const char* key, const char* word);

// Is there a member key (of any value, null included)?
bool Has(const Json::Value& object, const char* key);
// Members of a set request: a missing member leaves *out alone and is fine; a present one must
// be of the type (and in the range), else the read is false and the set is refused.
bool OptString(const Json::Value& object, const char* key, std::string* out);
bool OptBool(const Json::Value& object, const char* key, bool* out);
bool OptInt(const Json::Value& object, const char* key, int* out, int min, int max);

} // namespace tqsdk::json
