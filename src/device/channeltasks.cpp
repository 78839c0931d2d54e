// Stream and OSD tasks of the first channel, over the native protocol or the HTTP interface.

#include "device/channeltasks.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/transportrules.h"

#include "TQNet.h"

#include <json/writer.h>

#include <QMutexLocker>
#include <QTextCodec>

#include <cstring>

namespace {

// Text passes through Latin-1 before it becomes the UTF-8 that the JSON library expects, so
// characters outside Latin-1 do not survive. Plain values such as "1920*1080" come out unchanged.
std::string Latin1Text(const QString& text) { return QString::fromLatin1(text.toLatin1()).toStdString(); }

QString Pair(int x, int y) { return QStringLiteral("%1,%2").arg(x).arg(y); }

// A member read as text or number: missing (or null) gives the default, another type
// fails the reply.
bool OptText(const Json::Value& object, const char* key, QString* out)
{
    const Json::Value& v = jsonread::Member(object, key);
    std::string text;
    if (v.isNull())
        out->clear();
    else if (jsonread::ReadString(v, &text))
        *out = QString::fromStdString(text);
    else
        return false;
    return true;
}

bool OptNumber(const Json::Value& object, const char* key, int* out)
{
    const Json::Value& v = jsonread::Member(object, key);
    if (v.isNull()) {
        *out = 0;
        return true;
    }
    return jsonread::ReadInt(v, out);
}

// A position {"x", "y"} as "x,y"; missing members read as 0.
bool OptPosition(const Json::Value& overlay, QString* out)
{
    const Json::Value& pos = jsonread::Member(overlay, "pos");
    // A missing position is accepted and ends as "0,0", while a position of another type, such as
    // an array or a text, fails the whole reply.
    if (!pos.isNull() && !pos.isObject())
        return false;
    int x = 0, y = 0;
    if (!OptNumber(pos, "x", &x) || !OptNumber(pos, "y", &y))
        return false;
    *out = Pair(x, y);
    return true;
}

// The first channel of a reply that "result" declares a success; null when there is none.
bool FirstChannel(const QByteArray& replyText, Json::Value* channel)
{
    Json::Value reply;
    if (!ParseJsonString(replyText, &reply) || !jsonread::IsSuccess(reply))
        return false;
    const Json::Value& data = jsonread::Member(reply, "data");
    // At this level and the two below, a missing member is let through and only a wrong type
    // fails. A bare {"result":"success"} therefore returns true with a null channel, which
    // ReadStreamReply turns into empty texts, frame rate "0" and bitrate 0.
    if (!data.isNull() && !data.isObject())
        return false;
    const Json::Value& info = jsonread::Member(data, "channel_info");
    if (!info.isNull() && !info.isObject())
        return false;
    const Json::Value& ch = jsonread::Member(info, "CH1");
    if (!ch.isNull() && !ch.isObject())
        return false;
    *channel = ch;
    return true;
}

// The setting is looked up again on each call, and an encoding name Qt does not know falls back to
// UTF-8. ChannelNameBytes, ChannelNameText and the cut in WriteOsdRecord all use this codec, so
// they agree on the encoding as long as the setting stays the same.
QTextCodec* ChannelNameCodec()
{
    QTextCodec* codec = QTextCodec::codecForName(ZQAppSetting::GetInstance()->channelNameEncoding);
    return codec ? codec : QTextCodec::codecForName("UTF-8");
}

// The native query of a record list (every channel); false when it failed or delivered no
// record. The records are in *list.
bool QueryRecords(DeviceInfo* d, int command, int recordSize, void (*onRecord)(const void*, void*),
                  QList<QByteArray> DeviceInfo::*list)
{
    // Loaded once, so that the open check and the query below work on the same session value.
    const NativeSession session = d->nativeSession.load();
    if (!session.IsOpen())
        return false;
    {
        // Emptied before the query, so that the test at the end speaks of this query's records and
        // not of an earlier run's. The lock ends with this block and is not held across
        // QueryParam, so a callback may take recordMutex itself.
        QMutexLocker lock(&d->recordMutex);
        (d->*list).clear();
    }
    TQChannelSelector selector{};
    selector.size = int(sizeof selector);
    for (int& c : selector.channels)
        c = -1;
    TQParamQueryRequest query{};
    query.command = command;
    query.input = &selector;
    query.recordSize = recordSize;
    query.onRecord = onRecord;
    query.user = d;
    if (NativeLibrary::QueryParam(session, &query) == 0)
        return false;
    QMutexLocker lock(&d->recordMutex);
    // The list passed in has to be the one onRecord fills, or this is false even after a good
    // query. A query that succeeds without delivering a record counts as failed, which lets the
    // tasks call first() without testing for an empty list.
    return !(d->*list).isEmpty();
}

// Sends the records back as one contiguous block in list order. The request carries just a pointer
// and a count, so the records must keep the size they were delivered with; the pointer leads into
// the local buffer, which has to live until SetParam returns.
bool SetRecords(DeviceInfo* d, int command, const QList<QByteArray>& records)
{
    QByteArray all;
    for (const QByteArray& r : records)
        all += r;
    TQParamSetRequest set{};
    set.command = command;
    set.records = all.constData();
    set.recordCount = records.size();
    // The session is loaded anew here, so a set that follows a query fails cleanly into false if
    // the session is no longer open.
    const NativeSession session = d->nativeSession.load();
    return session.IsOpen() && NativeLibrary::SetParam(session, &set) != 0;
}

template <class List>
void ClearRecords(DeviceInfo* d, List DeviceInfo::*list)
{
    QMutexLocker lock(&d->recordMutex);
    (d->*list).clear();
}

} // namespace

