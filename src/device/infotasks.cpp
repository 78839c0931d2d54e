// The steps of the device-information operations that run inside the event handler once
// the session is open: NTP on (operation 7), the match-text query (operation 10) and the
// ONVIF network settings (operation 8); and the match column's comparison.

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
    // The text ends at its first zero byte, or at the end of its field.
    const char* text = block.matchText;
    queriedMatchText = QString::fromLatin1(text, int(strnlen(text, sizeof block.matchText)));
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
    // The port read is the device's web server's for the session's protocol, the one a typed
    // port changes. A port goes only where the user typed one other than the row's: the row's
    // port sent back would move the web server when the row shows the device service's.
    const int readPort = read ? block.webPort : 0;
    const int rowPort = webPortAtNetworkParam;
    const int typedPort = OnvifWebPortToSend();
    const bool portChanged = typedPort != 0 && typedPort != rowPort;
    PutIfAddress(newIp, block.ip);
    PutIfAddress(newMask, block.mask);
    PutIfAddress(newGateway, block.gateway);
    if (portChanged)
        block.webPort = typedPort;
    block.netMode = std::uint8_t(newNetMode & 0xff);

    TQParamSetRequest set{};
    set.command = kOnvifNetworkCommand;
    set.block = &block;
    if (OnvifLibrary::SetParam(session, &set) != 1) {
        SetState(Status::Failed);
        return;
    }
    // Later sessions start where the service now is: it moved with the web server's port when
    // it was served there, from the XAddr the sessions start at.
    const int after = OnvifLibrary::SessionPort(session);
    if (before == startPort && after >= 1 && after <= 65535)
        onvifSessionPort.store(after);
    // The table reads the record on the device's thread: the new values go in there.
    const QString ip = newIp, gateway = newGateway, mask = newMask;
    const int recordPort = portChanged ? typedPort : OnvifShownPort(readPort, after, startPort);
    const int mode = newNetMode;
    QueueCall(this, [this, ip, gateway, mask, recordPort, mode] {
        if (!ip.isEmpty())
            PutRecordText(searchInfo.ip, ip);
        if (!gateway.isEmpty())
            PutRecordText(searchInfo.gateway, gateway);
        if (!mask.isEmpty())
            PutRecordText(searchInfo.mask, mask);
        if (recordPort != 0)
            searchInfo.webPort = recordPort;
        searchInfo.netMode = mode;
    });
    SetState(Status::Succeeded);
}

void DeviceInfo::OnvifModifyNetworkTask(DeviceInfo* device)
{
    if (!device)
        return;
    device->OnvifModifyNetwork();
    // The one end of the operation, failed or not: an end inside the step would give the
    // slot back before the last report is taken, and this one would then end the session of
    // the run that took it.
    device->FinishOperation();
}
