#include "device/deviceinfo.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/program.h"
#include "core/textids.h"
#include "device/deviceop.h"
#include "device/recordtext.h"
#include "device/transportrules.h"
#include "device/upgradevariant.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include <cstring>

namespace {

QMutex& KeyMutex()
{
    static QMutex m;
    return m;
}
QByteArray& InjectedKey()
{
    static QByteArray key;
    return key;
}

std::atomic<DeviceInfo::SessionCloser> g_sessionCloser{nullptr};

QString WithNumber(const QString& text, const QString& number)
{
    return text.contains(QLatin1String("%1")) ? text.arg(number) : text;
}

void AppendRecord(void* device, const void* record, int size, QList<QByteArray> DeviceInfo::*list)
{
    auto* d = static_cast<DeviceInfo*>(device);
    if (!d || !record)
        return;
    QMutexLocker lock(&d->recordMutex);
    (d->*list).append(QByteArray(static_cast<const char*>(record), size));
}

} // namespace

const TimeZoneTable& StandardTimeZones()
{
    static const TimeZoneTable table = {{
        {-12.0f, 0}, {-11.0f, 1}, {-10.0f, 2}, {-9.0f, 3},  {-8.0f, 4},  {-7.0f, 5},  {-6.0f, 6},
        {-5.0f, 7},  {-4.5f, 8},  {-4.0f, 9},  {-3.5f, 10}, {-3.0f, 11}, {-2.0f, 12}, {-1.0f, 13},
        {0.0f, 14},  {1.0f, 15},  {2.0f, 16},  {3.0f, 17},  {3.5f, 18},  {4.0f, 19},  {4.5f, 20},
        {5.0f, 21},  {5.5f, 22},  {5.75f, 23}, {6.0f, 24},  {6.5f, 25},  {7.0f, 26},  {8.0f, 27},
        {9.0f, 28},  {9.5f, 29},  {10.0f, 30}, {11.0f, 31}, {12.0f, 32}, {13.0f, 33},
    }};
    return table;
}

void CopyLatin1(const QString& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    const QByteArray bytes = text.toLatin1();
    const std::size_t n = std::min(std::size_t(bytes.size()), size - 1);
    std::memcpy(buffer, bytes.constData(), n);
    buffer[n] = '\0';
}

namespace {
std::atomic<int> g_liveDevices{0};
std::atomic<quint64> g_serials{0};
}

int DeviceInfo::LiveCount() { return g_liveDevices.load(); }

DeviceInfo::DeviceInfo(QObject* parent)
    : QObject(parent), timeZones(StandardTimeZones()), serial_(g_serials.fetch_add(1) + 1)
{
    g_liveDevices.fetch_add(1, std::memory_order_relaxed);
    std::memset(&searchInfo, 0, sizeof searchInfo);
    ZQAppSetting::GetInstance()->GetDefaultLogin(&user, &password);
    newPassword = password;
    // A move asked for from another thread runs in the device's own thread.
    connect(this, &DeviceInfo::moveToOtherThread, this, &QObject::moveToThread);
}

DeviceInfo::~DeviceInfo()
{
    // Ordered after the release that freed it, on whichever thread that ran, and after
    // a deferred delete asked for from another thread.
    TakeHandOver();
    (void)lifetime_.load(std::memory_order_acquire);
    g_liveDevices.fetch_sub(1, std::memory_order_relaxed);
    if (HasOpenHandles()) {
        if (SessionCloser closer = g_sessionCloser.load())
            closer(this);
    }
    LeaveLine();
}

// ---- Search record ----

