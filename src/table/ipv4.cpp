#include "table/ipv4.h"

#include "device/ipv4.h"

#include <QStringList>

bool TextToIpv4(const QString& text, quint32* address)
{
    // The longest dotted quad has 15 characters; anything longer is no address.
    if (text.size() > 15)
        return false;
    std::uint8_t octets[4];
    if (!ParseIpv4Address(text.toLatin1(), octets))
        return false;
    *address = quint32(octets[0]) << 24 | quint32(octets[1]) << 16 | quint32(octets[2]) << 8 | octets[3];
    return true;
}

namespace {

QString Reformat(const QString& ip, bool pad)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return ip;
    QStringList out;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        if (!ok || value >= 256)
            return ip;
        out << (pad ? QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')) : QString::number(value));
    }
    return out.join(QLatin1Char('.'));
}

} // namespace

QString PadAddressText(const QString& ip)
{
    if (ip.size() == 15)
        return ip; // already zero-filled
    return Reformat(ip, true);
}

QString UnpadAddressText(const QString& ip) { return Reformat(ip, false); }
