#pragma once
// The video stream and on-screen display of a device's first channel: the request bodies
// and records the tasks send, and the readers of what the device answers, built apart from
// the sending so that their exact form can be checked.
//
// Both tasks talk to the device's HTTP interface when the tasks' transport rule says so
// (TasksUseHttp) and to the native protocol otherwise. An HTTP reply counts only when it
// is JSON whose "result" is "success"; a member of the wrong type makes the whole reply
// unreadable, a missing one reads as 0 or an empty text.

#include <json/value.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>

class DeviceInfo;

// The JSON library's compact text: no white space, members in ascending key order.
QByteArray CompactJson(const Json::Value& value);

// One POST to the device's HTTP interface with its session (cookie, token, HTTPS flag),
// pinned to its address. True when it answered 200; *reply gets the body either way.
bool PostToDevice(const DeviceInfo& device, const QByteArray& path, const QByteArray& body, QByteArray* reply);
// The reply is JSON whose "result" is "success".
bool ReplySucceeded(const QByteArray& replyText);

// ---- Streams ----

// Stream kind 0 main, 1 sub, anything else mobile.
int StreamCommand(int streamKind);
// "/API/StreamConfig/MainStream/Get" and its siblings.
QByteArray StreamPath(int streamKind, bool set);
// A predefined bitrate by its index in the stream's list (kbit/s); an index outside the
// list gives the list's fallback (1024 main, 512 the others).
int PredefinedBitrate(int streamKind, int index);

// The stream query's body.
QByteArray BuildStreamQueryBody();
// The stream set's body from the device's stream fields (texts as Latin-1).
QByteArray BuildStreamSetBody(const DeviceInfo& device);
// Reads a stream query reply into the device's stream fields; QuerySucceeded or
// QueryFailed (the fields stay as they were).
int ReadStreamReply(const QByteArray& replyText, DeviceInfo* device);

// A native stream record (kStreamRecordSize bytes) into the device's stream fields. A codec
// or resolution index the record's tables do not name leaves that text as it was.
void ReadStreamRecord(const QByteArray& record, DeviceInfo* device);
// The device's set values into a native stream record the device sent: frame rate, codec,
// bitrate mode and bitrate (or its index), and the resolution whose text matches (none
// matching keeps the device's own). False when the record is not a whole record.
bool WriteStreamRecord(const DeviceInfo& device, QByteArray* record);

// ---- OSD ----

// The channel name in the device's 8-bit encoding (the settings' channel name encoding,
// UTF-8 unless set otherwise); characters it cannot hold become "?".
QByteArray ChannelNameBytes(const QString& name);
// Those bytes back as text.
QString ChannelNameText(const QByteArray& bytes);

// The OSD query's body: the channels 1 to channelCount (none for a count below 1).
QByteArray BuildOsdQueryBody(int channelCount);
// The OSD set's body: the name, the name's and the date's positions (x, y, x, y) and the
// time the date overlay starts from.
QByteArray BuildOsdSetBody(const QString& name, const std::array<int, 4>& positions, const QDateTime& time);
// Reads an OSD query reply into texts (name, "x,y" of the name, "x,y" of the date);
// QuerySucceeded or QueryFailed (texts unchanged).
int ReadOsdReply(const QByteArray& replyText, std::array<QString, 3>* texts);

// A native OSD record (kOsdRecordSize bytes) into texts as above.
void ReadOsdRecord(const QByteArray& record, std::array<QString, 3>* texts);
// Positions (cut to 16 bits) and name bytes (cut at the field's 40 bytes, never inside a
// character of a UTF-8 name, zero-filled behind) into a native OSD record the device sent.
// False when the record is not a whole record.
bool WriteOsdRecord(const std::array<int, 4>& positions, const QByteArray& nameBytes, QByteArray* record);
