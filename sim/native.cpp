// What a simulated device answers on its native-protocol port, and to sealed UDP commands.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "TQNet.h"
#include "cryptoutil.h"
#include "accounts.h"
#include "internal.h"
#include "jsonread.h"
#include "nativeproto.h"
#include "netpolicy.h"
#include "pack.h"
#include "settings.h"

namespace devsim {

namespace {

// StreamRecord fills the record's table without a bounds check of its own, so this number must not
// exceed the length of the record's resolutions array.
constexpr int kResolutionSlots = 8; // the stream record's resolution table

// Copies the block's raw memory, padding and reserved bytes included. That is why the builders
// below zero a block before they fill it: whatever is left in it goes out on the wire.
template <class T>
std::string Bytes(const T& block)
{
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

// Only a minimum size is checked: longer data passes, and callers that need an exact size compare
// it themselves. On false the block is left as it was, so its contents must not be used.
template <class T>
bool Read(const std::string& data, size_t offset, T* block)
{
    if (data.size() < offset + sizeof *block)
        return false;
    // Copied rather than cast, because the bytes inside a string need not be aligned for T.
    std::memcpy(block, data.data() + offset, sizeof *block);
    return true;
}

// Longer text is cut so that the field still ends in a NUL: a 16-byte field takes at most 15
// characters. The width must be at least 1, since width - 1 would otherwise wrap around.
void Put(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Stops at the first NUL or at the field's end, so a field filled to its last byte is read whole
// and never beyond.
std::string Field(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // Each Latin-1 byte from 0x80 up becomes two UTF-8 bytes. For 0xE9 the top two bits
            // give 0xC3 and the low six give 0xA9. This is the way back from the Utf8ToLatin1 call
            // in UserRecord.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The pointer points into setup.users, so it holds only until that vector is changed or replaced.
// An unknown name gives null.
User* FindUser(DeviceSetup& setup, const std::string& name)
{
    for (auto& u : setup.users)
        if (u.name == name)
            return &u;
    return nullptr;
}

// The meaning of the code depends on the operation: login answers 101 for success, while most
// commands answer 1 for done and 0 for refused.
Json::Value Result(int code)
{
    Json::Value v(Json::objectValue);
    v["result"] = code;
    return v;
}

// ---- blocks ---------------------------------------------------------------------------------

TQDevInfoBlock InfoBlock(const DeviceSetup& s)
{
    TQDevInfoBlock b;
    std::memset(&b, 0, sizeof b);
    b.deviceKind = uint8_t(s.nativeKind & 0x0F);
    Put(b.deviceName, sizeof b.deviceName, s.name);
    Put(b.deviceType, sizeof b.deviceType, s.model);
    Put(b.software, sizeof b.software, s.software);
    Put(b.serialNumber, sizeof b.serialNumber, s.serial);
    b.userRecordForm = s.longUserRecords ? 0x08 : 0x00;
    b.resetType = s.resetType;
    b.featureWord = s.featureWord;
    // Capability n is bit n % 32 of word n / 32, so number 37 sets bit 5 of word 1. Numbers
    // outside 0 to 255 are skipped, as they would land outside the words meant for them.
    for (int n : s.capabilities)
        if (n >= 0 && n < 256)
            b.capabilities[n / 32] |= 1u << (n % 32);
    return b;
}

// Callers that put the result into an unsigned record field clamp the -1 of a missing value to 0,
// so a value that is not in the list is reported as the first entry.
template <class List, class T>
int IndexOf(const List& list, const T& value)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == value)
            return int(i);
    return -1;
}

// The stream's resolution table: the first eight of its capability list.
std::vector<std::string> ResolutionTable(const StreamCaps& caps)
{
    // A shorter list gives a shorter table, not empty slots. Query and set both build their table
    // here, so an index sent to a client means the same resolution when it comes back.
    return std::vector<std::string>(caps.resolutions.begin(),
                                    caps.resolutions.begin() + std::min<size_t>(caps.resolutions.size(), kResolutionSlots));
}

// Turns the stored texts into indexes into the tables that StreamAfterRecord reads back. Both must
// use the same lists in the same order, or a client that writes back what it has read would change
// the stream.
TQStreamRecord StreamRecord(const StreamConfig& c, const StreamCaps& caps, int stream)
{
    TQStreamRecord r;
    std::memset(&r, 0, sizeof r);
    const auto table = ResolutionTable(caps);
    for (size_t i = 0; i < table.size(); ++i) {
        // Starting from zero matters: a text that does not parse leaves its slot at 0 by 0.
        // "1920*1080" gives width 1920 and height 1080.
        unsigned w = 0, h = 0;
        std::sscanf(table[i].c_str(), "%u*%u", &w, &h);
        r.resolutions[i].width = uint16_t(w);
        r.resolutions[i].height = uint16_t(h);
    }
    r.resolutionIndex = uint8_t(std::max(0, IndexOf(table, c.resolution)));
    // Clamped before narrowing, because a plain cast would wrap: 256 would become 0.
    r.frameRate = uint8_t(std::clamp(c.fps, 0, 255));
    r.bitrateMode = c.bitrateMode == "UserDefined" ? 1 : 0;
    r.customBitrate = uint16_t(c.customBitrate);
    r.bitrateIndex = uint8_t(std::max(0, IndexOf(PredefinedBitrates(stream), c.bitrate)));
    *TQStreamRecordCodec(&r) = uint8_t(std::max(0, IndexOf(CodecNames(), c.codec)));
    return r;
}

// The stream as the record would leave it; nothing when the record names a resolution, codec,
// frame rate or bitrate the stream cannot take.
std::optional<StreamConfig> StreamAfterRecord(const StreamConfig& now, const StreamCaps& caps, int stream,
                                              const TQStreamRecord& in)
{
    TQStreamRecord r = in;
    const uint8_t codec = *TQStreamRecordCodec(&r);
    const auto table = ResolutionTable(caps);
    const auto& bitrates = PredefinedBitrates(stream);
    // The indexes come from the client, so they are checked before the lookups below use them. The
    // bitrate index counts only in predefined mode; with a custom bitrate it may hold anything.
    if (r.resolutionIndex >= table.size() || codec >= CodecNames().size() ||
        (!r.bitrateMode && r.bitrateIndex >= bitrates.size()))
        return std::nullopt;
    // Starting from the present stream keeps what the record does not carry, and also the bitrate
    // setting of the mode that is not chosen.
    StreamConfig c = now;
    c.resolution = table[r.resolutionIndex];
    c.fps = r.frameRate;
    c.codec = CodecNames()[codec];
    c.bitrateMode = r.bitrateMode ? "UserDefined" : "Predefined";
    if (r.bitrateMode)
        c.customBitrate = r.customBitrate;
    else
        c.bitrate = bitrates[r.bitrateIndex];
    // Valid indexes are not enough: the combination as a whole, with frame rate and custom
    // bitrate, must also fit the stream's capabilities.
    if (!StreamFits(caps, stream, c))
        return std::nullopt;
    return c;
}

TQOsdRecord OsdRecord(const OsdConfig& o)
{
    TQOsdRecord r;
    std::memset(&r, 0, sizeof r);
    r.nameX = uint16_t(o.nameX);
    r.nameY = uint16_t(o.nameY);
    r.dateX = uint16_t(o.dateX);
    r.dateY = uint16_t(o.dateY);
    Put(r.name, sizeof r.name, o.name);
    return r;
}

// Either form travels in a record of sizeof(TQUserRecord), which lets Set find record i by
// multiplication. Names leave in Latin-1, and Set turns them back into UTF-8.
TQUserRecord UserRecord(const User& u, bool longForm)
{
    TQUserRecord r;
    std::memset(&r, 0, sizeof r);
    // Passwords never leave the device: their fields stay empty in a query.
    if (longForm)
        Put(r.longForm.userName, sizeof r.longForm.userName, Utf8ToLatin1(u.name));
    else
        Put(r.shortForm.userName, sizeof r.shortForm.userName, Utf8ToLatin1(u.name));
    return r;
}

TQTimeConfigBlock TimeBlock(const DeviceSetup& s)
{
    TQTimeConfigBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    // The device's clock is the host's time plus an offset, so it keeps running after it has been
    // set. With an offset of 3600 the block shows a time one hour ahead of the host.
    const std::time_t now = std::time(nullptr) + s.clock.offsetSeconds;
    std::tm tm{};
    // The fields are in UTC; the zone travels separately as an index and does not shift them.
    // ApplyTimeBlock reads them as UTC too.
    gmtime_r(&now, &tm);
    // The block counts years from 2000 and tm_year from 1900: for 2025 tm_year is 125, and 25 is
    // stored.
    b.year = uint16_t(tm.tm_year + 1900 - 2000);
    b.month = uint8_t(tm.tm_mon + 1);
    b.day = uint8_t(tm.tm_mday);
    b.hour = uint8_t(tm.tm_hour);
    b.minute = uint8_t(tm.tm_min);
    b.second = uint8_t(tm.tm_sec);
    b.ntpEnabled = s.clock.ntp ? 1 : 0;
    b.timeZoneIndex = uint8_t(s.clock.timeZoneIndex);
    return b;
}

// Applies the block whole or not at all.
bool ApplyTimeBlock(DeviceSetup& setup, const TQTimeConfigBlock& b)
{
    // The size the block states for itself must match the structure, which also catches a block
    // that was left zeroed.
    if (b.size != int32_t(sizeof b))
        return false;
    // All changes go into this copy, and only its clock is stored at the end. A bad zone therefore
    // also discards a time that was already accepted.
    DeviceSetup s = setup;
    // The date and time fields count only with this flag value, and the zone only with zoneApply
    // 1. The NTP switch has no such flag: every accepted block sets it, even one that changes
    // nothing else.
    if (b.timeFlags == 256) {
        if (!ValidDate(s.clockCaps, b.year + 2000, b.month, b.day) || !ValidTime(b.hour, b.minute, b.second))
            return false;
        std::tm tm{};
        tm.tm_year = b.year + 2000 - 1900;
        tm.tm_mon = b.month - 1;
        tm.tm_mday = b.day;
        tm.tm_hour = b.hour;
        tm.tm_min = b.minute;
        tm.tm_sec = b.second;
        // Only the distance to the host's time is kept. Setting a time 600 seconds ahead stores
        // 600, and TimeBlock adds it again at each query.
        s.clock.offsetSeconds = int64_t(timegm(&tm)) - int64_t(std::time(nullptr));
    }
    if (b.zoneApply == 1) {
        if (b.timeZoneIndex >= kNativeZoneCount)
            return false;
        s.clock.timeZoneIndex = b.timeZoneIndex;
        // The text is derived from the index here so that the two descriptions of the zone stay in
        // step.
        s.clock.timeZone = ZoneText(NativeZoneMinutes(b.timeZoneIndex));
    }
    s.clock.ntp = b.ntpEnabled != 0;
    setup.clock = s.clock;
    return true;
}

// ---- parameter commands -----------------------------------------------------------------------

NativeOutcome Query(DeviceState& s, int command)
{
    NativeOutcome out;
    out.head = Result(1);
    if (command == 505) {
        TQUserListHead head;
        std::memset(&head, 0, sizeof head);
        // Three text fields: a label, the count and the record form. Two accounts in the long form
        // give "users", "2" and "long".
        Put(head.fields[0], 16, "users");
        Put(head.fields[1], 16, std::to_string(s.setup.users.size()));
        Put(head.fields[2], 16, s.setup.longUserRecords ? "long" : "short");
        out.tail = Bytes(head);
        for (const auto& u : s.setup.users)
            out.tail += Bytes(UserRecord(u, s.setup.longUserRecords));
        out.head["headerSize"] = int(sizeof head);
        out.head["recordSize"] = int(sizeof(TQUserRecord));
        out.head["count"] = int(s.setup.users.size());
    } else if (command >= 570 && command <= 572) {
        // Commands 570, 571 and 572 stand for streams 0, 1 and 2; Set uses the same mapping.
        const int stream = command - 570;
        out.tail = Bytes(StreamRecord(s.setup.streams[stream], s.setup.streamCaps[stream], stream));
        out.head["headerSize"] = 0;
        out.head["recordSize"] = int(sizeof(TQStreamRecord));
        out.head["count"] = 1;
    } else if (command == 573) {
        out.tail = Bytes(OsdRecord(s.setup.osd));
        out.head["headerSize"] = 0;
        out.head["recordSize"] = int(sizeof(TQOsdRecord));
        out.head["count"] = 1;
    } else {
        out.head = Result(0);
    }
    return out;
}

// Returns 1 when the change was taken and 0 when it was refused. Each branch checks its input
// before it stores anything, so a refusal leaves the setup as it was. keepToken is the caller's
// own session, which EndOtherSessions is told to spare.
int Set(DeviceState& s, int command, int count, const std::string& data, const std::string& keepToken)
{
    DeviceSetup& setup = s.setup;
    if (command == 505) {
        // The exact size is demanded here, so the Read in the loop below cannot run short and its
        // result needs no test.
        if (count < 1 || data.size() != size_t(count) * sizeof(TQUserRecord))
            return 0;
        std::vector<User> users = setup.users;
        std::vector<std::string> changed;
        // Records match accounts by position. Those beyond the existing accounts are ignored, so
        // this command cannot add one.
        for (int i = 0; i < count && i < int(users.size()); ++i) {
            TQUserRecord r;
            Read(data, size_t(i) * sizeof r, &r);
            // Skipping unmarked records lets a client send the whole list back although the
            // queried records carry no passwords.
            if (!r.longForm.changed)
                continue;
            // A changed record names its account anew: whatever its user-name field holds
            // becomes the account's name.
            const std::string password = setup.longUserRecords ? Field(r.longForm.password, sizeof r.longForm.password)
                                                               : Field(r.shortForm.password, sizeof r.shortForm.password);
            const std::string name = setup.longUserRecords ? Field(r.longForm.userName, sizeof r.longForm.userName)
                                                           : Field(r.shortForm.userName, sizeof r.shortForm.userName);
            if (!name.empty())
                users[size_t(i)].name = Latin1ToUtf8(name);
            // The name is replaced first, so the password is checked against the new name. One bad
            // record returns before setup.users is assigned, and the records accepted before it
            // are dropped with it.
            if (password.empty() || CheckPassword(setup, users[size_t(i)].name, Latin1ToUtf8(password)) != PasswordCheck::Ok)
                return 0;
            users[size_t(i)].password = Latin1ToUtf8(password);
            changed.push_back(users[size_t(i)].name);
        }
        setup.users = users;
        // Sessions end only after the whole list has been stored, so a later record that is
        // refused cannot log anybody out.
        for (const auto& name : changed)
            EndOtherSessions(s, name, std::string(), keepToken);
        return 1;
    }
    if (command == 521) {
        TQResetBlock b;
        if (!Read(data, 0, &b) || b.size != int32_t(sizeof b) ||
            std::all_of(b.flags, b.flags + 9, [](uint8_t f) { return f == 0; }))
            return 0; // a reset of nothing
        // All nine flags are remembered, but only flags 0 and 5 change the setup here.
        setup.lastResetFlags.assign(b.flags, b.flags + 9);
        if (b.flags[0]) { // display group: channel name overlay and streams
            setup.osd = OsdConfig();
            for (auto& st : setup.streams)
                st = StreamConfig();
        }
        if (b.flags[5])
            setup.clock = ClockConfig();
        return 1;
    }
    if (command == 524) {
        TQTimeConfigBlock b;
        return Read(data, 0, &b) && ApplyTimeBlock(setup, b) ? 1 : 0;
    }
    if (command >= 570 && command <= 572) {
        const int stream = command - 570;
        TQStreamRecord r;
        if (count < 1 || !Read(data, 0, &r))
            return 0;
        // The present stream goes in as the base and either a complete new one comes back or
        // nothing, so the stream is never left half changed.
        auto next = StreamAfterRecord(setup.streams[stream], setup.streamCaps[stream], stream, r);
        if (!next)
            return 0;
        setup.streams[stream] = *next;
        return 1;
    }
    if (command == 573) {
        TQOsdRecord r;
        if (count < 1 || !Read(data, 0, &r))
            return 0;
        // The copy is checked by OsdFits before it replaces the stored overlay; settings the
        // record does not carry keep their values.
        OsdConfig o = setup.osd;
        o.nameX = r.nameX;
        o.nameY = r.nameY;
        o.dateX = r.dateX;
        o.dateY = r.dateY;
        o.name = Field(r.name, sizeof r.name);
        if (!OsdFits(setup.osdCaps, o))
            return 0;
        setup.osd = o;
        return 1;
    }
    return 0;
}

// A text field holds its NUL: a record whose text runs to the end of its field is refused.
bool Terminated(const char* field, size_t width) { return std::memchr(field, 0, width) != nullptr; }

bool AllZero(const char* bytes, size_t n)
{
    return std::all_of(bytes, bytes + n, [](char c) { return c == 0; });
}

// Together the bits make 0xF9. A mask with 0x02 or 0x04 is refused whole, even when its other bits
// are known.
constexpr uint32_t kIdentityFields = 0x01 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80;

// Takes command 216 only, with parameter 700 for the identity texts and 582 for the key and board
// ids. It returns 1 or 0 like Set, and here too nothing is stored before all checks have passed.
int SetEx(DeviceState& s, int command, int parameter, const std::string& data)
{
    DeviceSetup& setup = s.setup;
    if (command != 216)
        return 0;
    if (parameter == 700) {
        TQIdentityBlock b;
        // The whole record, a mask of known fields that names at least one, its reserved
        // bytes zero, and every text it writes terminated.
        if (data.size() != sizeof b || !Read(data, 0, &b) || b.size != int32_t(sizeof b))
            return 0;
        if (b.mask == 0 || (b.mask & ~kIdentityFields) != 0)
            return 0;
        if (!AllZero(reinterpret_cast<const char*>(b.reserved8), sizeof b.reserved8) ||
            !AllZero(reinterpret_cast<const char*>(b.reserved240), sizeof b.reserved240))
            return 0;
        // Ties each mask bit to its field, its width and the setting it writes, so that the check
        // and the write below cannot disagree. The pointers refer to the local block and to the
        // live setup.
        const struct {
            uint32_t bit;
            const char* field;
            size_t width;
            std::string* target;
        } texts[] = {
            {0x01, b.mainBoardName, sizeof b.mainBoardName, &setup.mainBoard},
            {0x08, b.productType, sizeof b.productType, &setup.productType},
            {0x10, b.deviceType, sizeof b.deviceType, &setup.model},
            {0x20, b.deviceName, sizeof b.deviceName, &setup.name},
            {0x40, b.customType, sizeof b.customType, &setup.customType},
        };
        // All texts are checked in a first pass and written in a second. With mask 0x30, a bad
        // device name must not leave the new device type already stored.
        for (const auto& t : texts) {
            if ((b.mask & t.bit) && (!Terminated(t.field, t.width) || t.field[0] == 0))
                return 0; // an empty or unterminated text
        }
        for (const auto& t : texts) {
            if (b.mask & t.bit)
                *t.target = Field(t.field, t.width);
        }
        if (b.mask & 0x80) {
            int64_t code = 0;
            // Copied by byte offset, so the place of the number in the record need not suit the
            // alignment of a 64-bit integer.
            std::memcpy(&code, reinterpret_cast<const char*>(&b) + offsetof(TQIdentityBlock, functionCode), 8);
            setup.functionCode = code;
        }
        return 1;
    }
    if (parameter == 582) {
        // 32-bit size 32, the key id as a number, the board id in 16 bytes, 0xff at byte 24,
        // zeros after it.
        if (data.size() != 32)
            return 0;
        // The layout adds up to the 32 bytes required above: 4 for the size, 4 for the key id, 16
        // for the board id, the marker byte at 24 and 7 zeros.
        int32_t size = 0;
        uint32_t key = 0;
        std::memcpy(&size, data.data(), 4);
        std::memcpy(&key, data.data() + 4, 4);
        if (size != 32 || uint8_t(data[24]) != 0xff || !AllZero(data.data() + 25, 7))
            return 0;
        setup.keyId = key;
        // The board id may fill all 16 bytes without a NUL; Field then stops at the width.
        setup.boardId = Field(data.data() + 8, 16);
        return 1;
    }
    return 0;
}

} // namespace

// Turns every exception from decoding into an empty result, which makes the session close the
// connection. Otherwise the exception would leave the asynchronous read handler and reach whoever
// runs the event loop.
std::optional<tqsdk::native::Message> ReadFrame(tqsdk::native::Channel& channel, const char* header,
                                                const std::string& body)
{
    try {
        return channel.Decode(header, body);
    } catch (...) {
        return std::nullopt;
    }
}

// Decides the answer to one request without touching the socket: the session carries out the
// action, the delay, the start of an upgrade and the effects in fx. login, savepwd, upgrade and
// keepalive are handled before the login check, and everything after it needs a live session. fx
// must not be null.
NativeOutcome HandleNative(DeviceState& s, NativeConn& c, const Json::Value& head, const std::string& tail, Effects* fx)
{
    NativeOutcome out;
    const std::string op = json::StringOr(head, "op");
    const std::string path = "native/" + op;
    // Faults are looked up under "native/" plus the operation. Timeout and Close return before the
    // request has any effect, while with Slow it is still carried out.
    if (auto f = TakeFault(s, path, {Fault::Timeout, Fault::Close, Fault::Slow})) {
        if (f->kind == Fault::Timeout) {
            out.action = NativeOutcome::Action::Hold;
            return out;
        }
        if (f->kind == Fault::Close) {
            out.action = NativeOutcome::Action::Close;
            return out;
        }
        out.delayMs = f->value;
    }
    auto text = [&](const char* key) { return json::StringOr(head, key); };
    auto number = [&](const char* key) { return json::IntOr(head, key, 0); };
    DeviceSetup& setup = s.setup;

    if (op == "login") {
        const std::string user = text("user");
        bool ok = false;
        const std::string proof = tqsdk::Base64Decode(text("proof"), &ok);
        const int kind = number("kind");
        // A zero on either side means that no kind was stated, and the comparison is skipped.
        if (kind != 0 && setup.searchKind != 0 && kind != setup.searchKind) {
            out.head = Result(107); // this device does not speak that protocol kind
            return out;
        }
        // Tested before the credentials, so a full device answers 106 even to a correct proof and
        // counts no failure.
        if (int(s.nativeSessions.size()) >= setup.maxSessions) {
            out.head = Result(106);
            return out;
        }
        auto locked = s.lockedUntil.find(user);
        // The lock belongs to the user name, not to the connection. While it lasts a correct proof
        // is refused too, and attempts do not add to the failure count.
        if (locked != s.lockedUntil.end() && Clock::now() < locked->second) {
            out.head = Result(112);
            return out;
        }
        User* u = FindUser(setup, user);
        const bool refused = TakeFault(s, path, {Fault::RefuseLogin}).has_value();
        // The password itself does not arrive: the expected proof is computed from the stored
        // password, this connection's nonce and the user name. With anyPassword the comparison is
        // dropped, but the account must still exist and the proof must still decode.
        if (refused || !u || !ok ||
            (!setup.anyPassword && !tqsdk::ConstantTimeEqual(tqsdk::native::LoginProof(u->password, c.nonce, user), proof))) {
            const int n = ++s.failures[user];
            // With a limit of 3, the third failure sets the lock and answers 112 instead of 104.
            // The count then restarts at 0, so three more failures are needed after the lock runs
            // out. A limit of 0 turns locking off.
            if (setup.rules.lockAfterFailures > 0 && n >= setup.rules.lockAfterFailures) {
                s.lockedUntil[user] = Clock::now() + std::chrono::seconds(setup.rules.lockSeconds);
                s.failures[user] = 0;
                out.head = Result(112);
                return out;
            }
            out.head = Result(104);
            return out;
        }
        // Reached only with accepted credentials. Until savepwd has activated the device, they
        // yield 125 and no session.
        if (!setup.activated) {
            out.head = Result(125);
            return out;
        }
        s.failures[user] = 0;
        c.loggedIn = true;
        c.user = user;
        c.token = tqsdk::Base64Encode(tqsdk::RandomBytes(18));
        // The token is stored twice: in the connection, and in the device's table, which is what
        // the session limit counts and what Close clears.
        s.nativeSessions[c.token] = user;
        out.head = Result(101);
        out.head["token"] = c.token;
        return out;
    }
    // Sets the first password of a device that is not yet activated, so it has to work without a
    // login. It opens no session; the client must log in afterwards.
    if (op == "savepwd") {
        const std::string password = text("password");
        if (setup.activated)
            out.head = Result(109); // the device has its password already
        else if (password.empty() ||
                 CheckPassword(setup, setup.users.empty() ? "" : setup.users.front().name, password) != PasswordCheck::Ok)
            out.head = Result(2);   // not taken: the first login is still pending
        else {
            // Without accounts one named "admin" is created; otherwise the first account gets the
            // password.
            if (setup.users.empty())
                setup.users.push_back({"admin", password});
            else
                setup.users.front().password = password;
            setup.activated = true;
            out.head = Result(125);
        }
        return out;
    }
    if (op == "upgrade") {
        int64_t size = 0;
        // The token comes from the request and is looked up in the device's table, so the upgrade
        // may run on a connection other than the one that logged in. The size must be positive,
        // because the session divides by it to work out the progress.
        if (!s.nativeSessions.count(text("token")) || !json::ReadInt64(json::Member(head, "size"), &size) || size <= 0 ||
            TakeFault(s, path, {Fault::RefuseStart})) {
            out.head = Result(0);
            return out;
        }
        out.head = Result(1);
        out.startUpgrade = true;
        out.upgradeSize = size;
        return out;
    }
    if (op == "keepalive") {
        out.head = Result(c.loggedIn ? 1 : 0);
        return out;
    }
    // Both tests are needed: the connection's flag stays set when its token is removed from the
    // table, and from then on its requests must fail.
    if (!c.loggedIn || !s.nativeSessions.count(c.token)) {
        out.head = Result(0);
        out.head["error"] = "not_logged_in";
        return out;
    }
    const int command = number("command");
    // The operation is tested first, so a planned refusal is looked up only for these five
    // operations and not for ptz or export, for example.
    const bool refuse = (op == "devinfo" || op == "query" || op == "queryex" || op == "set" || op == "setex") &&
                        TakeFault(s, path, {Fault::RefuseCommand}).has_value();
    if (op == "devinfo") {
        out.head = Result(refuse ? 0 : 1);
        if (!refuse)
            out.tail = Bytes(InfoBlock(setup));
    } else if (op == "query") {
        out = refuse ? NativeOutcome() : Query(s, command);
        if (refuse)
            out.head = Result(0);
    } else if (op == "queryex") {
        if (refuse) {
            out.head = Result(command == 502 || command == 524 ? 2 : 0);
        } else if (command == 502) {
            TQMatchQueryBlock b;
            std::memset(&b, 0, sizeof b);
            b.size = sizeof b;
            Put(b.matchText, sizeof b.matchText, setup.matchText);
            out.head = Result(1);
            out.tail = Bytes(b);
        } else if (command == 524) {
            out.head = Result(1);
            out.tail = Bytes(TimeBlock(setup));
        } else {
            out.head = Result(0);
        }
    } else if (op == "set") {
        // A planned refusal skips Set altogether and answers 2 for command 524 and 0 for the
        // others.
        const int r = refuse ? (command == 524 ? 2 : 0) : Set(s, command, number("count"), tail, c.token);
        out.head = Result(r);
    } else if (op == "setex") {
        out.head = Result(refuse ? 0 : SetEx(s, command, number("parameter"), tail));
    } else if (op == "ptz") {
        if (command == 100)
            ++setup.ptzResets;
        out.head = Result(command == 100 ? 1 : 0);
    } else if (op == "remotetest") {
        // The reboot is only requested here. The session starts it once the reply has been
        // written, or the client would lose its answer.
        out.head = Result(command == 303 ? 1 : 0);
        if (command == 303)
            fx->reboot = true;
    } else if (op == "export" && setup.config.size() > sizeof(TQConfigImportBlock::data)) {
        // More than the device's configuration buffer holds: refused, never cut short (a part
        // of a configuration would import as a broken one).
        out.head = Result(0);
        out.head["error"] = "config_too_large";
    } else if (op == "export") {
        const size_t n = setup.config.size();
        std::string block(TQ_EXPORT_HEADER_SIZE, '\0');
        // The total counts the header and the length does not: for 1000 bytes of configuration
        // they are the header size plus 1000, and 1000.
        const int32_t total = int32_t(TQ_EXPORT_HEADER_SIZE + n), length = int32_t(n);
        std::memcpy(&block[0], &total, 4);
        std::memcpy(&block[4], &length, 4);
        std::memcpy(&block[8], "config", 6);
        block += setup.config;
        out.head = Result(1);
        out.tail = block;
    } else if (op == "import") {
        // A tail too short for both numbers leaves them at zero, which fails the size test below.
        int32_t size = 0, length = 0;
        if (tail.size() >= 8) {
            std::memcpy(&size, tail.data(), 4);
            std::memcpy(&length, tail.data() + 4, 4);
        }
        // The stated size must be that of the full block, but the tail need only reach the end of
        // the text, which starts at byte 40: a length of 100 needs at least 140 bytes.
        if (size != int32_t(sizeof(TQConfigImportBlock)) || length <= 0 ||
            size_t(length) > sizeof(TQConfigImportBlock::data) || tail.size() < size_t(40 + length)) {
            out.head = Result(0);
        } else {
            setup.config = tail.substr(40, size_t(length));
            out.head = Result(1);
        }
    } else {
        out.head = Result(0);
        out.head["error"] = "unknown_op";
    }
    return out;
}

// Collects the notices in the order the client is to receive them; the session sends them. Only
// the path that passes every check sets end.reboot, so a refused or unwritten pack leaves the
// device running.
UpgradeEnd FinishNativeUpgrade(DeviceState& s, const std::optional<PackHeader>& pack, int64_t size)
{
    UpgradeEnd end;
    auto notice = [](int code, int value) {
        Json::Value v(Json::objectValue);
        v["code"] = code;
        v["value"] = value;
        return v;
    };
    // A negative code means that the device sends no such report. When sent, it comes ahead of the
    // verdict, whatever that is.
    if (s.setup.upgradeReportCode >= 0) {
        Json::Value r = notice(TQNET_UPGRADE_REPORT, 0);
        // The size is given in units of 1024 bytes, rounded down: 1048576 becomes 1024.
        r["report"]["extra"] = Json::Int(size / 1024);
        r["report"]["code"] = s.setup.upgradeReportCode;
        r["report"]["value"] = 100;
        end.notices.push_back(r);
    }
    // An empty pack is one that did not pass its check. The model "*" suits every device;
    // otherwise it must equal the device's model exactly.
    if (!pack || (pack->model != "*" && pack->model != s.setup.model)) {
        end.notices.push_back(notice(395, 0)); // the device refused the pack
        return end;
    }
    if (TakeFault(s, "native/upgrade", {Fault::FlashError})) {
        end.notices.push_back(notice(396, 0)); // taken whole, not written
        return end;
    }
    end.notices.push_back(notice(391, 100));
    end.reboot = true;
    end.newVersion = TakeFault(s, "native/upgrade", {Fault::ComeBackOldVersion}) ? std::string() : pack->version;
    return end;
}

} // namespace devsim
