#include "device/jsonaccess.h"

#include <cmath>

namespace jsonread {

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
