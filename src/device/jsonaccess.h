#pragma once
// Type-checked reading of device replies. A member that is missing, null, of another
// type or out of the asked range reads as missing: the caller's default applies. Nothing
// here throws, whatever the reply holds.

#include <json/value.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

namespace jsonread {

// The member key of an object, or a null value when v is not an object or lacks it.
const Json::Value& Member(const Json::Value& v, const char* key);
// Element i of an array, or a null value when v is not an array or too short.
const Json::Value& Element(const Json::Value& v, int index);
// Member by member down a path of keys: Path(reply, {"data", "password"}).
const Json::Value& Path(const Json::Value& v, std::initializer_list<const char*> keys);

// Exact-type reads of a value; false (out untouched) when it does not qualify.
bool ReadString(const Json::Value& v, std::string* out);
bool ReadBool(const Json::Value& v, bool* out);
// Integral numbers (also integral reals) within [min, max].
bool ReadInt(const Json::Value& v, int* out, int min = std::numeric_limits<int>::min(),
             int max = std::numeric_limits<int>::max());
bool ReadInt64(const Json::Value& v, std::int64_t* out);
bool ReadDouble(const Json::Value& v, double* out);

// Member reads with a default.
std::string StringOr(const Json::Value& object, const char* key, const std::string& fallback = std::string());
QByteArray BytesOr(const Json::Value& object, const char* key, const QByteArray& fallback = QByteArray());
QString TextOr(const Json::Value& object, const char* key, const QString& fallback = QString());
bool BoolOr(const Json::Value& object, const char* key, bool fallback);
int IntOr(const Json::Value& object, const char* key, int fallback, int min = std::numeric_limits<int>::min(),
          int max = std::numeric_limits<int>::max());

// The reply's "result" member is the text "success".
bool IsSuccess(const Json::Value& reply);

} // namespace jsonread