bool PostToDevice(const DeviceInfo& d, const QByteArray& path, const QByteArray& body, QByteArray* reply)
{
    const DeviceHttpTarget target = d.HttpTarget();
    // A new client for each request, so no cookie or token of one device can reach another.
    HttpClient client;
    client.SetCookie(target.cookie);
    client.SetCsrfToken(target.token);
    client.SetHttps(target.https);
    client.SetHost(target.ip);
    // PostJson takes the address and the body as one piece with no separator between them, for
    // example a path ending in "/MainStream/Get" followed directly by {"version":"1.0","data":{}}.
    // A true result speaks of the HTTP exchange alone; whether the device accepted the request is
    // in the body, which callers check separately.
    const bool ok = client.PostJson(DeviceBaseUrl(target) + path + body);
    *reply = client.GetResponse();
    return ok;
}

bool ReplySucceeded(const QByteArray& replyText)
{
    Json::Value reply;
    return ParseJsonString(replyText, &reply) && jsonread::IsSuccess(reply);
}

QByteArray CompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation makes the writer leave out line breaks and blanks, giving for example
    // {"version":"1.0"}.
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, value));
}

// ---- Streams ----

int StreamCommand(int streamKind) { return streamKind == 0 ? 570 : streamKind == 1 ? 571 : 572; }

// Kind 1 with set true gives "/API/StreamConfig/SubStream/Set". The kinds are split as in
// StreamCommand, and the two have to stay in step.
QByteArray StreamPath(int streamKind, bool set)
{
    const char* stream = streamKind == 0 ? "MainStream" : streamKind == 1 ? "SubStream" : "MobileStream";
    return QByteArray("/API/StreamConfig/") + stream + (set ? "/Set" : "/Get");
}

int PredefinedBitrate(int streamKind, int index)
{
    // Entry 28 of the main list is out of order: it is what the devices send.
    static const int kMain[] = {32,   48,   64,   80,   96,   128,  160,  192,   224,   256,
                                320,  384,  448,  512,  640,  768,  896,  1024,  1280,  1536,
                                1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288, 3072, 16384};
    static const int kOther[] = {8,   16,  24,  32,  48,  64,  80,   96,   128,  160,  192,  224,
                                 256, 320, 384, 448, 512, 768, 1024, 1536, 2048, 3072, 4096, 5120};
    // The same index means different rates in the two lists: 20 is 1792 for the main stream and
    // 2048 for the others. The main list ends at index 29 and the other at 23, so index 24 of a
    // sub stream already gives the fallback 512.
    if (streamKind == 0)
        return index >= 0 && index < int(std::size(kMain)) ? kMain[index] : 1024;
    return index >= 0 && index < int(std::size(kOther)) ? kOther[index] : 512;
}

QByteArray BuildStreamQueryBody() { return QByteArrayLiteral("{\"version\":\"1.0\",\"data\":{}}"); }

