#pragma once
// One device found by a search: its search record, the working copy of the inputs of the
// operation that holds its session slot (each queued operation carries its own, see
// OperationOrder), the handles of its open session, the operation in progress with its one
// status (that of the operation in progress, or of its last one), and the page whose run
// queued that operation (told of its reports through the DevicePage interface; the device
// names no page). The statuses a page shows are that page's run's, kept per device from the reports
// of its own operations; whether a device is checked on a page is that page's table's
// business. Neither is the device's.
//
// Fields written on one thread and read on another are atomics. Lifetime: the device
// lists own the devices; a replaced list retires its devices, and a retired device is
// freed (deleteLater, on its own thread) once nothing holds it any more. Whatever keeps
// using a device beyond the GUI thread's current call (a queued or running task, a
// session, an SDK run, an upload thread, a verification) holds it with Retain/Release
// or a DeviceHold.

#include "device/devicehooks.h"
#include "device/devicehttprequest.h"
#include "device/events.h"
#include "device/identityblock.h"
#include "device/keyexchange.h"
#include "device/sessionhandle.h"
#include "device/sessionline.h"
#include "device/upgradeevidence.h"
#include "device/upgraderefusal.h"

#include "SearchDevRsp.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QThread>

struct SessionRuleInput;

struct TimeZoneEntry {
    float utcOffsetHours;
    std::int32_t index;
};
using TimeZoneTable = std::array<TimeZoneEntry, 34>;
const TimeZoneTable& StandardTimeZones();

// Writes the text's Latin-1 bytes ("?" for anything else) and a NUL into a fixed-size
// field, at most size - 1 bytes of text. Nothing for a null buffer or size 0.
void CopyLatin1(const QString& text, char* buffer, std::size_t size);

// What a factory reset restores, as the reset page hands it to a device. Two choices of
// different shape: the setting groups of a reset over the native protocol (the positions of
// DeviceInfo::keepFlags) and the items of the HTTP interface (DeviceInfo::resetItems).
// Fields are set by name only (no positional lists), so neither order can be mistaken for
// the other.
struct ResetGroupChoice {
    explicit ResetGroupChoice() = default;
    bool display = false;
    bool record = false;
    bool advanced = false;
    bool intelligent = false;
    bool network = false;
    bool device = false;
    bool system = false;
    bool exceptNetwork = false; // the network parameters stay as they are
    bool pairing = false;
    bool alarm = false;
    bool allNetwork = false;    // every network setting is reset
};
struct ResetItemChoice {
    explicit ResetItemChoice() = default;
    bool ai = false;
    bool alarm = false;
    bool channel = false;
    bool device = false;
    bool network = false;
    bool record = false;
    bool system = false;
    bool event = false;
    bool exceptNetwork = false;
};

// The groups a page hands over for a run's operations (OperationInput's setters). Every
// member has an initializer: a page names only the members it sets.

// The account every operation's session opens with.
struct LoginParam {
    QString user{};
    QString password{};
};

// The password a run puts on the device (the password change, the activation; the page
// checks its confirmation). A configuration transfer's enciphered proof is made from
// newPassword, which its page sets to the login's password.
struct NewPasswordParam {
    QString newPassword{};
};

// The stream a run queries (only streamKind: 0 main, 1 sub, 2 mobile) or the values it
// writes to it.
struct StreamParam {
    int streamKind = 0;
    QString frameRateText{};
    QString codecText{};
    QString resolutionText{};
    int bitrateIndex = 0;
    int bitrate = 0;
    int customBitrate = 0;
    int customBitrateMode = 0;
};

// The addresses a network change sends. An empty text or a zero port keeps the device's own
// (from its search record); netMode 0 is DHCP, any other static.
struct AddressParam {
    QString ip{};
    quint16 mediaPort = 0;
    quint16 webPort = 0;
    QString gateway{};
    QString mask{};
    int netMode = 2;
};

// The addresses with the name servers (empty: the device's own).
struct NetworkParam {
    AddressParam address{};
    QString dns1{};
    QString dns2{};
};

// The positions of the channel name and the date on the picture, and the channel name.
struct OsdParam {
    int nameX = 0;
    int nameY = 0;
    int dateX = 0;
    int dateY = 0;
    QString channelName{};
};

// Sizes of the native SDK's records that the query callbacks collect.
constexpr int kStreamRecordSize = 132;
constexpr int kOsdRecordSize = 1696;
constexpr int kUserRecordSize = 272;
constexpr int kUserListHeadSize = 48;
constexpr int kIdentityBlockSize = 1032;

// The most channels a device of the family has (its largest recorders). A search record
// that announces more, or fewer than none, names no count such a device can have; as the
// count sizes the requests built per channel, it is refused: read as 0, not known.
constexpr int kMaxDeviceChannels = 256;

class DeviceInfo;

// What one operation reads: everything its page hands over, taken when the page queues it
// (the setters below), and nothing else. Each queued operation carries its own copy
// (OperationOrder); it becomes the device's working copy only once the operation holds the
// device's session slot, so a later queue, of any page, changes nothing for an operation
// already queued or running. A run sets only the groups its operations use.
struct OperationInput {
    // The account the session opens with.
    QString user;
    QString password;
    // The password the run puts on the device (the password change, the activation); a
    // configuration transfer's enciphered proof is made from it.
    QString newPassword;
    // The network change: what the device is to take (the device's own values filled in
    // where the page left a field empty).
    QString newIp;
    quint16 newMediaPort = 0;
    quint16 newWebPort = 0;
    QString newGateway;
    QString newMask;
    int newNetMode = 2;
    QString newDns1;
    QString newDns2;
    // The web port a change through the SDK wrapper sends.
    int newWrapperWebPort = 0;
    // The row's web port when the network change's values were taken: a port equal to it
    // was not changed by the user.
    int webPortAtNetworkParam = 0;
    // The stream a run queries or sets, and over HTTP the values it writes; a query reads its
    // answers into its own copy (what its row then shows), never into another run's.
    int streamKind = 0;
    QString codecText;
    QString resolutionText;
    QString frameRateText;
    int customBitrateMode = 0;
    int bitrate = 0;
    int customBitrate = 0;
    int bitrateIndex = 0;
    // The same values as the native protocol's records take them.
    int codecIndex = 0;
    QString sdkResolutionText;
    int frameRate = 0;
    // The clock a run sets (the clock sync, the OSD set).
    QDateTime dateTime;
    // The OSD set: the positions of the channel name and the date, and the channel name.
    std::array<int, 4> osdValues{};
    QString osdChannelName;
    // The configuration import's file and the transfers' encoding.
    QString importPath;
    bool encodedFile = false;
    // The identity write: the block and the texts beside it.
    QString boardIdText;
    QString keyIdText;
    // Empty until the page hands a block over (kIdentityBlockSize bytes then): most runs
    // carry none, and an order is copied for every device a run queues.
    QByteArray identityBlock;
    // The factory reset: mode 0 (groups), 1 (items) or 2 (factory-default type resetValue).
    std::array<std::uint8_t, 11> keepFlags{};
    std::array<std::uint8_t, 9> resetItems{};
    int resetMode = 0;
    int resetValue = 0;
    // The custom name and type.
    QByteArray typeBytes;
    QByteArray nameBytes;
    // The activation: the cameras' password and whether they take the recorder's.
    QByteArray ipcPasswordBytes;
    bool syncPassword = false;
    // The version a match check compares with.
    QString matchText;
    // A firmware upgrade's pack, the manual run's record of the device and the run's version
    // read (see UpgradeUpload).
    UpgradeUpload upgradeUpload;

