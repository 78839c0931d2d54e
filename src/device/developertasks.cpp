// The developer switches (telnet and the log export to disk): their query over the HTTP
// interface, and the set, for which the devices define no request.

#include "device/developertasks.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/transportrules.h"

#include <json/writer.h>

#include <cstdint>

namespace {

// A switch as the table shows it: a boolean as "true" or "false", a text as it is, a whole
// number in decimal, a missing member as nothing. False for a value that is no switch (an
// object, an array, a fraction).
bool SwitchText(const Json::Value& data, const char* key, QString* out)
{
    const Json::Value& v = jsonread::Member(data, key);
    bool on = false;
    std::string text;
    std::int64_t number = 0;
    if (v.isNull())
        out->clear();
    else if (jsonread::ReadBool(v, &on))
        *out = on ? QStringLiteral("true") : QStringLiteral("false");
    else if (jsonread::ReadString(v, &text))
        *out = QString::fromStdString(text);
    else if (jsonread::ReadInt64(v, &number))
        *out = QString::number(number);
    else
        return false;
    return true;
}

void EndDeveloperTask(DeviceInfo* d)
{
    d->Report(false);
    d->Disconnect();
}

} // namespace

QByteArray BuildDeveloperQueryBody(const QString& telnetSwitchText)
{
    Json::Value body(Json::objectValue);
    if (telnetSwitchText == QLatin1String("true"))
        body["data"] = "";
    body["version"] = "1.0";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, body));
}

int ReadDeveloperSwitches(const QByteArray& replyText, QString* telnet, QString* exportDisk)
{
    Json::Value reply;
    if (!ParseJsonString(replyText, &reply))
        return Status::SwitchQueryBadReply;
    if (!jsonread::IsSuccess(reply))
        return Status::SwitchQueryFailed;
    const Json::Value& data = jsonread::Member(reply, "data");
    QString t, e;
    if (!SwitchText(data, "telnet_switch", &t) || !SwitchText(data, "export_disk_switch", &e))
        return Status::SwitchQueryFailed;
    *telnet = t;
    *exportDisk = e;
    return Status::SwitchQuerySucceeded;
}

void DeviceInfo::DeveloperModeQueryTask(DeviceInfo* d)
{
    if (!d)
        return;
    if (!CurrentTasksUseHttp()) {
        // The native protocol has no developer switches to read.
        d->SetState(Status::NotSupported);
        EndDeveloperTask(d);
        return;
    }
    const DeviceHttpTarget target = d->HttpTarget();
    HttpClient client;
    client.SetTarget(target);
    // The reply decides, whatever the status: a failed request leaves no JSON behind.
    client.PostJson(DeviceBaseUrl(target) + "/API/Maintenance/DeveloperMode/Get"
                    + BuildDeveloperQueryBody(d->telnetSwitchText));
    d->SetState(ReadDeveloperSwitches(client.GetResponse(), &d->telnetSwitchText, &d->exportDiskSwitchText));
    EndDeveloperTask(d);
}

void DeviceInfo::DeveloperModeSetTask(DeviceInfo* d)
{
    if (!d)
        return;
    // The devices define no request that sets the switches: the set ends as not supported
    // instead of leaving the row at "setting".
    d->SetState(Status::NotSupported);
    EndDeveloperTask(d);
}
