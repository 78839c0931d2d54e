#pragma once
// Strict dotted-quad IPv4 texts: four decimal octets 0..255 without leading zeros, signs,
// blanks or empty parts. The one parser every list, edit and request uses.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// Returns 1 and writes the four octets (first octet first) to out when text is a valid
// address; returns 0 and leaves out alone otherwise. text is NUL-terminated.
int ParseIpv4Address(const char* text, std::uint8_t out[4]);
int ParseIpv4Address(const QByteArray& text, std::uint8_t out[4]);
// The parser of the network-settings requests: the same strict rule under the name the
// requests use.
inline int ParseIpv4(const char* text, std::uint8_t out[4]) { return ParseIpv4Address(text, out); }
inline int ParseIpv4(const QByteArray& text, std::uint8_t out[4]) { return ParseIpv4Address(text, out); }
// The same rule for a text; characters outside Latin-1 make it invalid.
bool IsIpv4Address(const QString& text);
bool IsIpv4Address(const QByteArray& text);

// The address of a valid text as one number, first octet most significant; false (address
// untouched) when the text is not a valid address.
bool Ipv4TextToNumber(const QString& text, quint32* address);

// Whether the number, read as a subnet mask, is one: its one bits contiguous from the most
// significant bit, and at least one of them (0.0.0.0 masks nothing). 255.255.255.255 is one.
bool IsContiguousNetmask(quint32 mask);
// A subnet mask text: a valid address (the strict rule above) that is a contiguous netmask.
bool IsIpv4Netmask(const QString& text);

// The order of IP texts in every device list and table: valid addresses first, by numeric
// value; every other text (an empty one too) after them, by QString::localeAwareCompare.
// Returns true when a orders before b. A strict weak ordering, meant for stable sorts.
bool CompareIpText(const QString& a, const QString& b);

// True when the program runs in its loopback-only mode (TQSDK_LOOPBACK_ONLY set to anything
// but "0", as the device libraries read it): every device it reaches is on 127.0.0.0/8, so
// an address typed for a device may be a loopback one.
bool LoopbackOnlyMode();

// Writes the four bytes as "a.b.c.d" into field when the text fits (with its NUL) and
// returns field; otherwise leaves the field alone and returns nullptr.
char* FormatIpv4(const std::uint8_t bytes[4], char* field, std::size_t fieldSize);