    // An order's input starts empty; each call sets the login and either the new password
    // or the stream values.
    void SetTaskParam(const LoginParam& login);
    void SetTaskParam(const LoginParam& login, const NewPasswordParam& change);
    void SetTaskParam(const LoginParam& login, const StreamParam& stream);
    // The network change's addresses and name servers; an empty field or a zero port keeps
    // the device's own (its search record now). The web port goes to the wrapper's field
    // when the change goes through it.
    void SetNetworkParam(const DeviceInfo& device, const NetworkParam& network);
    // The device-information page's address change.
    void SetModifyParam(const DeviceInfo& device, const AddressParam& address);
    void SetConfigBlock(const void* block); // kIdentityBlockSize bytes
    // The texts sent beside the identity block: the board id as text, the key id as a
    // hexadecimal number.
    void SetConfigTexts(const BoardId& boardId, const KeyId& keyId);
    void SetOsdParam(const OsdParam& osd);
    void SetDateTime(const QDateTime& dt) { dateTime = dt; }
    void SetInitPassword(const QString& password, bool sync);
    // Reset mode 0 (groups), 1 (items) and 2 (factory-default type 0, 1 or 2).
    void SetDefaultMode(int value);
    void SetDefaultKeepFlags(const ResetGroupChoice& groups);
    void SetDefaultKeepFlagsEx(const ResetItemChoice& items);
    void SetNameAndType(const QString& user, const QString& password, const QString& name, const QString& type);

private:
    void WriteTaskParams(const LoginParam& login, const NewPasswordParam& change, const StreamParam& stream);
};

// One queued operation as its page hands it to the worker pool: its own inputs, the link of
// the page's run its reports go to (each report names that run), and what stays held until
// the operation has given back the device's session slot (the tool bar of the page's run).
// Nothing of it changes once queued: the devices of a run whose inputs are the same for every
// device share one order.
struct OperationOrder {
    OperationInput input;
    std::shared_ptr<ReportLink> reportTo;
    std::shared_ptr<void> hold;
};


// A device's place in the line for its session slot, taken as a page queues an operation
// (on the GUI thread, so the line keeps the order in which the pages queued them). The place
// itself is an entry of the device's line; this is a hold on it, kept in the operation's job
// (a copy holds the same place). The job takes the slot in the place's turn; a place whose
// job never came is given up as its last hold goes. Holds the device while it is held.
class SlotPlace {
public:
    SlotPlace() = default;
    explicit SlotPlace(DeviceInfo* device);
    SlotPlace(const SlotPlace& other);
    SlotPlace(SlotPlace&& other) noexcept;
    SlotPlace& operator=(SlotPlace other) noexcept;
    ~SlotPlace();

    DeviceInfo* Device() const { return device_; }
    // The place's number in its device's line (the turn of the operation that takes it); 0 for
    // no place.
    quint64 Turn() const { return turn_; }

private:
    DeviceInfo* device_ = nullptr;
    quint64 turn_ = 0;
};

// The pool job of one order (DeviceInfo::QueuedStart): the starter's operation over the
// order's inputs, in the device's line at the place taken as it was queued. Tests read
// what a page queued from it.
struct QueuedStartJob {
    void (*starter)(DeviceInfo*) = nullptr;
    int op = -1;
    std::shared_ptr<const OperationOrder> order;
    SlotPlace place;
    void operator()(DeviceInfo* device) const;
};

// The device inherits the working copy of the operation that holds its session slot
// (OperationInput): the operation's steps read it, and it is replaced only as the next
// operation takes the slot.
class DeviceInfo : public QObject, public OperationInput {
    Q_OBJECT
public:
    explicit DeviceInfo(QObject* parent = nullptr);
    ~DeviceInfo() override;

    // ---- Search record ----
    // Copies a search result (see the extent rule in the implementation); onvifView: the
    // result came from the ONVIF search view. Any thread, before the device is shown.
    void SetSearchInfo(const SearchDevRsp* record, bool onvifView);

    // ---- The working copy's inputs, set directly (an operation started without an order) ----
    void SetNetworkParam(const NetworkParam& network) { OperationInput::SetNetworkParam(*this, network); }
    void SetModifyParam(const AddressParam& address) { OperationInput::SetModifyParam(*this, address); }
    // A name and type the device took (an empty one: unchanged) into its search record, for
    // the tables. GUI thread.
    void ShowIdentity(const QString& name, const QString& type);

    // ---- Statuses ----
    // The device keeps one status, that of its operation in progress (or its last one); a
    // page's run keeps its own operations' statuses from the reports (DeviceReport).
    // Records a status for the operation in progress.
    void SetState(int status) { overallStatus.store(status); }
    // The same, set by a page marking the device queued or blank: no run hears of it (the
    // run of an operation the device may be in keeps its own statuses).
    void SetTaskState(int status);
    // During the manual upgrade (operation 1), its outcome so far (the upgrade page's
    // status) to the upload's verification record, if any: a failure, or the pack
    // uploaded. Called where the outcome arises; handed to the GUI thread.
    void ReportUploadOutcome();
    int GetStatus() const { return overallStatus.load(); }
    // The text a status shows on this device's row (the upload's progress and the wait's
    // seconds are the device's, and so is what it said as it refused its upgrade).
    QString StatusText(int status) const;
    // What the device said as it refused a step of its upgrade over HTTP since that upgrade
    // began (Kind::None: nothing, or it has not refused): the upgrade's row and its record
    // name that refusal. Every upgrade's start forgets the last one. Any thread.
    void NoteUpgradeRefusal(const UpgradeRefusal& refusal);
    UpgradeRefusal UpgradeRefusalNoted() const;
    // A number no other device of the process has, for keeping things per device.
    quint64 Serial() const { return serial_; }