void DeviceInfo::SetSearchInfo(const SearchDevRsp* record, bool onvifView)
{
    if (!record)
        return;
    const bool wrapperReply = searchSource == 1 || searchSource == 2;
    const bool whole = wrapperReply && (CurrentBrand().device.sessionBySearchSource || CurrentProtocol() != 1);
    if (whole) {
        std::memcpy(&searchInfo, record, sizeof searchInfo);
        ipv6Text = RecordText(searchInfo.ipv6Text);
    } else {
        std::memcpy(&searchInfo, record, SEARCH_DEV_RSP_SDK_SIZE);
        std::memset(searchInfo.devId, 0, sizeof searchInfo.devId);
        std::memset(searchInfo.devEnc, 0, sizeof searchInfo.devEnc);
        searchInfo.analogNum = record->sdkAnalogNum;
        if (record->ipv6Addr[0] != 0) {
            QString text;
            for (int i = 0; i < 16; i += 2) {
                if (i)
                    text += QLatin1Char(':');
                text += QStringLiteral("%1%2")
                            .arg(record->ipv6Addr[i], 2, 16, QLatin1Char('0'))
                            .arg(record->ipv6Addr[i + 1], 2, 16, QLatin1Char('0'));
            }
            ipv6Text = text;
        }
    }
    onvifService = onvifView ? record->onvifService : 0;
    onvifSessionPort.store(onvifView ? record->webPort : 0);
    if (onvifView) {
        // Of what follows the names, an ONVIF record carries only whether the device said it
        // waits for activation: the row says what the device said, never "activated" for it.
        const std::uint8_t firstLogin = record->firstLogin;
        const std::size_t from = offsetof(SearchDevRsp, p2pId);
        std::memset(reinterpret_cast<char*>(&searchInfo) + from, 0, sizeof searchInfo - from);
        searchInfo.firstLogin = firstLogin;
        searchInfo.netMode = 2;
        searchInfo.mediaPort = 0;
    }
    onvifDevice = onvifView;
}

// ---- An operation's inputs ----

void OperationInput::SetTaskParam(const LoginParam& login)
{
    WriteTaskParams(login, NewPasswordParam(), StreamParam());
}

void OperationInput::SetTaskParam(const LoginParam& login, const NewPasswordParam& change)
{
    WriteTaskParams(login, change, StreamParam());
}

void OperationInput::SetTaskParam(const LoginParam& login, const StreamParam& stream)
{
    WriteTaskParams(login, NewPasswordParam(), stream);
}

void OperationInput::WriteTaskParams(const LoginParam& login, const NewPasswordParam& change,
                                     const StreamParam& stream)
{
    user = login.user;
    password = login.password;
    newPassword = change.newPassword;
    streamKind = stream.streamKind;
    bitrate = stream.bitrate;
    customBitrateMode = stream.customBitrateMode;
    frameRateText = stream.frameRateText;
    codecText = stream.codecText;
    resolutionText = stream.resolutionText;
    customBitrate = stream.customBitrate;
    // The native protocol's records take the same values as numbers.
    static const char* const codecs[] = {"H264", "H265", "MJPEG", "H264+", "H265+"};
    codecIndex = 0;
    for (int i = 0; i < 5; ++i) {
        if (stream.codecText == QLatin1String(codecs[i])) {
            codecIndex = i;
            break;
        }
    }
    bool ok = false;
    const int rate = stream.frameRateText.toInt(&ok, 10);
    frameRate = ok ? rate : 0;
    sdkResolutionText = stream.resolutionText;
    bitrateIndex = stream.bitrateIndex;
}

void OperationInput::SetNetworkParam(const DeviceInfo& device, const NetworkParam& network)
{
    AddressParam address = network.address;
    address.webPort = 0;
    SetModifyParam(device, address);
    newDns1 = network.dns1.isEmpty() ? RecordText(device.searchInfo.dns1) : network.dns1;
    newDns2 = network.dns2.isEmpty() ? RecordText(device.searchInfo.dns2) : network.dns2;
    webPortAtNetworkParam = device.searchInfo.webPort;
    // Whichever way the change goes (TQNet, the wrapper, ONVIF), it sends this port.
    const quint16 web = network.address.webPort ? network.address.webPort : quint16(device.searchInfo.webPort);
    newWrapperWebPort = web;
    newWebPort = web;
}