// This body is made from resolutionText, frameRateText, codecText and customBitrate, whereas
// WriteStreamRecord uses sdkResolutionText, frameRate, codecIndex and bitrateIndex. Whoever starts
// a set has to fill the fields of the transport that will be used.
QByteArray BuildStreamSetBody(const DeviceInfo& d)
{
    Json::Value ch(Json::objectValue);
    ch["resolution"] = Latin1Text(d.resolutionText);
    bool ok = false;
    const int fps = QString::fromLatin1(d.frameRateText.toLatin1()).toInt(&ok, 10);
    // The text must be a whole decimal number: "25" sends 25, while an empty text or "25fps" sends
    // 0.
    ch["fps"] = ok ? fps : 0;
    // Both bitrates below are sent whatever the mode is. ReadStreamReply compares with the same
    // "UserDefined", so the spelling has to match there.
    ch["bitrate_mode"] = d.customBitrateMode ? "UserDefined" : "Predefined";
    ch["custom_bitrate"] = d.customBitrate;
    ch["bitrate"] = d.bitrate;
    ch["video_encode_type"] = Latin1Text(d.codecText);
    ch["chn_index"] = "CH1";
    Json::Value body(Json::objectValue);
    body["data"]["channel_info"]["CH1"] = ch;
    body["version"] = "1.0";
    return CompactJson(body);
}

int ReadStreamReply(const QByteArray& replyText, DeviceInfo* d)
{
    Json::Value ch;
    if (!FirstChannel(replyText, &ch))
        return Status::QueryFailed;
    // Everything is read into locals first, so a wrong type in the last member still leaves the
    // device's fields untouched.
    QString resolution, codec, mode;
    int fps = 0, custom = 0, bitrate = 0;
    if (!OptText(ch, "resolution", &resolution) || !OptNumber(ch, "fps", &fps)
        || !OptText(ch, "video_encode_type", &codec) || !OptNumber(ch, "custom_bitrate", &custom)
        || !OptNumber(ch, "bitrate", &bitrate) || !OptText(ch, "bitrate_mode", &mode))
        return Status::QueryFailed;
    d->resolutionText = resolution;
    d->frameRateText = QString::number(fps);
    d->codecText = codec;
    d->customBitrate = custom;
    d->bitrate = bitrate;
    // Any other mode text, a missing one included, counts as predefined.
    d->customBitrateMode = mode == QLatin1String("UserDefined") ? 1 : 0;
    return Status::QuerySucceeded;
}

namespace {
// The position is the codec number of the native record, so the order must not change: 3 reads as
// "H264+".
const char* const kCodecNames[] = {"H264", "H265", "MJPEG", "H264+", "H265+"};

// WriteStreamRecord finds a resolution by comparing this text, so a change of its format must also
// reach whatever fills sdkResolutionText. The index is not checked here; callers keep it inside
// the table.
QString ResolutionText(const TQStreamRecord& r, int index)
{
    return QStringLiteral("%1*%2").arg(r.resolutions[index].width).arg(r.resolutions[index].height);
}
} // namespace

void ReadStreamRecord(const QByteArray& record, DeviceInfo* d)
{
    // The copy below takes exactly one record's bytes, so a shorter or longer array is refused
    // before it.
    if (record.size() != int(sizeof(TQStreamRecord)))
        return;
    TQStreamRecord r;
    std::memcpy(&r, record.constData(), sizeof r);
    d->customBitrateMode = r.bitrateMode;
    d->bitrateIndex = r.bitrateIndex;
    // In custom mode the record carries the rate itself; otherwise its index is looked up in the
    // list of streamKind. Index 17 gives 1024 for the main stream and 768 for a sub stream, so
    // streamKind must still be the kind the record was queried with.
    d->bitrate = r.bitrateMode ? int(r.customBitrate) : PredefinedBitrate(d->streamKind, r.bitrateIndex);
    d->frameRateText = QString::number(r.frameRate);
    if (r.resolutionIndex < std::size(r.resolutions))
        d->resolutionText = ResolutionText(r, r.resolutionIndex);
    const std::uint8_t codec = *TQStreamRecordCodec(&r);
    if (codec < std::size(kCodecNames))
        d->codecText = QLatin1String(kCodecNames[codec]);
}