    // ---- Getters of the search record ----
    QString GetIp() const;
    QString GetMask() const;
    QString GetGateway() const;
    QString GetMac() const;
    QString GetDevType() const;
    QString GetDevName() const;
    QString GetSoftwareVersion() const;
    QString GetSerialNumber() const;
    QString GetManufacture() const;
    QString GetDevId() const;
    QString GetDevEnc() const;
    QString GetP2pId() const;
    // Activated: what the device itself said last since its search record was taken (it took
    // its first password, let an ONVIF login in, or answered a login that it waits for one),
    // else the record.
    bool IsActivated() const;
    // The device took its first password (or said it has one): from now on it is activated.
    void MarkActivated() { activationHeard_.store(HeardActivated); }
    // A login was answered that the device waits for its first password (it was reset since
    // the search, say): from now on it is not activated, for every page, until it takes one.
    void MarkNotActivated() { activationHeard_.store(HeardNotActivated); }
    // The channel count a row shows and the requests per channel name (the OSD query), from
    // the search record's counts; each count outside 0..kMaxDeviceChannels reads as 0.
    int GetChannelCount() const;
    QString GetNetModeText() const;
    QString GetDevDateText() const;
    int GetTaskValue() const;

    // ---- Stream values a row shows ----
    // What the device's last successful stream query read, or its last successful stream
    // set wrote (stream -1: nothing yet). The task parameters of a later run do not change
    // them. Any thread.
    struct ShownStreamValues {
        int stream = -1;
        QString resolution, frameRate, codec;
        int bitrate = 0; // as the row shows it
        // As the device holds them (what a stream set sends back).
        int bitrateIndex = 0, setBitrate = 0, customBitrate = 0, customBitrateMode = 0;
    };
    ShownStreamValues ShownStream() const;
    // The working stream values (read or just written) become what the row shows.
    void RecordShownStream();
    // A stream query or set that failed: values of another stream than the run's are no
    // longer shown (those of its own stay as the device last told them).
    void ForgetOtherShownStream();

    // ---- Native SDK record callbacks (user pointer: the device) ----
    static void OnStreamRecord(const void* record, void* device);
    static void OnOsdRecord(const void* record, void* device);
    static void OnUserRecord(const void* record, void* device);

    // ---- Key exchange over this device's session ----
    // Proof of `password` for a salt entry.
    bool MakeSecondaryAuth(const QByteArray& saltText, QByteArray* result, int iterations) const;
    // `newPassword` enciphered for the device key (marker removed).
    bool EncryptPassword(const QByteArray& deviceKeyText, QByteArray* ownKeyText, QByteArray* cipherText) const;
    // Checks `newPassword` against the device's account rules; a language text number.
    int GetAccountRules() const;
    // Cookie, token, HTTPS flag, IP text and web port of this device.
    DeviceHttpTarget HttpTarget() const;
    // Our X25519 private key for every following EncryptPassword (tests); empty: fresh.
    static void SetPrivateKeyForTesting(const QByteArray& rawKey);

    // ---- Lifetime ----
    void Retain();
    void Release();
    // Called by the device lists: free the device once nothing holds it.
    void Retire();
    bool IsRetired() const { return (lifetime_.load() & 1) != 0; }
    // Device objects alive in the process (tests and benchmarks count leaks and frees).
    static int LiveCount();
    // Retired devices not yet handed to deleteLater: past a slice of them in one pass of the
    // event loop, the rest go a slice per later pass.
    static int PendingFrees();
    int HoldCount() const { return lifetime_.load() >> 1; }
    // Stops whatever session or run still has a handle; installed by the session code and
    // called by the destructor when a handle is set.
    using SessionCloser = void (*)(DeviceInfo* device);
    static void SetSessionCloser(SessionCloser closer);
    bool HasOpenHandles() const;

    // The page an operation started directly (a starter called without an order) reports to;
    // an operation a page queued with its order reports to that order's page only. A page
    // going away takes itself off (StopReportingTo), so a late report finds nobody.
    void ReportTo(DevicePage* page);
    void StopReportingTo(DevicePage* page);
    // The page the operation that holds the session slot (or held it last) reports to.
    DevicePage* Reporter() const;

    // ---- Sessions ----
    // A device holds at most one session at a time, of one operation: a starter takes the
    // device's session slot before it opens the session, and the operation's one end gives it
    // back. The operations waiting for it take it in the order their pages queued them
    // (SlotPlace), each Timing::sessionWaitMs at most. A wait holds no worker and polls
    // nothing: a waiter is handed to the pool as the slot comes to it, and a timer ends a wait
    // that lasts too long.
    //
    // The slot and its line are the device's, not the listing's: every DeviceInfo of the
    // device at one address (the listing a search retired while its work still waits or runs,
    // the one it listed anew) shares one line (SessionLine), so their operations keep the order
    // in which they were queued, whichever listing each was queued on, and one session at a
    // time is opened to the device. A listing joins the line of its address as it is listed
    // (JoinDeviceLine) or, when no listing of the device has one yet, as its first operation
    // takes a place; it keeps that line for its life, and the line follows the device to the
    // address a network change moves it to.
    //
    // An operation is known by its turn, the number of its place in the line, from the moment
    // the slot is its own to its end: the slot's holder is a turn, and an end names the turn it
    // ends. An end gives the slot back only while that turn holds it, and takes the operation's
    // final report before; an end that comes after its operation's (a step that ended it, a
    // late report) ends nothing. The steps on the device's thread carry the turn they started
    // with; what an operation opens (its session, login, activation precheck or multi-device
    // run) is stamped with its turn as it starts, so what ends with it (a task that ends by
    // ending its session, a session's or run's outcome) ends that operation and no other. Turn
    // 0 is an operation started outside the line, as the device tests drive its steps: its end
    // closes what is open and reports, and gives no slot back.
    // The device has been listed (GUI thread): it joins the line of another listing of the
    // device at its address, when one has a line; nothing once it has one.
    void JoinDeviceLine();
    // Whether an operation of this listing holds it now.
    bool InSessionSlot() const;
    // Whether an operation of this listing holds it or waits for it (a job queued with its
    // place in line).
    bool SessionSlotWanted() const;
    // Whether the device can hold the session the operation needs (by the transport rules,
    // the settings as they are now): an ONVIF operation needs an ONVIF device, every other
    // one a session an ONVIF device cannot have. An operation it cannot hold one for is
    // refused by its starter with status 62 before anything is sent. Any thread.
    bool CanHoldSessionFor(int op) const;
    // The operation a starter of this class starts (OpNone for any other function).
    static int OperationOf(void (*starter)(DeviceInfo*));
    // Starts the session of currentOp over the transport its rule picks, stamped with the turn
    // of the operation that holds the slot. The outcome always arrives as a QConnectEvent, a
    // refused start included (code 3). Any thread.
    void Connect();
    // Ends whatever session, wrapper login or HTTP session is open and clears busy, and with
    // them the operation they were stamped with: its slot goes back while it holds it (an
    // upgrade chain's only at the chain's end). Sends nothing when nothing is open. Any thread.
    void Disconnect();
    // The turn of the operation whose session, login, activation precheck or multi-device run
    // is open (0: nothing is, or it was opened outside the line). A task that runs in its
    // operation's session reads it as it starts, and ends that operation with it.
    quint64 SessionTurn() const;
    // "/API/Web/Logout" of the HTTP session a wrapper login opened, sent the program's way
    // (UpgradeVariant::SendHttpLogout); true when one was sent. False without a request
    // when no such session is open.
    bool HttpLogout();
    // The logout as a blocking request; true on status 200.
    bool SendBlockingLogout();
    // TQNet and TQOnvifs status callback; TQNet message callback; wrapper login result
    // callback. SDK threads; they only post events (and the login keeps its cookie).
    static void OnConnectStatus(std::int32_t code, void* device);
    static void OnNetMessage(std::int32_t code, std::intptr_t arg1, std::intptr_t arg2, void* device);
    static void LoginResultCallback(const char* text, void* device);
    void OnLoginResult(const char* text);

