#include "device/jsonaccess.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

bool ParseJsonString(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* root,
                     std::string* errors)
{
    *root = Json::Value();
    if (errors)
        errors->clear();
    const jsonread::JsonShape shape = jsonread::FirstValueShape(text.data(), text.size());
    if (shape.depth > kMaxJsonDepth) {
        if (errors)
            *errors = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    if (shape.values > kMaxJsonValues) {
        if (errors)
            *errors = "more than " + std::to_string(kMaxJsonValues) + " values";
        return false;
    }
    try {
        // The count above already keeps the reader shallow; its own stack limit, lowered
        // to the same depth, is the second guard (it throws, caught below).
        Json::CharReaderBuilder capped;
        capped.settings_ = builder.settings_;
        const Json::Value& limit = capped.settings_["stackLimit"];
        if (!limit.isInt() || limit.asInt() > kMaxJsonDepth + 1)
            capped.settings_["stackLimit"] = kMaxJsonDepth + 1;
        std::unique_ptr<Json::CharReader> reader(capped.newCharReader());
        Json::Value value;
        std::string err;
        const bool ok = reader->parse(text.data(), text.data() + text.size(), &value, &err);
        if (errors)
            *errors = err;
        if (!ok)
            return false;
        root->swap(value);
        return true;
    } catch (const std::exception& e) {
        if (errors)
            *errors = e.what();
    } catch (...) {
        if (errors)
            *errors = "unreadable";
    }
    *root = Json::Value();
    return false;
}

namespace {
const Json::CharReaderBuilder& DefaultBuilder()
{
    static const Json::CharReaderBuilder builder;
    return builder;
}
} // namespace

bool ParseJsonString(const QByteArray& text, Json::Value* root)
{
    return ParseJsonString(DefaultBuilder(), std::string(text.constData(), std::size_t(text.size())), root, nullptr);
}

bool ParseJsonString(const char* text, Json::Value* root)
{
    if (!text) {
        *root = Json::Value();
        return false;
    }
    return ParseJsonString(DefaultBuilder(), std::string(text), root, nullptr);
}

namespace jsonread {

int FirstValueDepth(const char* data, std::size_t size, int limit)
{
    return FirstValueShape(data, size, limit, std::numeric_limits<int>::max()).depth;
}

JsonShape FirstValueShape(const char* data, std::size_t size, int depthLimit, int valueLimit)
{
    JsonShape shape;
    int depth = 0;
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            // A string: brackets inside do not count. An escape takes the next character.
            for (++i; i < size && data[i] != '"'; ++i) {
                if (data[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && data[i + 1] == '/') {
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && data[i + 1] == '*') {
            const char* end = nullptr;
            for (std::size_t j = i + 2; j + 1 < size; ++j) {
                if (data[j] == '*' && data[j + 1] == '/') {
                    end = data + j + 2;
                    break;
                }
            }
            if (!end)
                break; // an open comment runs to the end of the text
            i = std::size_t(end - data);
            continue;
        }
        if (c == '[' || c == '{') {
            if (++shape.values > valueLimit)
                return shape;
            if (++depth > shape.depth) {
                shape.depth = depth;
                if (shape.depth > depthLimit)
                    return shape;
            }
        } else if (c == ',' && depth > 0) {
            if (++shape.values > valueLimit)
                return shape;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The first value ends where its outermost bracket closes; the reader looks at
            // nothing after it.
            if (--depth == 0)
                break;
        }
        ++i;
    }
    return shape;
}

namespace {
const Json::Value& Null()
{
    static const Json::Value null;
    return null;
}
} // namespace

const Json::Value& Member(const Json::Value& v, const char* key)
{
    if (!key || !v.isObject())
        return Null();
    const Json::Value* found = v.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : Null();
}

const Json::Value& Element(const Json::Value& v, int index)
{
    if (!v.isArray() || index < 0 || Json::ArrayIndex(index) >= v.size())
        return Null();
    return v[Json::ArrayIndex(index)];
}

const Json::Value& Path(const Json::Value& v, std::initializer_list<const char*> keys)
{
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
    if (!v.getString(&begin, &end)) {
        *out = std::string();
        return true;
    }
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
    // isInt64 covers integers and integral reals that fit.
    if (!v.isNumeric() || v.isBool() || !v.isInt64())
        return false;
    *out = std::int64_t(v.asInt64());
    return true;
}

bool ReadInt(const Json::Value& v, int* out, int min, int max)
{
    std::int64_t value = 0;
    if (!ReadInt64(v, &value) || value < min || value > max)
        return false;
    *out = int(value);
    return true;
}

bool ReadDouble(const Json::Value& v, double* out)
{
    if (!v.isNumeric() || v.isBool())
        return false;
    const double d = v.asDouble();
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

QByteArray BytesOr(const Json::Value& object, const char* key, const QByteArray& fallback)
{
    std::string s;
    return ReadString(Member(object, key), &s) ? QByteArray(s.data(), int(s.size())) : fallback;
}

QString TextOr(const Json::Value& object, const char* key, const QString& fallback)
{
    std::string s;
    return ReadString(Member(object, key), &s) ? QString::fromUtf8(s.data(), int(s.size())) : fallback;
}

bool BoolOr(const Json::Value& object, const char* key, bool fallback)
{
    bool b = fallback;
    return ReadBool(Member(object, key), &b) ? b : fallback;
}

int IntOr(const Json::Value& object, const char* key, int fallback, int min, int max)
{
    int i = fallback;
    return ReadInt(Member(object, key), &i, min, max) ? i : fallback;
}

bool IsSuccess(const Json::Value& reply)
{
    return StringOr(reply, "result") == "success";
}

} // namespace jsonread