bool WriteStreamRecord(const DeviceInfo& d, QByteArray* record)
{
    if (record->size() != int(sizeof(TQStreamRecord)))
        return false;
    // Work starts from the device's own record, so fields not set below go back with the values
    // the device sent.
    TQStreamRecord r;
    std::memcpy(&r, record->constData(), sizeof r);
    r.frameRate = std::uint8_t(d.frameRate);
    *TQStreamRecordCodec(&r) = std::uint8_t(d.codecIndex);
    r.bitrateMode = std::uint8_t(d.customBitrateMode);
    // The index is valid for this record's own resolution table, so it is searched anew in each
    // record; the first matching entry wins.
    for (int i = 0; i < int(std::size(r.resolutions)); ++i) {
        if (ResolutionText(r, i) == d.sdkResolutionText) {
            r.resolutionIndex = std::uint8_t(i);
            break;
        }
    }
    // Just the value the mode uses is replaced, and the other keeps what the device sent. The
    // custom rate comes from bitrate, where ReadStreamRecord also puts it, and has 16 bits of
    // room, up to 65535.
    if (d.customBitrateMode)
        r.customBitrate = std::uint16_t(d.bitrate);
    else
        r.bitrateIndex = std::uint8_t(d.bitrateIndex);
    std::memcpy(record->data(), &r, sizeof r);
    return true;
}

void DeviceInfo::StreamQueryTask(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::QueryFailed;
    if (CurrentTasksUseHttp()) {
        QByteArray reply;
        if (PostToDevice(*d, StreamPath(d->streamKind, false), BuildStreamQueryBody(), &reply))
            status = ReadStreamReply(reply, d);
    } else if (QueryRecords(d, StreamCommand(d->streamKind), kStreamRecordSize, &DeviceInfo::OnStreamRecord,
                            &DeviceInfo::streamRecords)) {
        QByteArray first;
        {
            // The first record is copied under the lock and decoded outside it. The list is not
            // empty here, since QueryRecords returned true.
            QMutexLocker lock(&d->recordMutex);
            first = d->streamRecords.first();
        }
        ReadStreamRecord(first, d);
        status = Status::QuerySucceeded;
    }
    if (status == Status::QuerySucceeded)
        d->RecordShownStream();
    else
        d->ForgetOtherShownStream();
    // Success and failure both end in this sequence: the state is stored before Report, and the
    // connection is dropped last.
    d->SetState(status);
    ClearRecords(d, &DeviceInfo::streamRecords);
    d->Report(false);
    d->Disconnect();
}

void DeviceInfo::StreamSetTask(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::Failed;
    if (CurrentTasksUseHttp()) {
        QByteArray reply;
        if (PostToDevice(*d, StreamPath(d->streamKind, true), BuildStreamSetBody(*d), &reply) && ReplySucceeded(reply)) {
            status = Status::Succeeded;
            d->RecordShownStream(); // the values sent are the device's now
        }
    } else {
        const int command = StreamCommand(d->streamKind);
        // The native set reads, changes and writes back: the records of all channels are fetched,
        // the first is altered and the whole list is sent. A failed query therefore means that
        // nothing is written.
        if (QueryRecords(d, command, kStreamRecordSize, &DeviceInfo::OnStreamRecord, &DeviceInfo::streamRecords)) {
            QList<QByteArray> records;
            {
                QMutexLocker lock(&d->recordMutex);
                // A copy of the list, so the changes below do not touch streamRecords and need no
                // lock.
                records = d->streamRecords;
            }
            if (WriteStreamRecord(*d, &records.first()) && SetRecords(d, command, records)) {
                status = Status::Succeeded;
                // What the device holds now: its record as it was written.
                ReadStreamRecord(records.first(), d);
                d->RecordShownStream();
            }
        }
    }
    if (status != Status::Succeeded)
        d->ForgetOtherShownStream();
    d->SetState(status);
    ClearRecords(d, &DeviceInfo::streamRecords);
    d->Report(false);
    d->Disconnect();
}

// ---- OSD ----

namespace {
constexpr int kOsdCommand = 573;
// WriteOsdRecord copies up to this many bytes into the record's name field, so the value must not
// exceed that field's size.
constexpr int kOsdNameBytes = 40;
} // namespace

QByteArray ChannelNameBytes(const QString& name) { return ChannelNameCodec()->fromUnicode(name); }

QString ChannelNameText(const QByteArray& bytes) { return ChannelNameCodec()->toUnicode(bytes); }