    // ---- Operation dispatch ----
    // Tells the run that queued the operation (Reporter) of a report: its statuses are
    // recorded; finished: the device is done with the operation.
    void Report(bool finished);
    // An operation's last report, taken while the device's session slot is still its own:
    // once the slot is given back, a waiting run's operation may own the device's operation
    // number, status and page. Sent after the slot has gone back.
    struct FinalReport {
        std::shared_ptr<ReportLink> reportTo;
        DeviceReport report;
    };
    FinalReport TakeFinalReport() const;
    void SendFinalReport(const FinalReport& last);
    // A status for the run's row only, the device's own unchanged.
    void ReportStatus(int status);
    // Tells the link's page of a report, stamped with the link's run; nothing without a page.
    void SendReport(const std::shared_ptr<ReportLink>& link, const DeviceReport& report);
    // An operation that never started (op, not the device's current one): its final status
    // to the page that queued it (reportTo), the device's own status and operation unchanged.
    void ReportStatusFinished(const std::shared_ptr<ReportLink>& reportTo, int op, int status);

    // The pool job that starts an order on the device: the operation of the starter, over the
    // order's own inputs, reporting to the order's page, with its place in the device's line
    // taken now. Empty when the order does not fit the starter (a reset of the other mode). A
    // page makes the jobs of a run in its order and queues each with WorkThreadPool::AddTask.
    static std::function<void(DeviceInfo*)> QueuedStart(DeviceInfo* device, void (*starter)(DeviceInfo*),
                                                         std::shared_ptr<const OperationOrder> order);
    // Starts operation op: once the device's session slot is the operation's (in the turn of
    // its place, or at the end of the line without one), the order (when given) becomes the
    // working copy and names the page the reports go to. Every starter comes here; without
    // an order the working copy stays as it is.
    static void Begin(DeviceInfo* device, int op, std::shared_ptr<const OperationOrder> order,
                      const SlotPlace* place = nullptr);

    // Starters: what a page queues on the worker pool, one per operation. Each takes the
    // device (nothing for null), records the operation and starts its session.
    static void StartModifyNetwork(DeviceInfo* device);
    static void StartUpgrade(DeviceInfo* device);
    static void StartSetDeviceParams(DeviceInfo* device);
    static void StartRestoreDefaultParams(DeviceInfo* device);
    static void StartPtzDefault(DeviceInfo* device);
    static void StartExportConfig(DeviceInfo* device);
    static void StartImportConfig(DeviceInfo* device);
    static void StartEnableNtp(DeviceInfo* device);
    static void StartOnvifModifyNetwork(DeviceInfo* device);
    static void StartOnvifRefresh(DeviceInfo* device);
    static void StartMatchQuery(DeviceInfo* device);
    static void StartMatchCheck(DeviceInfo* device);
    static void StartChangePassword(DeviceInfo* device);
    static void StartStreamQuery(DeviceInfo* device);
    static void StartStreamSet(DeviceInfo* device);
    static void StartSyncDateTime(DeviceInfo* device);
    static void StartOsdSet(DeviceInfo* device);
    static void StartOsdQuery(DeviceInfo* device);
    static void StartFactoryReset(DeviceInfo* device);
    static void StartFactoryResetByType(DeviceInfo* device);
    static void StartInitialize(DeviceInfo* device);
    static void StartReboot(DeviceInfo* device);
    static void StartRecoveryReboot(DeviceInfo* device);
    static void StartCustomFactorySet(DeviceInfo* device);
    static void StartDeveloperModeQuery(DeviceInfo* device);
    static void StartDeveloperModeSet(DeviceInfo* device);
    static void StartAutoUpgrade(DeviceInfo* device);
    static void StartActivateBeforeUpgrade(DeviceInfo* device);

    // Operation 2: the identity block (and the key id and board id texts) into the device;
    // the overall status tells the outcome. WriteIdentityTask is its pool task, which then
    // ends the operation (session closed, the run told "finished").
    void WriteIdentity();
    static void WriteIdentityTask(DeviceInfo* device);
    // Steps the worker pool runs once the session is open (AfterLogin::QueueStep), after which
    // the operation ends on the device's thread; what the row shows of their outcome reaches
    // that thread ahead of the end.
    void PtzDefault();    // operation 4
    void OnvifRefresh();  // operation 9
    void EnableNtpTask();       // operation 7
    // Operation 8. A device that needs a restart for new settings keeps the call until it
    // answers at its new address (minutes on a real camera), so it runs as a pool task,
    // OnvifModifyNetworkTask, which then ends the operation (session closed, the run told
    // "finished"); the record's new values reach it on the device's thread.
    void OnvifModifyNetwork();
    static void OnvifModifyNetworkTask(DeviceInfo* device);
    void QueryMatchString();    // operation 10
    // The match column: empty unless both texts are known, else whether they are equal.
    QString GetMatchText() const;
    // The web port the ONVIF network settings send (0: the device keeps its own).
    int OnvifWebPortToSend() const;
    // The port an ONVIF session starts at (onvifSessionPort, taken from the row the first
    // time when the device came from no search).
    int OnvifStartPort();
    // The port the row shows after an ONVIF session: the web server's port the device named
    // for the session's protocol (the one a typed port changes), else the port of the XAddr
    // the session fell back to when it is not where it started; 0 when neither (the row keeps
    // its own).
    static int OnvifShownPort(int readPort, int sessionPort, int startPort);

