/*
 * Sorts a device's answer to an upgrade request into a kind of refusal, and turns that into a
 * status code, a text id and words. ReplyResult takes the result text out of a JSON body, and
 * RefusalOf weighs such a text with the HTTP status and the upgrade step. UpgradeRefusalCode,
 * UpgradeRefusalTextId and Words then work from the filled UpgradeRefusal alone.
 */
#include "device/upgraderefusal.h"

#include "device/devicestatus.h"
#include "device/events.h"
#include "device/jsonaccess.h"

#include <array>

namespace {

// The results with which the devices say that a pack does not fit them.
bool NamesPackFault(const QString& result)
{
    static const std::array<const char*, 5> faults{"invalid_file", "model_mismatch", "file_size_mismatch",
                                                   "file_header_mismatch", "file_checksum_error"};
    for (const char* fault : faults)
        if (result == QLatin1String(fault))
            return true;
    return false;
}

const QLatin1String kSuccess("success");

} // namespace

// Status 403 with "busy" reads "HTTP 403: busy", without a result "HTTP 403"; status 200 without a
// result gives an empty text.
QString UpgradeRefusal::Words() const
{
    const QString code = QStringLiteral("HTTP %1").arg(status);
    if (result.isEmpty())
        return status == 200 ? QString() : code;
    // The status first: a text that ends in a letter reads in one piece inside a sentence
    // written right to left too.
    return status == 200 ? result : QStringLiteral("%1: %2").arg(code, result);
}

// Bounding twice changes nothing: a cut text is cut back to the same characters and gets its dots
// again, so ReplyResult's text can pass through RefusalOf.
QString BoundedResult(const QString& result)
{
    const bool longer = result.size() > kMaxRefusalResultChars;
    QString kept = result.left(kMaxRefusalResultChars);
    for (QChar& c : kept)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            c = QLatin1Char('?');
    return longer ? kept + QStringLiteral("...") : kept;
}

QString ReplyResult(const QByteArray& body)
{
    Json::Value reply;
    if (!ParseJsonString(body, &reply) || !reply.isObject())
        return QString();
    return BoundedResult(QString::fromStdString(jsonread::StringOr(reply, "result")));
}

UpgradeRefusal RefusalOf(UpgradeStep step, int status, const QString& result)
{
    UpgradeRefusal r;
    r.status = status;
    r.result = BoundedResult(result);
    // "success" beside an error status names no reason: an upload answered 400 with it is Refused,
    // while 400 with another non-empty text is Pack.
    const bool named = !r.result.isEmpty() && r.result != kSuccess;
    if (status == 200) {
        if (named)
            r.kind = NamesPackFault(r.result) ? UpgradeRefusal::Kind::Pack : UpgradeRefusal::Kind::Refused;
        else if (step == UpgradeStep::Token && r.result == kSuccess)
            r.kind = UpgradeRefusal::Kind::NoToken;
        return r;
    }
    // Any other status, such as 500, leaves the kind at its initial value but still records status
    // and result.
    if (status >= 400 && status < 500) {
        // The upload's request is the pack alone: a device that calls it bad, naming why,
        // finds fault with the pack.
        const bool pack = NamesPackFault(r.result) || (step == UpgradeStep::Upload && status == 400 && named);
        r.kind = pack ? UpgradeRefusal::Kind::Pack : UpgradeRefusal::Kind::Refused;
    }
    return r;
}

int UpgradeRefusalCode(const UpgradeRefusal& refusal)
{
    switch (refusal.kind) {
    case UpgradeRefusal::Kind::Pack:
    case UpgradeRefusal::Kind::Refused: return UpgradePackRefused;
    case UpgradeRefusal::Kind::NoToken: return UpgradeTokenMissing;
    case UpgradeRefusal::Kind::None: break;
    }
    return UpgradeFailed;
}

int UpgradeRefusalTextId(const UpgradeRefusal& refusal)
{
    if (refusal.kind != UpgradeRefusal::Kind::Refused)
        return -1;
    // Tested before the status, so a 401 carrying this result gives AuthFailed, not AuthRequired;
    // -1 stands for no text of its own.
    if (refusal.result == QLatin1String("secondary_authentication_failed"))
        return StatusTextId(Status::AuthFailed);
    if (refusal.status == 401)
        return StatusTextId(Status::AuthRequired);
    return -1;
}
