#pragma once
// The identity record that the device-parameter write (operation 2) hands to the native
// SDK with parameter 700, and the two texts that travel beside it with parameter 582.
//
// The record is 1032 bytes, little-endian: size (1032), a mask of the fields to write, 8
// reserved bytes, then NUL-terminated texts in zero-filled fields and a signed 64-bit
// function code; everything else is zero. A field whose mask bit is clear stays zero.
// Texts are UTF-8, cut at a character boundary so that the field keeps its NUL.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>

class IdentityBlock {
public:
    static constexpr int kSize = 1032;

    // Mask bits, one per field.
    enum Field : std::uint32_t {
        FieldMainBoardName = 0x01,
        FieldProductType = 0x08,
        FieldDeviceType = 0x10,
        FieldDeviceName = 0x20,
        FieldCustomType = 0x40,
        FieldFunctionCode = 0x80,
    };

    // Byte offsets and field sizes of the record.
    static constexpr int kOffsetSize = 0;
    static constexpr int kOffsetMask = 4;
    static constexpr int kOffsetMainBoardName = 16;
    static constexpr int kOffsetProductType = 72;
    static constexpr int kOffsetDeviceType = 136;
    static constexpr int kOffsetDeviceName = 168;
    static constexpr int kOffsetCustomType = 200;
    static constexpr int kOffsetFunctionCode = 232;
    static constexpr int kMainBoardNameSize = 56;
    static constexpr int kProductTypeSize = 64;
    static constexpr int kDeviceTypeSize = 32;
    static constexpr int kDeviceNameSize = 32;
    static constexpr int kCustomTypeSize = 32;

    // All zero except the size field: nothing to write.
    IdentityBlock();

    // Each setter fills its field and sets its mask bit.
    void SetMainBoardName(const QString& text);
    void SetProductType(const QString& text);
    void SetDeviceType(const QString& text);
    void SetDeviceName(const QString& text);
    void SetCustomType(const QString& text);
    void SetFunctionCode(qint64 code);

    std::uint32_t Mask() const;
    const char* Data() const { return bytes_.data(); }
    QByteArray Bytes() const { return QByteArray(bytes_.data(), kSize); }

private:
    void PutText(Field field, int offset, int size, const QString& text);
    void PutWord(int offset, std::uint32_t value);

    std::array<char, kSize> bytes_{};
};

// The UTF-8 form of a text, at most maxBytes bytes and never ending inside a character.
QByteArray Utf8Prefix(const QString& text, int maxBytes);

// The two texts that go with the record. Distinct types, so that the board id and the key
// id cannot be handed over in each other's place.
struct BoardId {
    explicit BoardId(const QString& text = QString()) : text(text) {}
    QString text;
};
struct KeyId {
    explicit KeyId(const QString& text = QString()) : text(text) {}
    QString text;
};

// Longest board id, in UTF-8 bytes (the 582 record's text field), and the most hexadecimal
// digits a key id may have (the record carries it as a 32-bit number).
constexpr int kBoardIdMaxBytes = 16;
constexpr int kKeyIdMaxDigits = 8;

// A key id is "0x" (either case) followed by at most kKeyIdMaxDigits hexadecimal digits;
// "0x" alone reads as 0. Writes the number and returns true when the text is one.
bool ParseKeyId(const QString& text, quint32* value);
// A board id is 1 to kBoardIdMaxBytes bytes of UTF-8.
bool IsValidBoardId(const QString& text);
