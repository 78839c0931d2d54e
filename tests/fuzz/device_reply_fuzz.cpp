// The program's reading of device replies and library texts: the reader's default settings
// (comments allowed, text after the first value not looked at) under the nesting limit. Any
// text parses or fails without an exception; a parsed value is never deeper than the limit,
// and every accessor is tried on every value of the tree. The readers of particular replies
// (reset range, password save, key list, first-login probe, a wrapper login's result) take
// every input too; a key list's salt goes into the proof, which refuses an iteration count
// past the bound before any derivation (counts within it are derived only when small, so each
// input stays quick). What an upgrade's refused step said is kept printable and bounded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <QByteArray>

#include "device/firstlogin.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/passwordtask.h"
#include "device/resettasks.h"
#include "device/upgraderefusal.h"
#include "device/wrapperlogin.h"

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

void Touch(const Json::Value& v, int* budget)
{
    if (--*budget < 0)
        return;
    std::string s;
    bool b = false;
    int i = 0;
    std::int64_t l = 0;
    double d = 0;
    (void)jsonread::ReadString(v, &s);
    (void)jsonread::ReadBool(v, &b);
    (void)jsonread::ReadInt(v, &i);
    (void)jsonread::ReadInt(v, &i, 1, 65535);
    (void)jsonread::ReadInt64(v, &l);
    (void)jsonread::ReadDouble(v, &d);
    (void)jsonread::IsSuccess(v);
    (void)jsonread::StringOr(v, "result");
    (void)jsonread::BytesOr(v, "data");
    (void)jsonread::TextOr(v, "name");
    (void)jsonread::BoolOr(v, "dhcp", false);
    (void)jsonread::IntOr(v, "code", -1, 0, 1000);
    (void)jsonread::Path(v, {"data", "password"});
    (void)jsonread::Element(v, 0);
    if (v.isObject()) {
        for (const std::string& key : v.getMemberNames())
            Touch(jsonread::Member(v, key.c_str()), budget);
    } else if (v.isArray()) {
        for (int k = 0; k < int(v.size()); ++k)
            Touch(jsonread::Element(v, k), budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    Json::Value root;
    if (ParseJsonString(text, &root)) {
        if (Depth(root) > kMaxJsonDepth)
            std::abort();
        int budget = 10000;
        Touch(root, &budget);
        OfferedResetItems offered{};
        QStringList types;
        (void)ReadOfferedResetItems(root, &offered);
        (void)ReadFactoryTypes(root, &types);
        ReadPanelResetRange(root, &offered, &types);
        (void)SavePasswordStatus(root);
        for (int wanted : {1, 2}) {
            std::vector<KeyEntry> entries;
            if (ReadKeyList(root, wanted, &entries) != (int(entries.size()) == wanted))
                std::abort();
            for (const KeyEntry& e : entries) {
                QByteArray proof;
                if (e.iter > kMaxPbkdf2Iterations && MakeSecondaryAuth(QStringLiteral("admin"), e.key, e.iter, &proof))
                    std::abort();
                if (e.iter <= 64)
                    (void)MakeSecondaryAuth(QStringLiteral("admin"), e.key, e.iter, &proof);
            }
        }
    } else if (!root.isNull()) {
        std::abort();
    }
    // The words of a refusal: printable ASCII, bounded, whatever the reply.
    const QString result = ReplyResult(text);
    for (int status : {200, 400, 401, 413, 500}) {
        for (UpgradeStep step : {UpgradeStep::Keys, UpgradeStep::Token, UpgradeStep::Upload}) {
            const QString words = RefusalOf(step, status, result).Words();
            if (words.size() > kMaxRefusalResultChars + 16)
                std::abort();
            for (QChar c : words)
                if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                    std::abort();
        }
    }
    const int flag = ReadFirstLoginFlag(text);
    if (flag < 0 || flag > 9)
        std::abort();
    // The callbacks' texts end at their first NUL.
    const std::string terminated(text.constData(), size);
    Json::Value fromCallback;
    (void)ParseJsonString(terminated.c_str(), &fromCallback);
    // A wrapper login's result text: a port read from it is a port or none.
    const WrapperLoginResult login = ReadWrapperLoginResult(terminated.c_str());
    if (login.port < 0 || login.port > 65535 || (login.status != WrapperLoginResult::Success && login.port != 0))
        std::abort();
    return 0;
}
