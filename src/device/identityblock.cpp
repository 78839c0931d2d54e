/*
 * Builds the identity record in a byte array and checks the two texts that go beside it. The
 * constructor leaves a record that writes nothing; each setter then fills its own bytes and adds
 * its bit to the mask, so setters may come in any order or be repeated. Integers are stored byte
 * by byte, which keeps the layout independent of the host's byte order.
 */
#include "device/identityblock.h"

#include "TQNet.h"

#include <cstring>

// The record is what the SDK's identity parameter takes: same size and offsets.
static_assert(IdentityBlock::kSize == sizeof(TQIdentityBlock), "identity record size");
// The text fields adjoin (16 + 56 = 72, 72 + 64 = 136), so one that grows in the SDK shifts the
// next offset and stops the build.
static_assert(IdentityBlock::kOffsetMainBoardName == offsetof(TQIdentityBlock, mainBoardName), "main board name");
static_assert(IdentityBlock::kOffsetProductType == offsetof(TQIdentityBlock, productType), "product type");
static_assert(IdentityBlock::kOffsetDeviceType == offsetof(TQIdentityBlock, deviceType), "device type");
static_assert(IdentityBlock::kOffsetDeviceName == offsetof(TQIdentityBlock, deviceName), "device name");
static_assert(IdentityBlock::kOffsetCustomType == offsetof(TQIdentityBlock, customType), "custom type");
static_assert(IdentityBlock::kOffsetFunctionCode == offsetof(TQIdentityBlock, functionCode), "function code");

QByteArray Utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (maxBytes <= 0)
        return QByteArray();
    if (bytes.size() <= maxBytes)
        return bytes;
    // bytes[end] is the first byte to be dropped, and it exists because the text is longer than
    // maxBytes. With 61 C3 A9 and a limit of 2, A9 is a continuation byte, so end falls to 1 and
    // only 61 stays.
    int end = maxBytes;
    // Back up over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

IdentityBlock::IdentityBlock() { PutWord(kOffsetSize, std::uint32_t(kSize)); }

void IdentityBlock::PutWord(int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes_[std::size_t(offset + i)] = char((value >> (8 * i)) & 0xff);
}

std::uint32_t IdentityBlock::Mask() const
{
    std::uint32_t value = 0;
    // Without the quint8 cast a signed char would extend its sign: 0x80 would read back as
    // 0xFFFFFF80 and set every higher mask bit.
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(quint8(bytes_[std::size_t(kOffsetMask + i)])) << (8 * i);
    return value;
}

void IdentityBlock::PutText(Field field, int offset, int size, const QString& text)
{
    char* start = bytes_.data() + offset;
    // Clearing the whole field keeps the tail of a longer earlier text out of the record.
    std::memset(start, 0, std::size_t(size));
    const QByteArray bytes = Utf8Prefix(text, size - 1); // the field keeps its NUL
    std::memcpy(start, bytes.constData(), std::size_t(bytes.size()));
    // An empty text sets the bit too, so the field is marked for writing as empty.
    PutWord(kOffsetMask, Mask() | field);
}

void IdentityBlock::SetMainBoardName(const QString& text)
{
    PutText(FieldMainBoardName, kOffsetMainBoardName, kMainBoardNameSize, text);
}
void IdentityBlock::SetProductType(const QString& text)
{
    PutText(FieldProductType, kOffsetProductType, kProductTypeSize, text);
}
void IdentityBlock::SetDeviceType(const QString& text)
{
    PutText(FieldDeviceType, kOffsetDeviceType, kDeviceTypeSize, text);
}
void IdentityBlock::SetDeviceName(const QString& text)
{
    PutText(FieldDeviceName, kOffsetDeviceName, kDeviceNameSize, text);
}
void IdentityBlock::SetCustomType(const QString& text)
{
    PutText(FieldCustomType, kOffsetCustomType, kCustomTypeSize, text);
}

void IdentityBlock::SetFunctionCode(qint64 code)
{
    // Unsigned shifts keep the two's complement bytes of a negative code: -1 becomes eight 0xff
    // bytes.
    const quint64 value = quint64(code);
    for (int i = 0; i < 8; ++i)
        bytes_[std::size_t(kOffsetFunctionCode + i)] = char((value >> (8 * i)) & 0xff);
    PutWord(kOffsetMask, Mask() | FieldFunctionCode);
}

bool ParseKeyId(const QString& text, quint32* value)
{
    if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return false;
    const QString digits = text.mid(2);
    // Eight digits of 4 bits fill the 32-bit number exactly, so the shift below loses nothing.
    // Leading zeros count as digits.
    if (digits.size() > kKeyIdMaxDigits)
        return false;
    quint32 number = 0;
    for (const QChar c : digits) {
        const ushort u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        if (digit < 0)
            return false;
        number = (number << 4) | quint32(digit);
    }
    // Reached only when every digit passed, so a refused text leaves *value untouched; null just
    // checks the text.
    if (value)
        *value = number;
    return true;
}

bool IsValidBoardId(const QString& text)
{
    // Bytes count, not characters: six characters of 3 bytes each make 18 and are refused.
    const int n = text.toUtf8().size();
    return n >= 1 && n <= kBoardIdMaxBytes;
}
