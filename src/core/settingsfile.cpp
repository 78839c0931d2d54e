#include "core/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Replaces the text between the two double quotes that follow `attribute`.
void PatchQuotedValue(QByteArray& text, const QByteArray& attribute, const QByteArray& value)
{
    const int at = text.indexOf(attribute);
    if (at < 0)
        return;
    const int open = text.indexOf('"', at);
    if (open < 0)
        return;
    const int close = text.indexOf('"', open + 1);
    if (close < 0)
        return;
    text.replace(open + 1, close - open - 1, value);
}

void PatchPassword(QByteArray& text, const QByteArray& hex)
{
    static const QByteArray kOpen("<Password>");
    static const QByteArray kClose("</Password>");
    const int open = text.indexOf(kOpen);
    const int close = open < 0 ? -1 : text.indexOf(kClose, open + kOpen.size());
    if (open >= 0 && close >= 0) {
        const int from = open + kOpen.size();
        text.replace(from, close - from, hex);
        return;
    }
    static const QByteArray kVersionEnd("</Version>");
    static const QByteArray kProtocol("<Protocol");
    const int versionEnd = text.indexOf(kVersionEnd);
    const int protocol = versionEnd < 0 ? -1 : text.indexOf(kProtocol, versionEnd);
    if (versionEnd < 0 || protocol < 0)
        return;
    const int from = versionEnd + kVersionEnd.size();
    text.replace(from, protocol - from, "\n    <Password>" + hex + "</Password>\n    ");
}

bool WritePrivately(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(kPrivate);
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace

QByteArray PatchSettingsText(QByteArray text, const SettingsPatch& patch)
{
    PatchQuotedValue(text, "cursel", QByteArray::number(patch.languageIndex));
    PatchQuotedValue(text, "curpro", QByteArray::number(patch.protocol));
    if (!patch.passwordHex.isEmpty())
        PatchPassword(text, patch.passwordHex.toLatin1());
    return text;
}

bool PatchSettingsFile(const QString& path, const SettingsPatch& patch)
{
    const QFileInfo info(path);
    // The owner's write bit decides, also for a user (root) whom the system lets write anyway.
    if (!info.exists() || !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray original = in.readAll();
    in.close();
    return WritePrivately(path, PatchSettingsText(original, patch));
}

bool CopyShippedSettingsFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return WritePrivately(to, in.readAll());
}