    // ---- Manual upgrade (operation 1) ----
    // Hands the firmware pack to the device once its session is open, on the device's
    // thread: over TQNet its remote upgrade (the SDK reports through
    // UpgradeProgressCallback), over HTTP the key material, the upgrade token request that
    // announces the pack and the upload thread that sends it. Every outcome arrives as a
    // QUpgradeEvent (1001); a step that fails posts 390 (392: no file name in the path).
    void UpgradeTask();
    // TQNet's remote-upgrade callback (SDK thread; user: the device): posts the report.
    static void UpgradeProgressCallback(std::int32_t code, void* param, void* user);
    // Posts a remote upgrade's report as an event of eventType, once its start has stored
    // the upgrade's handle.
    static void PostUpgradeProgress(DeviceInfo* d, int eventType, std::int32_t code, void* param);
    // Ends what the manual upgrade keeps open beside the session: the remote upgrade, or
    // the wrapper login with its HTTP session. Nothing when nothing is open.
    void EndUpgradeSession();

    // ---- Asynchronous HTTP requests and the limited upgrade (the second program) ----
    // Posts the request through the process's one network manager and returns at once; the
    // outcome reaches request.onSuccess or request.onFailure on the device's thread, never
    // after the device is gone. The URL and the session are the device's at the call. Any
    // thread: a request asked for off the main thread is posted from the main thread.
    void HttpPost(DeviceHttpRequest request);
    // The standard onFailure: posts a QUpgradeEvent of the request's type and code.
    void PostRequestFailure(DeviceHttpRequest request);
    // The manual upgrade over HTTP, one step per reply: the key material asks for the
    // upgrade token, the token starts the upload thread.
    void RequestUpgradeToken(QJsonObject reply);
    // The proof of the key material and the token request made with it: a key derivation
    // whose cost the device names, so a worker-pool job, never the GUI thread.
    void SendUpgradeToken(const QByteArray& salt, int iterations, int seq);
    void OnUpgradeToken(QJsonObject reply);
    // The onFailure of the upgrade's key material and token requests: a step the device
    // turned down by name reads as that refusal (PostUpgradeRefusal), any other failure as a
    // failed upload.
    void OnUpgradeRequestFailed(DeviceHttpRequest request);
    // The device's upgrade begins now (it holds a place): its upgrade task, then the run is
    // told. GUI thread.
    void BeginUpgrade();
    // The second program's upgrade task, which waits on the device nowhere on the GUI thread:
    // over TQNet as UpgradeTask, as a worker-pool job; over HTTP the key material asked for
    // through HttpPost (RequestUpgradeToken goes on from its reply).
    void UpgradeTaskAsync();
    // On the device's uploadFinished: its place is given back and the most recently queued
    // waiting device begins. GUI thread.
    void StartNextQueuedUpgrade();

    // ---- Automatic upgrade chain (operations 30, 26, 27 and 29) ----
    // A chain is an operation of its own: its first step (30 or 26) takes the session slot as
    // a chain's, and the chain holds it from then to its final report, between its sessions
    // too, busy for the pages' timers and holding the device against retirement all that
    // time. Whether the operation in the slot is a chain is its own: nothing a page queues
    // changes it.
    bool InUpgradeChain() const { return chainInSlot_.load(); }
    // The slot taken at once, with a turn of its own, for a chain whose steps are driven
    // directly (tests send its events without its starter); false, taking nothing, while the
    // slot is held or anyone has a place in its line.
    bool BeginUpgradeChain();
    // Busy for a page: a session is open or the device is in its automatic upgrade chain.
    bool IsBusyForPage() const { return busy.load() || chainInSlot_.load(); }
    // Worker-pool tasks of the chain, queued once their session (or the activation
    // precheck) has opened.
    static void ActivateBeforeUpgradeTask(DeviceInfo* device);
    static void AutoUpgradeTask(DeviceInfo* device);
    static void ResetAfterUpgradeTask(DeviceInfo* device);
    // TQNet's remote-upgrade callback of the chain (SDK thread; user: the device).
    static void AutoUpgradeProgressCallback(std::int32_t code, void* param, void* user);
    // Ends what the upgrade step keeps open beside the session: the wrapper login with its
    // HTTP session, or the remote upgrade.
    void EndAutoUpgradeSession();
    // The wait for an automatically upgraded device to come back, and the search for it.
    void StartUpgradeSearchTimer();
    void SearchAfterUpgrade();
    // Answers of the search for the upgraded device (SDK threads; user: the device): every
    // answer with the address it came from, then a null end mark.
    static void OnUpgradeSearchReply(const char* text, const char* from, void* device);
    static std::int32_t OnUpgradeSearchRecord(const SearchDevRsp* record, const char* from, void* device);

    // ---- Network settings and activation ----
    // Operation 0 (of turn `turn`): new network settings through TQNet or the wrapper's
    // multi-device update.
    void ModifyNetwork(quint64 turn);
    // First step of operations 20 and 30 (of turn `turn`) instead of a login: an inactive
    // device becomes busy (status 34) and gets code 101; any other (activated since the search
    // listed it, here or elsewhere) gets status 30 and the operation ends there, its run told.
    void PrecheckActivation(quint64 turn);
    // Per-device results of the wrapper's runs; they post QMultiEvents (1022, 1027, 1023).
    void OnMultiActivateResult(const char* text);
    void OnAutoActivateResult(const char* text);
    void OnMultiUpdateResult(const char* text);
    static void MultiActivateResultCallback(const char* text, void* device);
    static void AutoActivateResultCallback(const char* text, void* device);
    static void MultiUpdateResultCallback(const char* text, void* device);

