// The steps of the device-information operations that follow the session on the worker
// pool: NTP on (operation 7), the match-text query (operation 10) and the ONVIF network
// settings (operation 8); and the match column's comparison.

#include "device/deviceinfo.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "device/paramblock.h"
#include "device/recordtext.h"

#include "TQNet.h"
#include "TQOnvifs.h"

#include <cstring>

namespace {

constexpr int kTimeConfigCommand = 524;
constexpr int kMatchQueryCommand = 502;
// What the SDK returns when the device refused a query or a time command.
constexpr int kRefused = 2;

enum : int {
    kTextMatchSame = 146,
    kTextMatchDiffers = 147,
};

// Writes the address when the text is a valid dotted quad; otherwise the field keeps its
// bytes.
void PutIfAddress(const QString& text, std::uint8_t field[4])
{
    if (!text.isEmpty())
        ParseIpv4(text.toLatin1(), field);
}

// The port a query read for one web server (TQ_ONVIF_HTTP, TQ_ONVIF_HTTPS); 0 when the device
// names none.
int PortOf(const TQOnvifNetworkBlock& read, int protocol)
{
    if (protocol == read.webProtocol)
        return read.webPort;
    return protocol == TQ_ONVIF_HTTPS ? read.httpsPort : protocol == TQ_ONVIF_HTTP ? read.httpPort : 0;
}

// Which of the device's web servers, as a query read them (GetNetworkProtocols' HTTP and HTTPS),
// has this port, the session's first; TQ_ONVIF_SESSION_PROTOCOL when neither.
int ProtocolOfPort(const TQOnvifNetworkBlock& read, int port)
{
    if (port < 1 || port > 65535)
        return TQ_ONVIF_SESSION_PROTOCOL;
    const int session = read.webProtocol == TQ_ONVIF_HTTPS ? TQ_ONVIF_HTTPS : TQ_ONVIF_HTTP;
    const int other = session == TQ_ONVIF_HTTPS ? TQ_ONVIF_HTTP : TQ_ONVIF_HTTPS;
    for (int protocol : {session, other})
        if ((protocol == TQ_ONVIF_HTTPS ? read.httpsPort : read.httpPort) == port)
            return protocol;
    return TQ_ONVIF_SESSION_PROTOCOL;
}

QString AddressText(const std::uint8_t bytes[4])
{
    char text[16];
    FormatIpv4(bytes, text, sizeof text);
    return QString::fromLatin1(text);
}

// The network values an ONVIF change leaves in the device's record, which the table reads on
// the device's thread: they go in there. Empty texts and a port of 0 keep the record's own.
void PutNetworkRecord(DeviceInfo* device, const QString& ip, const QString& gateway, const QString& mask, int port,
                      int netMode)
{
    QueueCall(device, [device, ip, gateway, mask, port, netMode] {
        SearchDevRsp& record = device->searchInfo;
        if (!ip.isEmpty())
            PutRecordText(record.ip, ip);
        if (!gateway.isEmpty())
            PutRecordText(record.gateway, gateway);
        if (!mask.isEmpty())
            PutRecordText(record.mask, mask);
        if (port != 0)
            record.webPort = port;
        record.netMode = netMode;
    });
}

} // namespace

void DeviceInfo::EnableNtpTask()
{
    if (!NativeSessionOrNotSupported())
        return;
    TQTimeConfigBlock block;
    const TQParamQueryExRequest query = BlockQuery(kTimeConfigCommand, &block);
    const int read = NativeLibrary::QueryParamEx(nativeSession.load(), &query);
    if (read == 0 || read == kRefused) {
        SetState(Status::Failed);
        return;
    }
    block.ntpEnabled = 1;
    TQParamSetRequest set{};
    set.command = kTimeConfigCommand;
    set.block = &block;
    const int written = NativeLibrary::SetParam(nativeSession.load(), &set);
    SetState(written == 0 || written == kRefused ? Status::Failed : Status::Succeeded);
}

void DeviceInfo::QueryMatchString()
{
    TQMatchQueryBlock block;
    const TQParamQueryExRequest query = BlockQuery(kMatchQueryCommand, &block);
    // A device that refuses the command (2) has sent no text: that is a failed query too,
    // and the text read before stays.
    const int read = NativeLibrary::QueryParamEx(nativeSession.load(), &query);
    if (read == 0 || read == kRefused) {
        SetState(Status::QueryFailed);
        return;
    }
    // The text ends at its first zero byte, or at the end of its field. The match column reads
    // it on the device's thread: it goes in there, ahead of the operation's end.
    const char* text = block.matchText;
    const QString matchText = QString::fromLatin1(text, int(strnlen(text, sizeof block.matchText)));
    QueueCall(this, [this, matchText] { queriedMatchText = matchText; });
    SetState(Status::QuerySucceeded);
}

QString DeviceInfo::GetMatchText() const
{
    if (queriedMatchText.isEmpty() || expectedMatchText.isEmpty())
        return QString();
    return LangString(queriedMatchText == expectedMatchText ? kTextMatchSame : kTextMatchDiffers);
}