QByteArray BuildOsdQueryBody(int channelCount)
{
    // A count of 2 gives {"channel":["CH1","CH2"],"version":"1.0"}; a count of 0 leaves "channel"
    // out altogether.
    Json::Value body(Json::objectValue);
    if (channelCount > 0) {
        Json::Value& channels = body["channel"];
        channels = Json::Value(Json::arrayValue);
        for (int i = 1; i <= channelCount; ++i)
            channels.append("CH" + std::to_string(i));
    }
    body["version"] = "1.0";
    return CompactJson(body);
}

QByteArray BuildOsdSetBody(const QString& name, const std::array<int, 4>& p, const QDateTime& t)
{
    auto pos = [](int x, int y) {
        Json::Value v(Json::objectValue);
        v["x"] = x;
        v["y"] = y;
        return v;
    };
    // Name, two positions and time are the caller's; the rest is fixed, so each set also switches
    // all three overlays on and places the alarm text at 0,0.
    Json::Value ch(Json::objectValue);
    ch["status"] = "Online";
    ch["name"]["show"] = true;
    ch["name"]["text"] = name.toStdString();
    ch["name"]["pos"] = pos(p[0], p[1]);
    ch["alarm"]["show"] = true;
    ch["alarm"]["text"] = "Alarm Pos";
    ch["alarm"]["pos"] = pos(0, 0);
    Json::Value& dt = ch["datetime"];
    dt["show"] = true;
    dt["date_format"] = "YYYY-MM-DD";
    dt["time_format"] = 24;
    // The parts are taken as t holds them, with no time zone conversion.
    dt["time"]["year"] = t.date().year();
    dt["time"]["month"] = t.date().month();
    dt["time"]["day"] = t.date().day();
    dt["time"]["hour"] = t.time().hour();
    dt["time"]["minute"] = t.time().minute();
    dt["time"]["second"] = t.time().second();
    dt["pos"] = pos(p[2], p[3]);
    Json::Value body(Json::objectValue);
    body["data"]["channel_max"] = 1;
    body["data"]["support_copy"] = true;
    // This copies ch, so whatever is set through ch or dt has to be set before this line.
    body["data"]["channel_info"]["CH1"] = ch;
    body["version"] = "1.0";
    return CompactJson(body);
}

int ReadOsdReply(const QByteArray& replyText, std::array<QString, 3>* texts)
{
    Json::Value ch;
    if (!FirstChannel(replyText, &ch))
        return Status::QueryFailed;
    const Json::Value& name = jsonread::Member(ch, "name");
    const Json::Value& date = jsonread::Member(ch, "datetime");
    // Missing overlays are accepted: a channel with just {"name":{"text":"Gate"}} reads as "Gate",
    // "0,0" and "0,0".
    if ((!name.isNull() && !name.isObject()) || (!date.isNull() && !date.isObject()))
        return Status::QueryFailed;
    std::array<QString, 3> out;
    if (!OptText(name, "text", &out[0]) || !OptPosition(name, &out[1]) || !OptPosition(date, &out[2]))
        return Status::QueryFailed;
    *texts = out;
    return Status::QuerySucceeded;
}

// The name ends at its first zero byte or at the end of the field, because a name that fills the
// field has no terminator. A record of the wrong size leaves the texts as they were.
void ReadOsdRecord(const QByteArray& record, std::array<QString, 3>* texts)
{
    if (record.size() != int(sizeof(TQOsdRecord)))
        return;
    TQOsdRecord r;
    std::memcpy(&r, record.constData(), sizeof r);
    (*texts)[1] = Pair(r.nameX, r.nameY);
    (*texts)[2] = Pair(r.dateX, r.dateY);
    (*texts)[0] = ChannelNameText(QByteArray(r.name, int(qstrnlen(r.name, sizeof r.name))));
}

bool WriteOsdRecord(const std::array<int, 4>& p, const QByteArray& nameBytes, QByteArray* record)
{
    if (record->size() != int(sizeof(TQOsdRecord)))
        return false;
    TQOsdRecord r;
    std::memcpy(&r, record->constData(), sizeof r);
    r.nameX = std::uint16_t(p[0]);
    r.nameY = std::uint16_t(p[1]);
    r.dateX = std::uint16_t(p[2]);
    r.dateY = std::uint16_t(p[3]);
    // When the name is too long, nameBytes[length] is the first byte left out. If that is a UTF-8
    // continuation byte (10xxxxxx), the cut lies inside a character and moves back to its lead
    // byte. Fourteen three-byte characters make 42 bytes: byte 40 is a continuation, byte 39 a
    // lead byte, so 39 bytes and 13 whole characters remain. The number 106 is the registered
    // identifier of UTF-8.
    int length = std::min(nameBytes.size(), kOsdNameBytes);
    // A UTF-8 name is not cut inside a character: the device would show a broken one.
    if (length < nameBytes.size() && ChannelNameCodec()->mibEnum() == 106) {
        while (length > 0 && (std::uint8_t(nameBytes[length]) & 0xC0) == 0x80)
            --length;
    }
    // Cleared first, or the end of a longer old name would remain behind a shorter new one.
    std::memset(r.name, 0, sizeof r.name);
    std::memcpy(r.name, nameBytes.constData(), std::size_t(length));
    std::memcpy(record->data(), &r, sizeof r);
    return true;
}