    // ---- Worker-pool tasks ----
    static void RebootTask(DeviceInfo* device);
    static void RecoveryRebootTask(DeviceInfo* device);
    static void InitializeTask(DeviceInfo* device);
    static void RestoreDefaultParamsTask(DeviceInfo* device);
    // Operation 19: groups over the native protocol or items over HTTP (modes 0 and 1), a
    // factory-default type over HTTP (mode 2); FactoryResetByMode picks one of the two.
    static void FactoryResetTask(DeviceInfo* device);
    static void FactoryResetByTypeTask(DeviceInfo* device);
    static void FactoryResetByMode(DeviceInfo* device);
    // Operation 13: the administrator's password.
    static void ChangePasswordTask(DeviceInfo* device);
    // Operations 24 and 25: the developer switches.
    static void DeveloperModeQueryTask(DeviceInfo* device);
    static void DeveloperModeSetTask(DeviceInfo* device);
    // Operation 5: the configuration read from the device (pool task), then, on the
    // device's thread, SaveExportedConfig: the file the page chooses is written, the status
    // recorded, and the operation ends on the pool (session closed, the run told "finished").
    // Operation 6: the file at importPath into the device.
    static void ExportConfigTask(DeviceInfo* device);
    void SaveExportedConfig(const QByteArray& bytes, int status, quint64 turn);
    static void ImportConfigTask(DeviceInfo* device);
    // Operation 23: the new name and type (nameBytes, typeBytes) into the device.
    static void CustomFactoryTask(DeviceInfo* device);
    // Operations 14 and 15: one stream's settings; 18 and 17: the first channel's OSD.
    static void StreamQueryTask(DeviceInfo* device);
    static void StreamSetTask(DeviceInfo* device);
    static void OsdQueryTask(DeviceInfo* device);
    static void OsdSetTask(DeviceInfo* device);
    // Operation 16: the clock, to dateTime and its time zone.
    static void SyncDateTimeTask(DeviceInfo* device);

public slots:
    // The upload thread's outcome (queued on the device's thread): posts 391 (the device
    // took the whole pack), 395 (it answered that it refuses the pack) or 390 (the transfer
    // broke, or another answer), then frees the finished upload thread.
    void checkUpgradeResult(bool flag, bool packRefused);
    // The same for the automatic upgrade's upload (events of type 1024).
    void checkAutoUpgradeResult(bool flag, bool packRefused);
    // The wait after the upload is over: the search for the device starts.
    void checkAutoUpgradeSearchTimeout();

protected:
    void customEvent(QEvent* event) override;

signals:
    void uploadFinished(DeviceInfo* device);
    void upgradeFinished(DeviceInfo* device);
    void moveToOtherThread(QThread* thread);

public:
    // ---- Fields ----
    TimeZoneTable timeZones;
    SearchDevRsp searchInfo;
    QString ipv6Text;
    std::atomic<bool> busy{false};
    std::atomic<int> currentOp{-1};
    std::atomic<int> overallStatus{-1};
    std::atomic<int> progress{-1};


    // The open session, of the library that opened it: at most one of the three is open.
    std::atomic<NativeSession> nativeSession{NativeSession()};
    std::atomic<OnvifSession> onvifSession{OnvifSession()};
    std::atomic<int> upgradeHandle{0};
    // What the last match query read, and the version the last match check compared with
    // (the match column's two texts). Device's thread: the query hands its text over there.
    QString queriedMatchText;
    QString expectedMatchText;
    // The texts the OSD query read (channel name, name position, date position), or the
    // last OSD set wrote. Device's thread: the tasks hand them over there.
    std::array<QString, 3> osdTexts;

    bool onvifDevice = false;
    // The ONVIF library's number for the endpoint the search found (the record's onvifService,
    // which the ONVIF view's copy clears): its sessions speak where it was found. 0: none.
    std::uint32_t onvifService = 0;
    // The port the ONVIF sessions name: the port of the device service's XAddr the search found,
    // moved only when a network change moved the web server it was served on (of its own
    // scheme). The library speaks where it learnt the endpoint serves and needs it only for an
    // endpoint it no longer knows. The row's web port is another once a session has read the web
    // server's (the port a typed one changes). 0: the row's.
    std::atomic<int> onvifSessionPort{0};
    int httpsCheck = 0;

    std::array<std::uint8_t, 11> offeredResetItems{};

    std::atomic<int> activateHandle{0};
    std::atomic<int> updateHandle{0};
    QString telnetSwitchText;
    QString exportDiskSwitchText;

    int searchRetries = 0;
    int connectRetries = 0;
    std::atomic<bool> upgradeSearchFound{false};
    std::atomic<int> upgradeSearchHandle{0};
    class QTimer* upgradeSearchTimer = nullptr;
    std::atomic<int> preActivateHandle{0};
    std::atomic<WrapperSession> wrapperSession{WrapperSession()};
    QByteArray cookie;
    QByteArray token;
    std::atomic<QThread*> uploadThread{nullptr};

    // Filled by the record callbacks on the SDK's thread; read by the task that started
    // the query. Guarded by recordMutex.
    QMutex recordMutex;
    QList<QByteArray> userRecords;
    QList<QByteArray> streamRecords;
    QList<QByteArray> osdRecords;

    int searchSource = 0;
    bool https = false;