void OperationInput::SetModifyParam(const DeviceInfo& device, const AddressParam& address)
{
    newIp = address.ip.isEmpty() ? device.GetIp() : address.ip;
    newMediaPort = address.mediaPort ? address.mediaPort : quint16(device.searchInfo.mediaPort);
    newWebPort = address.webPort ? address.webPort : quint16(device.searchInfo.webPort);
    newGateway = address.gateway.isEmpty() ? device.GetGateway() : address.gateway;
    newMask = address.mask.isEmpty() ? device.GetMask() : address.mask;
    newNetMode = address.netMode;
}

void OperationInput::SetConfigBlock(const void* block)
{
    if (block)
        identityBlock = QByteArray(static_cast<const char*>(block), kIdentityBlockSize);
}

void OperationInput::SetConfigTexts(const BoardId& boardId, const KeyId& keyId)
{
    boardIdText = boardId.text;
    keyIdText = keyId.text;
}

void OperationInput::SetOsdParam(const OsdParam& osd)
{
    osdValues = {osd.nameX, osd.nameY, osd.dateX, osd.dateY};
    osdChannelName = osd.channelName;
}

void OperationInput::SetInitPassword(const QString& password_, bool sync)
{
    ipcPasswordBytes = password_.toLatin1();
    syncPassword = sync;
}

void OperationInput::SetDefaultMode(int value)
{
    resetValue = value;
    resetMode = 2;
}

void OperationInput::SetDefaultKeepFlags(const ResetGroupChoice& g)
{
    const bool flags[] = {g.display, g.record, g.advanced, g.intelligent, g.network,
                          g.device, g.system, g.exceptNetwork, g.pairing, g.alarm, g.allNetwork};
    static_assert(sizeof flags == std::tuple_size<decltype(keepFlags)>::value, "one flag per group");
    for (std::size_t i = 0; i < keepFlags.size(); ++i)
        keepFlags[i] = flags[i] ? 1 : 0;
    resetMode = 0;
}

void OperationInput::SetDefaultKeepFlagsEx(const ResetItemChoice& c)
{
    const bool flags[] = {c.ai, c.alarm, c.channel, c.device, c.network, c.record, c.system, c.event, c.exceptNetwork};
    static_assert(sizeof flags == std::tuple_size<decltype(resetItems)>::value, "one flag per item");
    for (std::size_t i = 0; i < resetItems.size(); ++i)
        resetItems[i] = flags[i] ? 1 : 0;
    resetMode = 1;
}

void OperationInput::SetNameAndType(const QString& user_, const QString& password_, const QString& name,
                                    const QString& type)
{
    user = user_;
    password = password_;
    if (CurrentBrand().device.latin1Identity) {
        nameBytes = name.toLatin1();
        typeBytes = type.toLatin1();
    } else {
        nameBytes = name.toLocal8Bit();
        typeBytes = type.toLocal8Bit();
    }
}

bool DeviceInfo::UsesWrapperSession() const { return NetworkChangeUsesWrapper(SessionRules()); }

void DeviceInfo::ShowIdentity(const QString& name, const QString& type)
{
    // As the record carries them: UTF-8, whole characters, a terminating zero.
    const auto put = [](char* field, std::size_t size, const QString& text) {
        if (text.isEmpty())
            return;
        const QByteArray bytes = Utf8Prefix(text, int(size) - 1);
        std::memset(field, 0, size);
        std::memcpy(field, bytes.constData(), std::size_t(bytes.size()));
    };
    put(searchInfo.devName, sizeof searchInfo.devName, name);
    put(searchInfo.devType, sizeof searchInfo.devType, type);
}

// ---- Statuses ----

void DeviceInfo::SetTaskState(int status)
{
    // The device's own status only: the run of the operation it may be in keeps its own.
    SetState(status);
}