namespace {

// The first `count` OSD texts the row shows, written on the device's thread, where the table
// reads them; before the run hears the outcome.
void ShowOsdTexts(DeviceInfo* d, const std::array<QString, 3>& texts, int count)
{
    // The texts and the count are captured by value, because the call may run after the task's
    // locals are gone. The count must not exceed 3, the size of the array.
    QueueCall(d, [d, texts, count] {
        for (int i = 0; i < count; ++i)
            d->osdTexts[std::size_t(i)] = texts[std::size_t(i)];
    });
}

} // namespace

void DeviceInfo::OsdQueryTask(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::QueryFailed;
    std::array<QString, 3> texts;
    bool read = false;
    if (CurrentTasksUseHttp()) {
        QByteArray reply;
        if (PostToDevice(*d, "/API/ChannelConfig/OSD/Get", BuildOsdQueryBody(d->GetChannelCount()), &reply))
            status = ReadOsdReply(reply, &texts);
        read = status == Status::QuerySucceeded;
    } else if (QueryRecords(d, kOsdCommand, kOsdRecordSize, &DeviceInfo::OnOsdRecord, &DeviceInfo::osdRecords)) {
        QByteArray first;
        {
            QMutexLocker lock(&d->recordMutex);
            first = d->osdRecords.first();
        }
        // With a record of another size the texts stay empty, and this flag keeps them from
        // replacing what the row shows.
        read = first.size() == int(sizeof(TQOsdRecord));
        ReadOsdRecord(first, &texts);
        status = Status::QuerySucceeded;
    }
    if (read)
        ShowOsdTexts(d, texts, 3);
    d->SetState(status);
    ClearRecords(d, &DeviceInfo::osdRecords);
    d->Report(false);
    d->Disconnect();
}

void DeviceInfo::OsdSetTask(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::Failed;
    // The row shows the name this run sets, and the positions once the device took them.
    std::array<QString, 3> texts{d->osdChannelName, QString(), QString()};
    int shown = 1;
    // Encoded once for both transports. Over HTTP an empty result is not posted, and the status
    // stays Failed.
    const QByteArray nameBytes = ChannelNameBytes(d->osdChannelName);
    if (CurrentTasksUseHttp()) {
        QByteArray reply;
        // JSON carries Unicode text: the name goes as the device's encoding holds it.
        if (!nameBytes.isEmpty()
            && PostToDevice(*d, "/API/ChannelConfig/OSD/Set", BuildOsdSetBody(ChannelNameText(nameBytes), d->osdValues, d->dateTime),
                    &reply)
            && ReplySucceeded(reply)) {
            texts[1] = Pair(d->osdValues[0], d->osdValues[1]);
            texts[2] = Pair(d->osdValues[2], d->osdValues[3]);
            shown = 3;
            status = Status::Succeeded;
        }
    } else if (QueryRecords(d, kOsdCommand, kOsdRecordSize, &DeviceInfo::OnOsdRecord, &DeviceInfo::osdRecords)) {
        QList<QByteArray> records;
        {
            QMutexLocker lock(&d->recordMutex);
            records = d->osdRecords;
        }
        // As in StreamSetTask, the first record is changed in the copied list and all records go
        // back together; if the first is not a whole record, nothing is sent.
        if (WriteOsdRecord(d->osdValues, nameBytes, &records.first()) && SetRecords(d, kOsdCommand, records))
            status = Status::Succeeded;
    }
    // Runs after a failure too, so the row then shows the name that was asked for while its
    // positions stay as they were.
    ShowOsdTexts(d, texts, shown);
    d->SetState(status);
    ClearRecords(d, &DeviceInfo::osdRecords);
    d->Report(false);
    d->Disconnect();
}
