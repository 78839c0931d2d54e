/*
 * Converts IPv4 text to bytes or a number and back, with checks and a sort order built on the
 * results. The character-level parser alone decides what an address is. The QByteArray and QString
 * functions first turn away input that would be cut short or altered on its way there, then the
 * netmask test and the comparison work on the resulting number, first octet on top.
 */
#include "device/ipv4.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

int ParseIpv4Address(const char* text, std::uint8_t out[4])
{
    if (!text || !*text)
        return 0;
    std::uint8_t octets[4] = {0, 0, 0, 0};
    int begun = 0;      // octets begun so far
    bool hasDigit = false;
    unsigned value = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // A further digit while the value is still zero means the octet began with 0: "0"
            // passes, "00" and "01" do not.
            if (hasDigit && value == 0)
                return 0; // leading zero
            if (!hasDigit) {
                if (++begun > 4)
                    return 0;
                hasDigit = true;
            }
            value = value * 10 + unsigned(c - '0');
            // Testing after each digit keeps the arithmetic small: from at most 255, the next step
            // reaches at most 2559, so value cannot wrap.
            if (value > 255)
                return 0;
            octets[begun - 1] = std::uint8_t(value);
        } else if (c == '.') {
            // A dot needs a digit before it, which rules out ".1" and "1..2", and may not follow
            // the fourth octet, which rules out "1.2.3.4.".
            if (!hasDigit || begun == 4)
                return 0;
            hasDigit = false;
            value = 0;
        } else {
            return 0;
        }
    }
    if (begun < 4 || !hasDigit)
        return 0;
    std::memcpy(out, octets, 4);
    return 1;
}

int ParseIpv4Address(const QByteArray& text, std::uint8_t out[4])
{
    // An embedded NUL would hide the rest of the text from the parser.
    if (text.contains('\0'))
        return 0;
    return ParseIpv4Address(text.constData(), out);
}

bool IsIpv4Address(const QByteArray& text)
{
    std::uint8_t bytes[4];
    return ParseIpv4Address(text, bytes) == 1;
}

bool IsIpv4Address(const QString& text)
{
    // Tested before toLatin1, which cannot represent every character and so could change what the
    // parser sees.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return IsIpv4Address(text.toLatin1());
}

char* FormatIpv4(const std::uint8_t bytes[4], char* field, std::size_t fieldSize)
{
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(bytes[0]), unsigned(bytes[1]),
                                unsigned(bytes[2]), unsigned(bytes[3]));
    // n leaves out the NUL, so a field of exactly n bytes is too small.
    if (!field || n < 0 || std::size_t(n) >= fieldSize)
        return nullptr;
    std::memcpy(field, text, std::size_t(n) + 1);
    return field;
}

bool Ipv4TextToNumber(const QString& text, quint32* address)
{
    // The longest dotted quad has 15 characters; anything longer is no address.
    if (text.size() > 15)
        return false;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    std::uint8_t octets[4];
    if (!ParseIpv4Address(text.toLatin1(), octets))
        return false;
    *address = quint32(octets[0]) << 24 | quint32(octets[1]) << 16 | quint32(octets[2]) << 8 | octets[3];
    return true;
}

bool IsContiguousNetmask(quint32 mask)
{
    // The host bits (~mask) must be a run of ones at the bottom: adding one clears them all.
    const quint32 host = ~mask;
    // For 0xFFFFFF00, host is 0xFF and 0xFF & 0x100 is 0. For 0xFF00FF00, host is 0x00FF00FF and
    // the result is 0x00FF0000, so it fails. Zero needs its own test: host + 1 wraps to 0 and
    // would pass.
    return mask != 0 && (host & (host + 1)) == 0;
}

bool IsIpv4Netmask(const QString& text)
{
    quint32 mask = 0;
    return Ipv4TextToNumber(text, &mask) && IsContiguousNetmask(mask);
}

bool CompareIpText(const QString& a, const QString& b)
{
    quint32 left = 0;
    quint32 right = 0;
    const bool leftValid = Ipv4TextToNumber(a, &left);
    const bool rightValid = Ipv4TextToNumber(b, &right);
    // Exactly one side is an address here, so leftValid by itself says whether a goes first.
    if (leftValid != rightValid)
        return leftValid; // addresses before everything else
    if (leftValid)
        return left < right;
    return QString::localeAwareCompare(a, b) < 0;
}

bool LoopbackOnlyMode()
{
    const QByteArray value = qgetenv("TQSDK_LOOPBACK_ONLY");
    return !value.isEmpty() && value != "0";
}