    // A session start (or the activation precheck) waits for its outcome: session events
    // are acted on only while it is set, so a late report of an ended session changes
    // nothing. Set by Connect and PrecheckActivation, cleared once the outcome is handled
    // and by Disconnect.
    std::atomic<bool> sessionPending{false};
    // A wrapper login was started and its result has not come yet.
    std::atomic<bool> loginPending{false};

private:
    void StartNativeSession();
    void StartOnvifSession();
    // Calls a library's session start under the session lock (the call stores its own
    // handle, and says whether the library took it); a refused start closes the session at
    // once.
    void RunSessionStart(const std::function<bool()>& start);
    void StartWrapperLogin();
    // A wrapper login that waits for its result fails with the session code: busy clears
    // and the code is posted. Nothing when no login waits.
    void EndPendingLogin(int code);
    // The event handler's parts.
    void OnSessionEvent(int code);
    void RunOperationStep(quint64 turn);
    // A pool job: the step, then the one end of the operation of this turn, back on the
    // device's thread; nothing when that operation has ended before the job ran.
    void QueueStepThenEnd(void (*step)(DeviceInfo*), quint64 turn, int priority);
    bool RetryConnect();
    // Connect for the operation that holds the slot now (an upgrade chain's next session), as a
    // pool job: a session start waits on the device (a native one for its greeting), which the
    // handler never does. Nothing starts when that operation has ended before the job ran.
    void ConnectOnPool();
    // How the last report of an operation's end reads: finished, called off before it changed
    // anything (the row shows again what it showed before), or not finished (the page's timer
    // ends its run).
    enum class EndReport { Finished, Undone, Unfinished };
    // The one end of the operation of this turn: its final report taken, everything open
    // closed, its slot given back (a chain's end for a chain), then the report sent. Nothing
    // when that operation has ended already.
    void FinishOperation(quint64 turn, EndReport how = EndReport::Finished);
    void OnManualUpgradeEvent(int code, int value);
    void OnAutoUpgradeEvent(int code, int value);
    // The upgrade steps both upgrades share, their events of type eventType: TQNet's
    // remote upgrade with its callback, and over HTTP the key material, the token request
    // that announces the pack and the upload thread that sends it.
    void StartNativeUpgrade(int eventType, void (*callback)(std::int32_t, void*, void*));
    void SendPackOverHttp(int eventType, const std::shared_ptr<const DeviceFirmwarePack>& pack);
    // The body of the upgrade token request from the key material and the pack; 0, or the
    // upgrade code of the refusal (392: no file name in the path, 390: no pack or no proof).
    int MakeUpgradeTokenBody(const QByteArray& salt, int iterations, int seq,
                             const std::shared_ptr<const DeviceFirmwarePack>& pack, QByteArray* body) const;
    // The upload thread that sends the pack with its upgrade token; its outcome arrives as
    // an event of eventType.
    void StartPackUpload(int eventType, const std::shared_ptr<const DeviceFirmwarePack>& pack,
                         const QByteArray& upgradeToken);
    // The upload thread's outcome as an event of eventType; frees the finished thread.
    void FinishUpload(int eventType, bool flag, bool packRefused);
    // Notes what the device said as it turned a step down and posts, as an event of
    // eventType, the code that reads as (UpgradeRefusalCode).
    void PostUpgradeRefusal(int eventType, const UpgradeRefusal& refusal);
    void OnUpgradeSearchEvent(int code);
    void OnMultiEvent(int type, int code);
    void OnPreActivateEvent(int code);
    // Ends the device's automatic upgrade chain of this turn: the status (unless -1) recorded,
    // the session closed, the final report taken, the chain's slot given back, the run told
    // "finished", and the chain's hold let go last. Nothing when that chain has ended already.
    void EndUpgradeChain(quint64 turn, int status);
    // The turn of the upgrade chain that holds the slot (0: none holds it, as when tests drive
    // a chain's steps directly). A chain's steps read it as they start.
    quint64 ChainTurn() const;
    // The end of one search for the upgraded device: found running new firmware, found
    // with the old version, again or given up.
    void EndUpgradeSearchRound(int retryLimit);
    // The chain's upload is about to start: the pack's stated version is the one the
    // searches after the upload look for, and the version the device reports as its upload
    // starts (none yet) the one they compare with; nothing has been heard yet.
    void BeginUpgradeEvidence();
    // The upgrade's session is open and its upload starts: the version the device itself
    // reports now (empty: it could not be read, and why) is the version before the upgrade,
    // for the push chain's searches and for the manual run's record.
    void NoteVersionAtUpgradeStart(const VersionBefore& before);
    // The version the device at its address reports now, asked for the HTTP interface's
    // upgrades (which have no request for it); empty when it is unknown
    // (device/versionread.h). Blocks a worker thread until the run's probe has ended.
    VersionBefore ProbeOwnVersion() const;
    // The probe that asks the device for its version: its run's, or, for an upgrade that
    // came without one, one of its own, sent now. Does not block.
    std::shared_ptr<VersionRead> UpgradeVersionRead() const;
    // A search after the upload starts: what the one before heard is not this one's.
    void BeginUpgradeSearchRound();
    // One answer of a search after the upload (SDK threads): who answered, the address it
    // names and the one it came from, and the version it answered with. Only this device's
    // own answers count (device/upgradeevidence.h).
    void HearUpgradedDevice(const SearchAnswer& answer);
    // What the search that ends heard of the device: MultiSearchFound, one of the codes that
    // end the chain as not told (MultiSearchLookalike, MultiSearchNotToldApart), or 0 when it
    // decided nothing by itself (what every search heard then decides).
    int JudgeUpgradeSearchRound();
    // Records that the operation of this turn is not available in this build and ends it.
    void ReportNotAvailable(quint64 turn);
    // Records that the device does not support the operation of this turn (62), sending
    // nothing, and ends it (a chain's as the chain's end).
    void ReportNotSupported(quint64 turn);
    // Whether the open session is the device's own TQNet session, the only one a record of
    // the native protocol alone may go over (an ONVIF session's handle is no TQNet handle,
    // and a wrapper login holds none). When it is not, nothing is to be sent, and the status
    // says the device does not support the operation rather than that it failed.
    bool NativeSessionOrNotSupported();
    // Holds the device while any session or run handle is set.
    void SyncSessionHold();
    void HandleMultiReply(const char* text, const std::atomic<int>& run, int eventType);
    // A network change succeeded: the values it wrote (the web port given) go into the search
    // record, on the device's thread, so that the rows show them before the next search.
    void KeepWrittenNetwork(int webPort);
    static void RebootSteps(DeviceInfo* device);
    // The rest of a start once the device's session slot is the operation's (its turn).
    void StartInSlot(int op, quint64 turn);
    // The slot has been taken for an operation: its order's inputs become the working copy,
    // its page takes the reports (the direct page when there is no order).
    void TakeOrder(std::shared_ptr<const OperationOrder> order);
    // Whether the operation of this turn is under way: it holds the slot, or, for turn 0 (an
    // operation started outside the line), no operation holds it.
    bool UnderWay(quint64 turn) const;
    // The link the reports go to now.
    std::shared_ptr<ReportLink> CurrentLink() const;
    // The link of operations started without an order (ReportTo).
    std::shared_ptr<ReportLink> DirectLink() const;

