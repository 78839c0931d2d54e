#pragma once
// How the simulator reads JSON that comes from outside (request bodies, datagrams, native
// frames, configuration files): a parse that never throws and refuses texts nested deeper than
// a device ever needs, and reads that check types exactly, so that a value of the wrong kind
// counts as wrong and never reaches a JsonCpp accessor that would throw.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <json/value.h>
#include <limits>
#include <string>

namespace devsim::json {

// Objects and arrays inside one another: the deepest request a device takes is 6.
constexpr int kMaxDepth = 16;

// The depth of the deepest array or object of the text, counted outside strings; it stops
// counting (and returns a value above maxDepth) as soon as maxDepth is passed.
int NestingDepth(const char* data, std::size_t size, int maxDepth = kMaxDepth);

// One JSON value filling the text; false (and *out null) for anything else, for a NUL byte and
// for a text nested deeper than maxDepth. Never throws.
bool Parse(const std::string& text, Json::Value* out, int maxDepth = kMaxDepth);
// The same, and the value must be an object.
bool ParseObject(const std::string& text, Json::Value* out, int maxDepth = kMaxDepth);

// The member key of an object; a null value when v is not an object or lacks it.
const Json::Value& Member(const Json::Value& v, const char* key);
// Member by member down a path of keys.
const Json::Value& Path(const Json::Value& v, std::initializer_list<const char*> keys);
// Is there a member key (of any value, null included)?
bool Has(const Json::Value& v, const char* key);

// Exact-type reads; false (out untouched) when the value does not qualify.
bool ReadString(const Json::Value& v, std::string* out);
bool ReadBool(const Json::Value& v, bool* out);
// Integral numbers (integral reals too) within [min, max]; never a bool or a text.
bool ReadInt(const Json::Value& v, int* out, int min = std::numeric_limits<int>::min(),
             int max = std::numeric_limits<int>::max());
bool ReadInt64(const Json::Value& v, std::int64_t* out);

// Member reads with a default for a member that is missing or of another type.
std::string StringOr(const Json::Value& object, const char* key, const std::string& fallback = std::string());
bool BoolOr(const Json::Value& object, const char* key, bool fallback);
int IntOr(const Json::Value& object, const char* key, int fallback);

// Members of a set request: a missing member leaves *out alone and is fine; a present one must
// be of the type (and in the range), else the read is false and the set is refused.
bool OptString(const Json::Value& object, const char* key, std::string* out);
bool OptBool(const Json::Value& object, const char* key, bool* out);
bool OptInt(const Json::Value& object, const char* key, int* out, int min, int max);

} // namespace devsim::json
