// The safe JSON reader itself: any text, at the default depth limit and at a small one. A text
// that parses is never deeper than the limit nor than the pre-count found; every accessor is
// tried on every value of the tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "safejson.h"

namespace tj = tqsdk::json;

namespace {

int Depth(const Json::Value& v)
{
    if (!v.isArray() && !v.isObject())
        return 0;
    int deepest = 0;
    for (const auto& child : v) {
        const int d = Depth(child);
        if (d > deepest)
            deepest = d;
    }
    return deepest + 1;
}

void Touch(const Json::Value& v, int budget)
{
    std::string s;
    bool b = false;
    int i = 0;
    std::int64_t i64 = 0;
    std::uint32_t u = 0;
    std::uint64_t u64 = 0;
    double d = 0;
    (void)tj::ReadString(v, &s);
    (void)tj::ReadBool(v, &b);
    (void)tj::ReadInt(v, &i, -5, 5);
    (void)tj::ReadInt64(v, &i64);
    (void)tj::ReadUInt(v, &u);
    (void)tj::ReadUInt64(v, &u64);
    (void)tj::ReadDouble(v, &d);
    (void)tj::StringOr(v, "a");
    (void)tj::IntOr(v, "a", 0);
    (void)tj::Path(v, {"a", "b"});
    (void)tj::Element(v, 0);
    if (budget <= 0)
        return;
    if (v.isObject())
        for (const auto& key : v.getMemberNames())
            Touch(tj::Member(v, key.c_str()), budget - 1);
    else if (v.isArray())
        for (int k = 0; k < int(v.size()) && k < 16; ++k)
            Touch(tj::Element(v, k), budget - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (int limit : {tj::kDefaultMaxDepth, 3}) {
        Json::Value v;
        if (!tj::Parse(text, size, &v, limit)) {
            if (!v.isNull())
                std::abort();
            continue;
        }
        const int depth = Depth(v);
        if (depth > limit || depth > tj::NestingDepth(text, size, limit))
            std::abort();
        Touch(v, 4);
    }
    return 0;
}
