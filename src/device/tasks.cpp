// Worker-pool tasks: reboot, activation and default parameters.

#include "device/deviceinfo.h"

#include "core/appsetting.h"
#include "device/deviceop.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/requests.h"
#include "device/transportrules.h"

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include <json/writer.h>

#include <vector>

namespace {

// Narrows the text to Latin-1, then returns it as UTF-8: a character beyond Latin-1 is lost, while
// é passes through as byte E9 and comes out as C3 A9.
std::string Latin1Text(const QString& text) { return QString::fromLatin1(text.toLatin1()).toStdString(); }

// Drops the reply: the native reboot is judged by the return value of the request alone.
void IgnoreRemoteTestReply(std::intptr_t, std::intptr_t, std::intptr_t, void*) {}

} // namespace

// Works in two requests: the first fetches a key list, the second sends the password enciphered
// with the first key. RebootFailed is returned only for a readable reply that does not report
// success; a failure at an earlier step, or an unreadable reply, gives RebootBadReply.
int RebootOverHttp(const DeviceHttpTarget& target, const QString& password)
{
    HttpClient client;
    client.SetCookie(target.cookie);
    client.SetCsrfToken(target.token);
    client.SetHttps(target.https);
    client.SetHost(target.ip);
    const QByteArray base = DeviceBaseUrl(target);

    Json::Value keys;
    if (!client.PostJson(base + "/API/Maintenance/TransKey/Get" + kKeyRequestSalt)
        || !ParseJsonString(client.GetResponse(), &keys))
        return Status::RebootBadReply;
    std::vector<KeyEntry> entries;
    QByteArray cipher;
    // The short-circuit keeps entries[0] from being read unless the list was parsed. The key, its
    // iter and the seq sent below must come from the same entry.
    if (!ReadKeyList(keys, 1, &entries) || !MakeSecondaryAuth(password, entries[0].key, entries[0].iter, &cipher))
        return Status::RebootBadReply;
    // Whatever the status, the reply decides.
    client.PostJson(base + "/API/Maintenance/DeviceReboot/Set" + BuildRebootBody(cipher, entries[0].seq));
    Json::Value reply;
    // An unreadable reply does not prove that the device ignored the request, which had already
    // been sent by then.
    if (!ParseJsonString(client.GetResponse(), &reply))
        return Status::RebootBadReply;
    return jsonread::IsSuccess(reply) ? Status::RebootSucceeded : Status::RebootFailed;
}

// Puts the cipher and the seq of its key under data, with the version beside data at the top
// level.
QByteArray BuildRebootBody(const QByteArray& cipher, int seq)
{
    Json::Value body(Json::objectValue);
    Json::Value& auth = body["data"]["base_secondary_authentication"];
    auth["cipher"] = cipher.toStdString();
    auth["seq"] = seq;
    body["version"] = "1.0";
    Json::StreamWriterBuilder writer;
    // Empty indentation writes the JSON on one line, as the caller appends it directly to the
    // request path.
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, body));
}

// The result is JSON within JSON: the inner document, a device array with one element, is written
// to text and stored as a string in the outer data field, so a reader has to parse twice.
std::string BuildActivationText(const DeviceInfo& d, bool wrapperFields)
{
    const Json::StreamWriterBuilder writer; // the default, indented style
    Json::Value device(Json::objectValue);
    device["id"] = Latin1Text(d.GetDevId());
    device["key"] = Latin1Text(d.GetDevEnc());
    device["password"] = Latin1Text(d.newPassword);
    if (wrapperFields) {
        device["is sync pwd"] = d.syncPassword;
        device["conn ipc pwd"] = QString::fromLatin1(d.ipcPasswordBytes).toStdString();
    }
    Json::Value inner(Json::objectValue);
    inner["device"].append(device);
    Json::Value outer(Json::objectValue);
    outer["data"] = Json::writeString(writer, inner);
    outer["delay"] = 200;
    outer["timeout"] = 3000;
    return Json::writeString(writer, outer);
}

