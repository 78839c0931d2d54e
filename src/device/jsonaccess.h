#pragma once
// Reading of outside JSON (device replies, the device libraries' texts): the parse, with a
// nesting limit, and type-checked accessors. A member that is missing, null, of another
// type or out of the asked range reads as missing: the caller's default applies. Nothing
// here throws, whatever the text holds. The accessors are the device libraries' safe
// reader's (safejson.h); what is the device layer's own is the parse of a device reply
// (comments allowed, text after the first value not looked at) and the Qt readers.

#include "safejson.h"

#include <json/reader.h>
#include <json/value.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

// Arrays and objects inside one another that a parse accepts: "[]" is depth 1, "[[]]"
// depth 2. Device replies nest a handful of levels; a deeper text is refused before the
// reader would recurse into it.
constexpr int kMaxJsonDepth = 64;
// Values a parse accepts in one text, as counted by what holds and separates them: each
// array and object, and each comma between members or elements. A device reply holds a few
// thousand at most; the reader keeps some tens of bytes for every value besides the text
// (a 4 MiB reply of "[0,0,...]" took some 200 MiB), so a text of more is refused before the
// reader sees it.
constexpr int kMaxJsonValues = 100000;

// Parses the text's first JSON value into *root with a reader made from the builder.
// Callers pass a builder with its default settings, as the device replies are written for
// them: comments are allowed and text after the first value is not looked at. False, with
// *root null, when the text holds no JSON value, nests deeper than kMaxJsonDepth or holds
// more than kMaxJsonValues values; the
// reader's message goes to *errors (may be null). Never throws.
bool ParseJsonString(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* root,
                     std::string* errors);
// The same with a builder of default settings.
bool ParseJsonString(const QByteArray& text, Json::Value* root);
bool ParseJsonString(const char* text, Json::Value* root); // false for null

namespace jsonread {

// The shape of the first JSON value of the text, counted outside strings and comments: how
// deep its arrays and objects nest (0 for a scalar) and how many values it holds (its arrays
// and objects and the commas between their members and elements, 0 for a scalar). Counting
// stops once either passes its limit: the figure returned is then above it.
struct JsonShape {
    int depth = 0;
    int values = 0;
};
JsonShape FirstValueShape(const char* data, std::size_t size, int depthLimit = kMaxJsonDepth,
                          int valueLimit = kMaxJsonValues);

// Member, Element, Path; exact-type reads (ReadString, ReadBool, ReadInt within a range,
// ReadInt64, ReadDouble); member reads with a default (StringOr, BoolOr, IntOr).
using tqsdk::json::BoolOr;
using tqsdk::json::Element;
using tqsdk::json::IntOr;
using tqsdk::json::Member;
using tqsdk::json::Path;
using tqsdk::json::ReadBool;
using tqsdk::json::ReadDouble;
using tqsdk::json::ReadInt;
using tqsdk::json::ReadInt64;
using tqsdk::json::ReadString;
using tqsdk::json::StringOr;

// Member reads with a default, as Qt texts.
QByteArray BytesOr(const Json::Value& object, const char* key, const QByteArray& fallback = QByteArray());
QString TextOr(const Json::Value& object, const char* key, const QString& fallback = QString());

// The reply's "result" member is the text "success".
bool IsSuccess(const Json::Value& reply);

} // namespace jsonread
