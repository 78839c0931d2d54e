// Operation 23: the device's name and type.

#include "device/customfactory.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/httpclient.h"
#include "device/identityblock.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/transportrules.h"

#include "TQNet.h"

#include <json/writer.h>

#include <cstring>

QByteArray IdentityFieldText(const QByteArray& text, bool utf8)
{
    if (text.size() <= kIdentityTextBytes)
        return text;
    int end = kIdentityTextBytes;
    // Back to the start of the character the cut would split.
    if (utf8) {
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    return text.left(end);
}

QByteArray BuildCustomFactoryBlock(const QByteArray& name, const QByteArray& type, bool latin1)
{
    const auto text = [latin1](const QByteArray& bytes) {
        return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    };
    IdentityBlock block;
    if (!type.isEmpty())
        block.SetDeviceType(text(type));
    if (!name.isEmpty())
        block.SetDeviceName(text(name));
    QByteArray bytes = block.Bytes();
    if (latin1) {
        // The block writes UTF-8; this brand's devices read their fields as Latin-1.
        const auto put = [&bytes](int offset, int size, const QByteArray& value) {
            if (value.isEmpty())
                return;
            const QByteArray cut = IdentityFieldText(value, false);
            bytes.replace(offset, size, QByteArray(size, '\0'));
            bytes.replace(offset, cut.size(), cut);
        };
        put(IdentityBlock::kOffsetDeviceType, IdentityBlock::kDeviceTypeSize, type);
        put(IdentityBlock::kOffsetDeviceName, IdentityBlock::kDeviceNameSize, name);
    }
    return bytes;
}

QByteArray BuildCustomFactoryBody(const QByteArray& name, const QByteArray& type)
{
    Json::Value body(Json::objectValue);
    Json::Value& data = body["data"];
    data = Json::Value(Json::objectValue);
    if (!name.isEmpty())
        data["device_name"] = name.toStdString();
    if (!type.isEmpty())
        data["device_type"] = type.toStdString();
    body["version"] = "1.0";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, body));
}

int CustomFactoryReplyStatus(const QByteArray& replyText)
{
    Json::Value reply;
    if (!ParseJsonString(replyText, &reply))
        return Status::SetBadReply;
    return jsonread::IsSuccess(reply) ? Status::SetSucceeded : Status::SetFailed;
}

namespace {

int CustomFactoryHttp(DeviceInfo* d, const QByteArray& name, const QByteArray& type)
{
    const DeviceHttpTarget target = d->HttpTarget();
    HttpClient client;
    client.SetTarget(target);
    client.SetCredentials(d->user.toLatin1(), d->password.toLatin1());
    // The reply decides, whatever the status: a failed post leaves no JSON behind.
    client.PostJson(DeviceBaseUrl(target) + "/API/Maintenance/Customfactory/Set" + BuildCustomFactoryBody(name, type));
    return CustomFactoryReplyStatus(client.GetResponse());
}

int CustomFactoryNative(DeviceInfo* d, bool latin1)
{
    d->identityBlock = BuildCustomFactoryBlock(d->nameBytes, d->typeBytes, latin1);
    if (d->identityBlock.size() != kIdentityBlockSize)
        return Status::SetFailed;
    TQParamSetExRequest request{};
    request.command = 216;
    request.parameter = 700;
    request.block = d->identityBlock.constData();
    request.blockSize = kIdentityBlockSize;
    request.apply = 1;
    return NativeLibrary::SetParamEx(d->nativeSession.load(), &request) > 0 ? Status::SetSucceeded : Status::SetFailed;
}

} // namespace

void DeviceInfo::CustomFactoryTask(DeviceInfo* d)
{
    if (!d)
        return;
    const bool latin1 = CurrentBrand().device.latin1Identity;
    const bool http = CustomFactoryUsesHttp(CurrentCompanyId(), CurrentProtocol());
    int status = Status::SetFailed;
    // Over the transport the operation's rule names, whose session the start opened: the
    // HTTP interface of a wrapper login, or the native protocol's identity block. A device
    // whose open session is another one (the protocol changed in between, an ONVIF device)
    // gets nothing over that one. JSON carries UTF-8, whatever bytes the block takes.
    if (d->onvifDevice) {
        qWarning("name and type: no session of its transport on an ONVIF device");
    } else if (http && !d->cookie.isEmpty()) {
        const auto utf8 = [latin1](const QByteArray& bytes) {
            return IdentityFieldText(latin1 ? QString::fromLatin1(bytes).toUtf8() : bytes, true);
        };
        status = CustomFactoryHttp(d, utf8(d->nameBytes), utf8(d->typeBytes));
    } else if (!http && d->nativeSession.load().IsOpen()) {
        status = CustomFactoryNative(d, latin1);
    } else {
        qWarning("name and type: no %s session open", http ? "HTTP" : "native");
    }
    d->SetState(status);
    d->Report(false);
    d->Disconnect();
}