void DeviceInfo::ReportUploadOutcome()
{
    // Only the manual upgrade's own reports count: a late one after the device went on to
    // another operation tells its record nothing.
    const std::shared_ptr<DeviceUpgradeRecord> record = upgradeUpload.record;
    if (!record || currentOp.load() != OpUpgrade)
        return;
    const int status = overallStatus.load();
    int reason = UpgradeFailReasonForStatus(status);
    if (reason == ReasonNone && status != Status::Uploaded)
        return;
    // What the device said as it refused a step names the refusal: "does not match" only
    // where it found fault with the pack.
    const UpgradeRefusal said = UpgradeRefusalNoted();
    QString words;
    if (status == Status::UpgradeRejected && said.kind == UpgradeRefusal::Kind::Refused) {
        reason = ReasonDeviceRefused;
        words = said.Words();
    } else if (status == Status::UpgradeFailed && said.kind == UpgradeRefusal::Kind::NoToken) {
        reason = ReasonNoUpgradeToken;
    }
    // The version the device reported as its upload started is the record's version before,
    // where it could be read; taken with the upload's outcome, so no later upload sees it.
    VersionBefore before;
    {
        std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
        std::swap(before, versionAtUpgradeStart_);
    }
    std::function<void()> call;
    if (reason != ReasonNone) {
        // A failure after the version was read still names it.
        call = [record, reason, words, before] {
            if (!before.version.isEmpty())
                record->VersionAtStart(before.version);
            if (reason == ReasonDeviceRefused)
                record->DeviceRefused(words);
            else
                record->DeviceFailed(reason);
        };
    } else {
        call = [record, before] {
            if (before.lookalike)
                record->LookalikeBeforeUpgrade();
            if (!before.version.isEmpty())
                record->VersionAtStart(before.version);
            record->Uploaded();
        };
    }
    // The record and its run live on the GUI thread.
    if (const UpgradeVariant* variant = ProgramPart<UpgradeVariant>()) {
        variant->HandOverToVerifier(std::move(call));
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        QueueCall(app, std::move(call), Qt::QueuedConnection);
    }
}

QString DeviceInfo::StatusText(int status) const
{
    const int id = StatusTextId(status);
    if (id < 0)
        return QString();
    if (status == Status::Uploading)
        return LangString(TextId::UploadingPercent) + QString::number(progress.load());
    if (status == Status::UpgradeRejected) {
        // A refusal the device named otherwise than of the pack: in the program's words where
        // they fit, else in the device's own.
        const UpgradeRefusal said = UpgradeRefusalNoted();
        if (said.kind == UpgradeRefusal::Kind::Refused) {
            const int fits = UpgradeRefusalTextId(said);
            const QString why = fits >= 0 ? LangString(fits) : said.Words();
            const QString text = LangString(TextId::UpgradeRefusedBecause);
            return text.contains(QLatin1String("%1")) ? text.arg(why) : text;
        }
    }
    if (status == Status::WaitingForDevice) {
        // Read under the slot's lock: the working copy is replaced on a worker as the next
        // operation takes the slot.
        std::shared_ptr<DeviceUpgradeRecord> record;
        {
            std::lock_guard<std::mutex> lock(slotMutex_);
            record = shownUploadRecord_ ? shownUploadRecord_ : upgradeUpload.record;
        }
        return WithNumber(LangString(id), record ? QString::number(record->SecondsLeft()) : QString());
    }
    return LangString(id);
}

// ---- Getters ----

QString DeviceInfo::GetIp() const { return RecordText(searchInfo.ip); }
QString DeviceInfo::GetMask() const { return RecordText(searchInfo.mask); }
QString DeviceInfo::GetGateway() const { return RecordText(searchInfo.gateway); }
QString DeviceInfo::GetMac() const { return RecordText(searchInfo.mac); }
QString DeviceInfo::GetDevType() const { return RecordText(searchInfo.devType); }
QString DeviceInfo::GetDevName() const { return RecordText(searchInfo.devName); }
QString DeviceInfo::GetSoftwareVersion() const { return RecordText(searchInfo.software); }
QString DeviceInfo::GetSerialNumber() const { return RecordText(searchInfo.serialNumber); }
QString DeviceInfo::GetManufacture() const { return RecordText(searchInfo.manufacture); }
QString DeviceInfo::GetDevId() const { return RecordText(searchInfo.devId); }
QString DeviceInfo::GetDevEnc() const { return RecordText(searchInfo.devEnc); }

