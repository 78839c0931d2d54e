#include "table/ipv4.h"

#include <QStringList>

bool TextToIpv4(const QString& text, quint32* address)
{
    // The longest dotted quad has 15 characters; anything longer is no address.
    const int n = text.size();
    if (n < 7 || n > 15)
        return false;
    const QChar* p = text.constData();
    quint32 value = 0;
    int octets = 0;
    int i = 0;
    while (true) {
        int digits = 0;
        int octet = 0;
        const int start = i;
        while (i < n && p[i] >= QLatin1Char('0') && p[i] <= QLatin1Char('9') && digits < 4) {
            octet = octet * 10 + (p[i].unicode() - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || octet > 255 || (digits > 1 && p[start] == QLatin1Char('0')))
            return false;
        value = (value << 8) | quint32(octet);
        ++octets;
        if (octets == 4)
            break;
        if (i >= n || p[i] != QLatin1Char('.'))
            return false;
        ++i;
    }
    if (i != n)
        return false;
    *address = value;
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