    // Serialises a session or run start (call and handle store) against its stop.
    mutable std::mutex sessionMutex_;
    // The turn of the operation whose session, login, precheck or run is open (guarded by
    // sessionMutex_; 0: none, or opened outside the line). Taken by CloseSessions.
    quint64 sessionTurn_ = 0;
    // The session slot (InSessionSlot) and its line are the device's line (SessionLine), which
    // every listing of the device shares: its holder is a listing and a turn, and its waiters
    // are the places of the operations queued on any of them.
    using SlotThen = SessionLine::SlotThen;
    friend class SlotPlace;
    // A place at the end of the line; its turn.
    quint64 JoinSlotLine();
    // One more hold on the place of this turn, or one less: a place whose job never came is
    // given up with its last hold.
    void HoldSlotPlace(quint64 turn);
    void LetGoOfSlotPlace(quint64 turn);
    // then(device, turn) once the slot is the operation's (on this thread when it is free and
    // the operation is first in line, else handed to the pool as it passes on), or
    // then(device, 0) once the wait has reached Timing::sessionWaitMs. forChain: an upgrade
    // chain takes it, for all its steps.
    static void WithSessionSlot(DeviceInfo* device, bool forChain, const SlotPlace* place, SlotThen then);
    // The wait of the waiter of this turn has lasted too long: it leaves the line. Device's thread.
    void EndSlotWait(quint64 turn);
    // Under the line's mutex: the slot, when free, passes to the first in line if it has
    // arrived (its listing, turn and continuation; held: it held its listing while it waited).
    // Empty when nobody takes it now.
    static SessionLine::Passed PassSlotLocked(SessionLine& line);
    // Hands a continuation the slot passed to to the pool, through its listing's thread (after
    // what the operation before queued there: the record a network change wrote, which the
    // next operation reads); the waiter's hold goes with it.
    static void RunPassedSlot(SessionLine::Passed passed);
    // The device's line: the one it joined, else (bound the first time) the one of its address.
    SessionLine& Line();
    // The line it has joined; null before it has one.
    SessionLine* JoinedLine() const { return linePtr_.load(std::memory_order_acquire); }
    // Joins the line (once): an existing line of its address only (listing), or else a new one.
    void BindLine(bool create);
    // The device goes: a slot it still holds passes on, and it leaves its line's listings.
    void LeaveLine();
    // A network change of this listing succeeded: the other listings of the device take the
    // values it wrote into their records (write, on each one's thread), and the line moves to
    // the address it moved the device to (movedTo; empty: it stayed). ONVIF rows keep their
    // own records (their changes are their own).
    void ShareWrittenNetwork(const std::function<void(DeviceInfo*)>& write, const QString& movedTo);
    // Gives back the slot of the operation of this turn, and passes it on; nothing when
    // another turn holds it (or none). chainEnd: the chain gives it back (a chain's slot goes
    // back only at its end, and only there). True when a chain's slot went back (the chain's
    // hold on the device is then the caller's to let go).
    bool GiveBackSessionSlot(quint64 turn, bool chainEnd = false);
    // Ends every session, login and HTTP session open, keeping the slot (a retry's start
    // follows at once); the turn they were stamped with.
    quint64 CloseSessions();
    // What opens now (a session, the activation precheck, a multi-device run) is the operation
    // of this turn's.
    void StampSession(quint64 turn);
    // The turn of the operation that holds the slot (0: none).
    quint64 HolderTurn() const;
    // The device's line, once it has joined one (set once, under lineBindMutex_; the line
    // lives at least as long as the device).
    std::mutex lineBindMutex_;
    std::shared_ptr<SessionLine> line_;
    std::atomic<SessionLine*> linePtr_{nullptr};
    // Where the line's mutex is taken with slotMutex_, slotMutex_ is taken first.
    mutable std::mutex slotMutex_;
    // The slot is held by an upgrade chain of this listing (written with the line's chainHolds,
    // read anywhere).
    std::atomic<bool> chainInSlot_{false};
    // Guarded by slotMutex_: the page of operations started without an order, the page the
    // operation in the slot (or the last one) reports to, and the order it runs, kept (with
    // what the order holds) until the slot goes back.
    std::shared_ptr<ReportLink> directLink_;
    std::shared_ptr<ReportLink> reportLink_;
    std::shared_ptr<const OperationOrder> order_;
    // The verification record of the device's last manual upgrade, for the row's countdown.
    std::shared_ptr<DeviceUpgradeRecord> shownUploadRecord_;
    // The HTTP session a successful wrapper login opened, until it is logged out.
    std::atomic<bool> httpSessionOpen_{false};
    // The web port the last wrapper login reported, applied to the search record on the
    // device's thread (-1: none).
    std::atomic<int> loginWebPort_{-1};
    std::mutex holdMutex_;
    bool sessionHold_ = false;
    // What the device said of its activation after its search record was taken; the last
    // word counts.
    enum ActivationHeard { HeardNothing, HeardActivated, HeardNotActivated };
    std::atomic<int> activationHeard_{HeardNothing};
    mutable std::mutex shownStreamMutex_;
    ShownStreamValues shownStream_; // guarded by shownStreamMutex_
    // What the searches after an automatic upgrade heard of the device: who it is and where
    // it was listed as the chain began, the version it ran before its upload (as the device
    // itself reported it when its upload started, or why it could not be read) and the
    // version its pack states; what the current search heard of it (DeviceHearing) and, once
    // it has ended, the new version found and the address it came from; whether any search
    // heard the old version or another one, and the address the device's own last answer
    // with a version came from. Written by the search callbacks (SDK threads), the chain's
    // start, the upload's start and each search's start and end, read on the device's thread.
    std::mutex upgradeEvidenceMutex_;
    DeviceIdentity upgradeIdentity_;
    QString upgradeListedAddress_;
    VersionBefore versionBeforeUpload_;
    QString packVersion_;
    DeviceHearing upgradeSearchHearing_;
    QString upgradeSearchNewVersion_;
    QString upgradeSearchNewAddress_;
    bool upgradeSearchHeardOld_ = false;
    bool upgradeSearchHeardOther_ = false;
    QString upgradeSearchHeardAddress_;
    // The version the device itself reported when its upgrade's upload started (empty: not
    // read); written by the upgrade task, read when the upload's outcome is reported.
    VersionBefore versionAtUpgradeStart_;
    // What the device said as it last refused a step of its upgrade (NoteUpgradeRefusal).
    mutable std::mutex upgradeRefusalMutex_;
    UpgradeRefusal upgradeRefusal_; // guarded by upgradeRefusalMutex_
    // The password the activation before the upgrade sent; the device logs in with it
    // once activated. Written by the task before the run starts, read on the result.
    QString preActivationPassword_;

    // The session goes over the SDK wrapper (and the HTTP interface) rather than the
    // native protocol, by the same rule as the session start.
    bool UsesWrapperSession() const;
    // What the transport rules read of the device and the settings, for its current
    // operation, or for another.
    SessionRuleInput SessionRules() const;
    SessionRuleInput SessionRulesFor(int op) const;

    // The asynchronous client's half on the main thread (the second program): posts the
    // request and attaches the reply's handlers when the device still exists (null: the
    // request goes out unanswered, as a logout of a device already gone).
    static void SendHttpRequest(DeviceInfo* device, const DeviceHttpRequest& request);
    // The request's one outcome, on the device's thread: the device answered "success" with
    // this object (read off the GUI thread), or the request failed (transport, error status,
    // deadline; or the device's answer of another result), for which the failure handler is
    // handed the request with what a whole answer said (its status and result: answerStatus,
    // answerResult). The reply may be gone by then.
    void OnHttpReplyFinished(HttpAnswer answer, const QJsonObject& reply, const DeviceHttpRequest& request, int status,
                             const QString& result);

    // Twice the hold count, plus 1 once retired: one word, so that exactly one of the last
    // release and the retirement sees the device free and schedules its deletion, and a
    // release that does not free it touches nothing after letting go.
    std::atomic<int> lifetime_{0};
    const quint64 serial_;
};

// Holds a device for the lifetime of the object.
class DeviceHold {
public:
    explicit DeviceHold(DeviceInfo* device = nullptr) : device_(device)
    {
        if (device_)
            device_->Retain();
    }
    ~DeviceHold()
    {
        if (device_)
            device_->Release();
    }
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

private:
    DeviceInfo* device_;
};
