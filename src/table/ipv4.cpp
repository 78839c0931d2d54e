#include "table/ipv4.h"

#include "device/ipv4.h"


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