int DeviceInfo::OnvifWebPortToSend() const
{
    const ZQAppSetting* setting = ZQAppSetting::GetInstance();
    if (BrandProfileFor(CurrentCompanyId()).device.sessionBySearchSource && setting->searchPageCurrent.load())
        return searchSource != 0 ? newWrapperWebPort : newWebPort;
    return setting->curProtocol.load() != 0 ? newWebPort : newWrapperWebPort;
}

int DeviceInfo::OnvifStartPort()
{
    int port = onvifSessionPort.load();
    if (port == 0) {
        port = searchInfo.webPort;
        onvifSessionPort.store(port);
    }
    return port;
}

int DeviceInfo::OnvifShownPort(int readPort, int sessionPort, int startPort)
{
    const auto isPort = [](int p) { return p >= 1 && p <= 65535; };
    if (isPort(readPort))
        return readPort;
    return isPort(sessionPort) && sessionPort != startPort ? sessionPort : 0;
}

void DeviceInfo::OnvifModifyNetwork()
{
    const OnvifSession session = onvifSession.load();
    const int startPort = OnvifStartPort();
    // Where the session speaks: another XAddr than it started at after a TLS fallback.
    const int before = OnvifLibrary::SessionPort(session);
    TQOnvifNetworkBlock block;
    const TQParamQueryExRequest query = BlockQuery(kOnvifNetworkCommand, &block);
    const bool read = ZQAppSetting::GetInstance()->onvifTimeoutSet;
    if (read) {
        if (OnvifLibrary::QueryParamEx(session, &query) != 1) {
            SetState(Status::Failed);
            return;
        }
    }
    const TQOnvifNetworkBlock was = block;
    // A port goes only where the user typed one other than the row's: the row's port sent back
    // would move the web server when the row shows the device service's. It moves the web
    // server whose port the row shows, whichever protocol the session speaks; a row that shows
    // neither web server's port (the device service's own, or the https XAddr of a device that
    // names no HTTPS server) has nothing changed, as nothing says which one to move. Unread, it
    // goes to the session's protocol.
    const int readPort = read ? block.webPort : 0;
    const int rowPort = webPortAtNetworkParam;
    const int typedPort = OnvifWebPortToSend();
    const bool portChanged = typedPort != 0 && typedPort != rowPort;
    int protocol = TQ_ONVIF_SESSION_PROTOCOL;
    if (portChanged && read) {
        protocol = ProtocolOfPort(block, rowPort);
        if (protocol == TQ_ONVIF_SESSION_PROTOCOL) {
            SetState(Status::PortNotAWebPort);
            return;
        }
    }
    PutIfAddress(newIp, block.ip);
    PutIfAddress(newMask, block.mask);
    PutIfAddress(newGateway, block.gateway);
    if (portChanged) {
        block.webPort = typedPort;
        block.webProtocol = std::uint8_t(protocol);
    }
    block.netMode = std::uint8_t(newNetMode & 0xff);

    TQParamSetRequest set{};
    set.command = kOnvifNetworkCommand;
    set.block = &block;
    const int written = OnvifLibrary::SetParam(session, &set);
    // The web server's port moved, and the device service with it when it was served there,
    // from the XAddr the sessions start at: later sessions start there.
    const auto keepMovedPort = [&](int portNow) {
        const bool serviceMoved = read ? PortOf(was, protocol) == startPort : before == startPort;
        const int after = OnvifLibrary::SessionPort(session);
        if (portChanged && portNow == typedPort && serviceMoved && after >= 1 && after <= 65535)
            onvifSessionPort.store(read ? typedPort : after);
    };
    if (written == 1) {
        keepMovedPort(typedPort);
        const int port = portChanged ? typedPort : OnvifShownPort(readPort, OnvifLibrary::SessionPort(session), startPort);
        PutNetworkRecord(this, newIp, newGateway, newMask, port, newNetMode);
        SetState(Status::Succeeded);
        return;
    }
    // Refused part-way, after the device took its first steps (the gateway, the DNS server, the
    // port) and not the address: what it has now is read again, and the row and the later
    // sessions follow that.
    TQOnvifNetworkBlock now;
    const TQParamQueryExRequest again = BlockQuery(kOnvifNetworkCommand, &now);
    if (written != TQ_ONVIF_PARTLY_TAKEN || OnvifLibrary::QueryParamEx(session, &again) != 1) {
        SetState(Status::Failed);
        return;
    }
    const int portNow = PortOf(now, portChanged && read ? protocol : now.webProtocol);
    const bool isPort = portNow >= 1 && portNow <= 65535;
    keepMovedPort(portNow);
    PutNetworkRecord(this, AddressText(now.ip), AddressText(now.gateway), AddressText(now.mask), isPort ? portNow : 0,
                     now.netMode);
    SetState(Status::PartlyChanged);
}

void DeviceInfo::OnvifModifyNetworkTask(DeviceInfo* device)
{
    if (!device)
        return;
    const quint64 turn = device->SessionTurn();
    device->OnvifModifyNetwork();
    // The one end of the operation, failed or not: an end inside the step would give the
    // slot back before the last report is taken.
    device->FinishOperation(turn);
}