QString DeviceInfo::GetP2pId() const
{
    const unsigned char first = static_cast<unsigned char>(searchInfo.p2pId[0]);
    const bool alnum = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return alnum ? RecordText(searchInfo.p2pId) : QString();
}

bool DeviceInfo::IsActivated() const
{
    const int heard = activationHeard_.load();
    return heard == HeardNothing ? searchInfo.firstLogin == 0 : heard == HeardActivated;
}

int DeviceInfo::GetChannelCount() const
{
    const auto bounded = [](int count) { return count >= 0 && count <= kMaxDeviceChannels ? count : 0; };
    const int analog = bounded(searchInfo.analogNum);
    if (CurrentBrand().device.analogChannelCount && analog != 0)
        return analog;
    const int n = bounded(searchInfo.channelNum);
    const int s = bounded(searchInfo.sysChannelNum);
    return (s > 0 && s < n) ? s : n;
}

QString DeviceInfo::GetNetModeText() const
{
    switch (searchInfo.netMode) {
    case 0: return LangString(TextId::ModeDhcp);
    case 1: return LangString(TextId::ModePppoe);
    case 2: return LangString(TextId::ModeStatic);
    case 3: return LangString(TextId::Mode3g);
    case 4: return LangString(TextId::ModeWifi);
    default: return LangString(TextId::ModeUnknown);
    }
}

QString DeviceInfo::GetDevDateText() const
{
    const int year = searchInfo.year;
    const int month = searchInfo.month;
    const int day = searchInfo.day;
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return QString();
    return QStringLiteral("%1-%2-%3").arg(year).arg(month).arg(day);
}

int DeviceInfo::GetTaskValue() const { return customBitrateMode ? customBitrate : bitrate; }

DeviceInfo::ShownStreamValues DeviceInfo::ShownStream() const
{
    std::lock_guard<std::mutex> lock(shownStreamMutex_);
    return shownStream_;
}

void DeviceInfo::RecordShownStream()
{
    ShownStreamValues v;
    v.stream = streamKind;
    v.resolution = resolutionText;
    v.frameRate = frameRateText;
    v.codec = codecText;
    v.bitrate = GetTaskValue();
    v.bitrateIndex = bitrateIndex;
    v.setBitrate = bitrate;
    v.customBitrate = customBitrate;
    v.customBitrateMode = customBitrateMode;
    std::lock_guard<std::mutex> lock(shownStreamMutex_);
    shownStream_ = v;
}

void DeviceInfo::ForgetOtherShownStream()
{
    std::lock_guard<std::mutex> lock(shownStreamMutex_);
    if (shownStream_.stream != streamKind)
        shownStream_ = ShownStreamValues();
}

// ---- Record callbacks ----

void DeviceInfo::OnStreamRecord(const void* record, void* device)
{
    AppendRecord(device, record, kStreamRecordSize, &DeviceInfo::streamRecords);
}

void DeviceInfo::OnOsdRecord(const void* record, void* device)
{
    AppendRecord(device, record, kOsdRecordSize, &DeviceInfo::osdRecords);
}

void DeviceInfo::OnUserRecord(const void* record, void* device)
{
    AppendRecord(device, record, kUserRecordSize, &DeviceInfo::userRecords);
}

// ---- Key exchange ----

bool DeviceInfo::MakeSecondaryAuth(const QByteArray& saltText, QByteArray* result, int iterations) const
{
    return ::MakeSecondaryAuth(password, saltText, iterations, result);
}

