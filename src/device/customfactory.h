#pragma once
// A new device name and device type written into a device (operation 23): over the HTTP
// interface "/API/Maintenance/Customfactory/Set" behind digest authentication, over the
// native protocol the identity block. Requests are built apart from the sending, so that
// their exact form can be checked.

#include <QByteArray>

class IdentityBlock;

// The identity block's name and type fields hold 31 bytes and a terminating zero.
constexpr int kIdentityTextBytes = 31;

// A name or type as the device's fields take it: at most kIdentityTextBytes bytes, cut
// before a character that would not fit whole when the text is UTF-8.
QByteArray IdentityFieldText(const QByteArray& text, bool utf8);

// The identity block of the native form: device name (mask 0x20) and device type (mask
// 0x10) for the texts that are not empty, every other byte zero. The texts are the device's
// bytes as the brand encodes them (latin1: one byte a character), cut to what the fields
// hold.
QByteArray BuildCustomFactoryBlock(const QByteArray& name, const QByteArray& type, bool latin1);

// {"data":{"device_name":...,"device_type":...},"version":"1.0"}, each member only when
// its text is not empty; compact, keys in ascending order.
QByteArray BuildCustomFactoryBody(const QByteArray& name, const QByteArray& type);

// The status of a reply: SetBadReply when it is not JSON (a failed post included),
// SetFailed when it is no success, SetSucceeded.
int CustomFactoryReplyStatus(const QByteArray& replyText);
