#pragma once
// How the simulator reads JSON that comes from outside (request bodies, datagrams, native
// frames, configuration files): the devices' library's safe reader (never throws, reads types
// exactly, so a value of the wrong kind counts as wrong), with the depth a device takes.
#include "safejson.h"

#include <string>

namespace devsim::json {

using tqsdk::json::BoolOr;
using tqsdk::json::Has;
using tqsdk::json::IntOr;
using tqsdk::json::Member;
using tqsdk::json::NestingDepth;
using tqsdk::json::OptBool;
using tqsdk::json::OptInt;
using tqsdk::json::OptString;
using tqsdk::json::Path;
using tqsdk::json::ReadBool;
using tqsdk::json::ReadInt;
using tqsdk::json::ReadInt64;
using tqsdk::json::ReadString;
using tqsdk::json::StringOr;

// Objects and arrays inside one another: the deepest request a device takes is 6; a text
// nested deeper than this is refused unread.
constexpr int kMaxDepth = 16;

// One JSON value filling the text; false (and *out null) for anything else.
inline bool Parse(const std::string& text, Json::Value* out)
{
    return tqsdk::json::Parse(text, out, kMaxDepth);
}
// The same, and the value must be an object.
inline bool ParseObject(const std::string& text, Json::Value* out)
{
    return tqsdk::json::ParseObject(text, out, kMaxDepth);
}

} // namespace devsim::json