bool DeviceInfo::EncryptPassword(const QByteArray& deviceKeyText, QByteArray* ownKeyText, QByteArray* cipherText) const
{
    QByteArray key;
    {
        QMutexLocker lock(&KeyMutex());
        key = InjectedKey();
    }
    return ::EncryptPassword(newPassword, deviceKeyText, key, ownKeyText, cipherText);
}

int DeviceInfo::GetAccountRules() const { return ::GetAccountRules(CurrentCompanyId(), HttpTarget(), user, newPassword); }

DeviceHttpTarget DeviceInfo::HttpTarget() const
{
    DeviceHttpTarget t;
    t.cookie = cookie;
    t.token = token;
    t.https = https;
    t.ip = GetIp();
    t.webPort = searchInfo.webPort;
    return t;
}

void DeviceInfo::SetPrivateKeyForTesting(const QByteArray& rawKey)
{
    QMutexLocker lock(&KeyMutex());
    InjectedKey() = rawKey;
}

// ---- Lifetime ----

void DeviceInfo::Retain() { lifetime_.fetch_add(2); }

void DeviceInfo::Release()
{
    // Last hold of a retired device (2 holds-worth plus the retired bit): free it.
    if (lifetime_.fetch_sub(2) == 3)
        deleteLater();
}

namespace {

// Retired devices are freed a slice at a time: a search's list of thousands, retired at once,
// would otherwise be freed in one pass of the event loop and hold the window up. Up to a slice
// of retirements a pass go to deleteLater at once, as any object's do; past it, the rest wait
// and the reaper hands the next slice to deleteLater in each later pass (so a device still
// goes only once control is back in the event loop).
constexpr int kFreeSlice = 2048;

class DeviceReaper : public QObject {
public:
    static DeviceReaper* Instance()
    {
        static DeviceReaper* reaper = [] {
            auto* r = new DeviceReaper; // lives as long as the process
            r->moveToThread(QCoreApplication::instance()->thread());
            return r;
        }();
        return reaper;
    }
    void Add(DeviceInfo* device)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            PostLocked(); // the next pass opens a new slice
            if (!queue_.empty() || directLeft_ <= 0) {
                queue_.push_back(device);
                return;
            }
            --directLeft_;
        }
        device->deleteLater();
    }
    int Pending() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(queue_.size());
    }

protected:
    void customEvent(QEvent*) override
    {
        std::vector<DeviceInfo*> slice;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posted_ = false;
            const std::size_t n = std::min<std::size_t>(queue_.size(), kFreeSlice);
            slice.assign(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
            queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
            directLeft_ = kFreeSlice - int(n);
            if (!queue_.empty())
                PostLocked();
        }
        for (DeviceInfo* d : slice)
            d->deleteLater();
    }

private:
    void PostLocked()
    {
        if (posted_)
            return;
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    mutable std::mutex mutex_;
    std::deque<DeviceInfo*> queue_;
    int directLeft_ = kFreeSlice; // retirements this pass may still hand to deleteLater at once
    bool posted_ = false;
};

} // namespace

int DeviceInfo::PendingFrees()
{
    return QCoreApplication::instance() ? DeviceReaper::Instance()->Pending() : 0;
}

void DeviceInfo::Retire()
{
    // Retired with no hold left: free it, in its slice where the device lives on the GUI thread.
    if (lifetime_.fetch_or(1) != 0)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && thread() == app->thread())
        DeviceReaper::Instance()->Add(this);
    else
        deleteLater();
}

void DeviceInfo::SetSessionCloser(SessionCloser closer) { g_sessionCloser.store(closer); }

bool DeviceInfo::HasOpenHandles() const
{
    return nativeSession.load().IsOpen() || onvifSession.load().IsOpen() || upgradeHandle.load() || activateHandle.load() || updateHandle.load()
           || upgradeSearchHandle.load() || preActivateHandle.load() || wrapperSession.load().IsOpen();
}