// Both ways of rebooting meet in the same ending: the status is set before the report, and the
// disconnect comes last because the native command needs the session. Native success means the
// library took the request; HTTP success means the device's reply said so.
void DeviceInfo::RebootSteps(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::RebootFailed;
    if (RebootUsesNativeCommand(CurrentCompanyId(), CurrentProtocol())) {
        TQRemoteTestRequest request{};
        request.command = 303;
        request.user = d;
        request.onReply = &IgnoreRemoteTestReply;
        // Loaded once, so the test and the call see the same handle even if the member changes in
        // between.
        const NativeSession session = d->nativeSession.load();
        status = session.IsOpen() && NativeLibrary::RemoteTest(session, &request) > 0 ? Status::RebootSucceeded : Status::RebootFailed;
    } else {
        status = RebootOverHttp(d->HttpTarget(), d->password);
    }
    d->SetState(status);
    d->Report(false);
    d->Disconnect();
}

void DeviceInfo::RebootTask(DeviceInfo* device) { RebootSteps(device); }

void DeviceInfo::RecoveryRebootTask(DeviceInfo* device) { RebootSteps(device); }

void DeviceInfo::InitializeTask(DeviceInfo* d)
{
    if (!d)
        return;
    const bool wrapperFields = ActivationUsesWrapperFields(CurrentCompanyId(), CurrentProtocol());
    // The id and key are required only in the wrapper form; otherwise they may go out empty.
    if (wrapperFields && (d->GetDevId().isEmpty() || d->GetDevEnc().isEmpty())) {
        d->SetState(Status::NotSupported);
        // The result event ends the device's activation.
        PostDeviceEvent(d, new QMultiEvent(EventMultiActivate, MultiNotSupport));
        return;
    }
    // Without a run the device's slot goes back at once; the page's timer ends its run (the
    // report, taken before, names the status the device stops at).
    const quint64 turn = d->SessionTurn();
    // The turn is captured by value, so the finish names this operation even if the device's
    // current turn has changed by then.
    const auto endWithoutRun = [d, turn] { d->FinishOperation(turn, EndReport::Unfinished); };
    if (d->newPassword.isEmpty()) {
        endWithoutRun();
        return;
    }
    const std::string text = BuildActivationText(*d, wrapperFields);
    // Recorded before the start: the run's result may be handled before this thread
    // comes back from the call.
    d->SetState(Status::Activating);
    int run = 0;
    {
        // Start and store share one lock, so code holding this mutex cannot see a started run
        // whose handle is still missing.
        std::lock_guard<std::mutex> lock(d->sessionMutex_);
        run = tq_start_multi_activate(text.c_str(), &DeviceInfo::MultiActivateResultCallback, d);
        if (run > 0)
            d->activateHandle.store(run);
    }
    if (run <= 0) {
        // Replaces the Activating set before the start, and does so before the finish, whose
        // report names the current status.
        d->SetState(Status::ActivationNotStarted);
        endWithoutRun();
        return;
    }
    d->SyncSessionHold();
    d->Report(false);
}

// Sends the reset when there is a native session; with or without one, it then reports and
// disconnects.
void DeviceInfo::RestoreDefaultParamsTask(DeviceInfo* d)
{
    if (!d)
        return;
    // The operation exists only over TQNet; without a TQNet session nothing is sent.
    if (d->NativeSessionOrNotSupported()) {
        TQResetBlock block{};
        // Zero-initialising leaves size at 0, so it is filled in by hand.
        block.size = int(sizeof block);
        for (int i = 0; i < 8; ++i)
            block.flags[i] = 1;
        // The request only points to the block, so both must stay in scope until SetParam returns.
        TQParamSetRequest request{};
        request.command = 521;
        request.block = &block;
        const bool ok = NativeLibrary::SetParam(d->nativeSession.load(), &request) > 0;
        d->SetState(ok ? Status::Succeeded : Status::Failed);
    }
    d->Report(false);
    d->Disconnect();
}
