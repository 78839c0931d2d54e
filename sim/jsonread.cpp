/*
 * Parses JSON text into a Json::Value and reads typed values out of it, reporting trouble by a
 * false result or a fallback. Text goes through Parse, which measures nesting before the reader
 * runs; Member and Path then walk the tree, giving a shared null for whatever is missing, so
 * lookups chain without checks. The Read functions test the type before converting and leave the
 * output untouched on failure. The Or and Opt functions build on them and differ in how they treat
 * a wrong type.
 */
#include "jsonread.h"

#include <cstring>
#include <json/reader.h>
#include <memory>

namespace devsim::json {

namespace {

// Static, so the reference Member hands out for a missing key stays valid after the call.
const Json::Value& Null()
{
    static const Json::Value null;
    return null;
}

} // namespace

// Brackets inside strings do not count, and an escaped quote does not end a string. Pairing is not
// checked: "[}" counts as depth 1, and the reader rejects it later.
int NestingDepth(const char* data, std::size_t size, int maxDepth)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Stops at the first bracket past the limit: with maxDepth 2, "[[[[" returns 3, not 4.
            deepest = std::max(deepest, ++depth);
            if (deepest > maxDepth)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is ignored; going negative would let "]][[" count as 0
            // instead of 2.
            --depth;
        }
    }
    return deepest;
}

bool Parse(const std::string& text, Json::Value* out, int maxDepth)
{
    *out = Json::Value();
    // Counted before the reader sees the text: it throws past its own stack limit. A comment
    // could hide brackets from the count, so none are allowed.
    if (std::memchr(text.data(), '\0', text.size()) || NestingDepth(text.data(), text.size(), maxDepth) > maxDepth)
        return false;
    try {
        Json::CharReaderBuilder b;
        b["allowComments"] = false;
        b["failIfExtra"] = true;
        // Kept above what the count lets through (18 for a maxDepth of 16), so the count decides
        // what is too deep.
        b["stackLimit"] = maxDepth + 2;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        std::string errors;
        Json::Value v;
        if (!r->parse(text.data(), text.data() + text.size(), &v, &errors))
            return false;
        // The reader fills a local value, so a failed parse leaves *out null rather than half
        // built.
        out->swap(v);
        return true;
    } catch (...) {
        *out = Json::Value();
        return false;
    }
}

bool ParseObject(const std::string& text, Json::Value* out, int maxDepth)
{
    if (Parse(text, out, maxDepth) && out->isObject())
        return true;
    *out = Json::Value();
    return false;
}

// The result refers into v or to the shared null, so it must not outlive v.
const Json::Value& Member(const Json::Value& v, const char* key)
{
    if (!v.isObject())
        return Null();
    const Json::Value* found = v.find(key, key + std::strlen(key));
    return found ? *found : Null();
}

const Json::Value& Path(const Json::Value& v, std::initializer_list<const char*> keys)
{
    const Json::Value* at = &v;
    for (const char* key : keys)
        at = &Member(*at, key);
    return *at;
}

// A key whose value is null is present here, though Member gives null for it as for a missing key.
bool Has(const Json::Value& v, const char* key)
{
    return v.isObject() && v.find(key, key + std::strlen(key)) != nullptr;
}

bool ReadString(const Json::Value& v, std::string* out)
{
    if (!v.isString())
        return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (v.getString(&begin, &end))
        out->assign(begin, std::size_t(end - begin));
    else
        out->clear();
    return true;
}

bool ReadBool(const Json::Value& v, bool* out)
{
    if (!v.isBool())
        return false;
    *out = v.asBool();
    return true;
}

bool ReadInt64(const Json::Value& v, std::int64_t* out)
{
    // JsonCpp counts a real with a whole value as an integer: 5.0 reads as 5, 5.5 fails.
    if (v.isBool() || !v.isInt64())
        return false;
    *out = v.asInt64();
    return true;
}

bool ReadInt(const Json::Value& v, int* out, int min, int max)
{
    std::int64_t value = 0;
    // The range is checked in 64 bits, before the cast could cut the value.
    if (!ReadInt64(v, &value) || value < min || value > max)
        return false;
    *out = int(value);
    return true;
}

// A missing key and a wrong type both give the fallback.
std::string StringOr(const Json::Value& object, const char* key, const std::string& fallback)
{
    std::string s;
    return ReadString(Member(object, key), &s) ? s : fallback;
}

bool BoolOr(const Json::Value& object, const char* key, bool fallback)
{
    bool b = fallback;
    return ReadBool(Member(object, key), &b) ? b : fallback;
}

int IntOr(const Json::Value& object, const char* key, int fallback)
{
    int i = fallback;
    return ReadInt(Member(object, key), &i) ? i : fallback;
}

// A missing key succeeds and leaves *out as it was, so callers can preset a default; a present
// value of the wrong type, null included, fails.
bool OptString(const Json::Value& object, const char* key, std::string* out)
{
    return !Has(object, key) || ReadString(Member(object, key), out);
}

bool OptBool(const Json::Value& object, const char* key, bool* out)
{
    return !Has(object, key) || ReadBool(Member(object, key), out);
}

bool OptInt(const Json::Value& object, const char* key, int* out, int min, int max)
{
    return !Has(object, key) || ReadInt(Member(object, key), out, min, max);
}

} // namespace devsim::json
