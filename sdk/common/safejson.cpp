/*
 * Measures a text by its brackets and commas, hands it to JsonCpp only when it is within the
 * limits, and then reads typed values out of the result. The lookups return a shared null value
 * for what is not there, so they chain without checks in between, and a typed read of that null
 * fails just as a wrong type does. Reads with a default and reads of optional members are built on
 * these two layers. Each thread keeps its own reader, so parsing takes no lock.
 */
#include "safejson.h"

#include <cmath>
#include <cstring>
#include <json/reader.h>
#include <limits>
#include <memory>

namespace tqsdk::json {
namespace {

const Json::Value& Null()
{
    // Static, because the lookups return references to it that must outlive the call.
    static const Json::Value null;
    return null;
}

// A reader for this thread (readers are not shared between threads), remade only when the
// depth limit changes: making one from a builder costs more than most parses.
struct CachedReader {
    int depth = -1;
    std::unique_ptr<Json::CharReader> reader;
};
thread_local CachedReader t_reader;

Json::CharReader* ReaderFor(int maxDepth)
{
    // An empty reader means first use on this thread or a parse that threw; both build a new one.
    if (!t_reader.reader || t_reader.depth != maxDepth) {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = false; // a comment could hide brackets from the count
        builder["failIfExtra"] = true;
        builder["rejectDupKeys"] = true; // one meaning per member, whichever reader looks
        builder["stackLimit"] = maxDepth + 2; // never reached after the count; a second guard
        t_reader.reader.reset(builder.newCharReader());
        t_reader.depth = maxDepth;
    }
    return t_reader.reader.get();
}

struct Shape {
    int depth = 0;          // the deepest nesting
    std::size_t values = 0; // arrays, objects and the commas between members and elements
};

// Counted outside strings; counting stops once either figure passes its limit.
Shape Measure(const char* data, std::size_t size, int maxDepth, std::size_t maxValues)
{
    // For [1,[2,3]] the two brackets and two commas give values 4, and depth 2. A lone scalar
    // gives 0 for both.
    Shape shape;
    int depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string and expose the brackets behind it to the count.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Returns with the figure one past its limit, which is what lets Parse tell a refused
            // text from one exactly at the limit.
            if (++shape.values > maxValues)
                return shape;
            if (++depth > shape.depth) {
                shape.depth = depth;
                if (shape.depth > maxDepth)
                    return shape;
            }
            break;
        case ',':
            if (++shape.values > maxValues)
                return shape;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not take the depth below zero, or later openings would
            // be undercounted. Whether brackets pair up is left to the reader.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return shape;
}

} // namespace

int NestingDepth(const char* data, std::size_t size, int maxDepth)
{
    // The value limit is set out of reach, so only the depth can end the count early.
    return Measure(data, size, maxDepth, std::numeric_limits<std::size_t>::max()).depth;
}

bool Parse(const char* data, std::size_t size, Json::Value* out, int maxDepth, std::size_t maxValues)
{
    *out = Json::Value();
    if (!data)
        return false;
    // A negative limit acts as 0: a scalar still passes, "[]" does not.
    if (maxDepth < 0)
        maxDepth = 0;
    // Counted first: the reader itself throws past its stack limit. A raw NUL is never JSON,
    // and the reader would take it for the end of the text.
    if (std::memchr(data, '\0', size))
        return false;
    const Shape shape = Measure(data, size, maxDepth, maxValues);
    if (shape.depth > maxDepth || shape.values > maxValues)
        return false;
    try {
        Json::CharReader* reader = ReaderFor(maxDepth);
        Json::Value value;
        std::string errors;
        if (!reader->parse(data, data + size, &value, &errors))
            return false;
        // The tree is moved over without a copy, and only on success, so a failed parse never
        // leaves a partial value in the caller's hands.
        out->swap(value);
        return true;
    } catch (...) {
        t_reader.reader.reset(); // not reused after it threw
        *out = Json::Value();
        return false;
    }
}

bool Parse(const std::string& text, Json::Value* out, int maxDepth, std::size_t maxValues)
{
    return Parse(text.data(), text.size(), out, maxDepth, maxValues);
}

bool ParseObject(const char* data, std::size_t size, Json::Value* out, int maxDepth)
{
    // A well-formed array or scalar also fails here, and is cleared so that the caller sees null
    // as after a syntax error. The default value limit applies.
    if (Parse(data, size, out, maxDepth) && out->isObject())
        return true;
    *out = Json::Value();
    return false;
}

bool ParseObject(const std::string& text, Json::Value* out, int maxDepth)
{
    return ParseObject(text.data(), text.size(), out, maxDepth);
}

const Json::Value& Member(const Json::Value& v, const char* key)
{
    // The type is checked first because find throws on a value that is neither an object nor null.
    if (!key || !v.isObject())
        return Null();
    const Json::Value* found = v.find(key, key + std::strlen(key));
    return found ? *found : Null();
}

const Json::Value& Element(const Json::Value& v, int index)
{
    // The negative test comes before the cast, which would turn -1 into a huge unsigned index.
    if (!v.isArray() || index < 0 || Json::ArrayIndex(index) >= v.size())
        return Null();
    return v[Json::ArrayIndex(index)];
}

const Json::Value& Path(const Json::Value& v, std::initializer_list<const char*> keys)
{
    // After a missing step cur is the shared null, and each further key yields null again, so no
    // early exit is needed. An empty list of keys returns v itself.
    const Json::Value* cur = &v;
    for (const char* key : keys)
        cur = &Member(*cur, key);
    return *cur;
}

bool ReadString(const Json::Value& v, std::string* out)
{
    if (!v.isString())
        return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    // A string value that has no buffer counts as an empty text, not as a missing one.
    if (!v.getString(&begin, &end)) {
        out->clear();
        return true;
    }
    // The length comes from the two pointers, so a NUL written as an escape inside the string does
    // not cut it short.
    out->assign(begin, std::size_t(end - begin));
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
    // isInt64 covers integers and integral reals that fit; never a bool.
    if (v.isBool() || !v.isInt64())
        return false;
    *out = std::int64_t(v.asInt64());
    return true;
}

bool ReadInt(const Json::Value& v, int* out, int min, int max)
{
    // Read at 64 bits and then compared, so 4294967297 is refused instead of being cut down to 1.
    std::int64_t value = 0;
    if (!ReadInt64(v, &value) || value < min || value > max)
        return false;
    *out = int(value);
    return true;
}

bool ReadUInt(const Json::Value& v, std::uint32_t* out)
{
    if (v.isBool() || !v.isUInt())
        return false;
    *out = std::uint32_t(v.asUInt());
    return true;
}

bool ReadUInt64(const Json::Value& v, std::uint64_t* out)
{
    if (v.isBool() || !v.isUInt64())
        return false;
    *out = std::uint64_t(v.asUInt64());
    return true;
}

bool ReadDouble(const Json::Value& v, double* out)
{
    if (v.isBool() || !v.isNumeric())
        return false;
    const double d = v.asDouble();
    // Infinity and NaN are refused, so callers can compute with the result without testing it.
    if (!std::isfinite(d))
        return false;
    *out = d;
    return true;
}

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

int IntOr(const Json::Value& object, const char* key, int fallback, int min, int max)
{
    int i = fallback;
    // A number out of range gives the fallback and is not clamped: with 0 to 100 allowed, 150
    // reads as the fallback, not as 100.
    return ReadInt(Member(object, key), &i, min, max) ? i : fallback;
}

std::int64_t Int64Or(const Json::Value& object, const char* key, std::int64_t fallback)
{
    std::int64_t i = fallback;
    return ReadInt64(Member(object, key), &i) ? i : fallback;
}

std::uint32_t UIntOr(const Json::Value& object, const char* key, std::uint32_t fallback)
{
    std::uint32_t i = fallback;
    return ReadUInt(Member(object, key), &i) ? i : fallback;
}

std::uint64_t UInt64Or(const Json::Value& object, const char* key, std::uint64_t fallback)
{
    std::uint64_t i = fallback;
    return ReadUInt64(Member(object, key), &i) ? i : fallback;
}

bool TextIs(const Json::Value& object, const char* key, const char* word)
{
    std::string s;
    // A missing member does not match even an empty word, because the read fails before the
    // comparison.
    return word && ReadString(Member(object, key), &s) && s == word;
}

bool Has(const Json::Value& object, const char* key)
{
    // Tells a member that is present but null from one that is absent; Member returns a null value
    // for both.
    return key && object.isObject() && object.find(key, key + std::strlen(key)) != nullptr;
}

bool OptString(const Json::Value& object, const char* key, std::string* out)
{
    // With key "name", {} succeeds and leaves out alone, while {"name":null} fails, since null is
    // present but not a string.
    return !Has(object, key) || ReadString(Member(object, key), out);
}

bool OptBool(const Json::Value& object, const char* key, bool* out)
{
    return !Has(object, key) || ReadBool(Member(object, key), out);
}

bool OptInt(const Json::Value& object, const char* key, int* out, int min, int max)
{
    // A present number outside the range fails as a wrong type does.
    return !Has(object, key) || ReadInt(Member(object, key), out, min, max);
}

} // namespace tqsdk::json
