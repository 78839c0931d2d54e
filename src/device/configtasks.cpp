// Configuration export (operation 5) and import (operation 6): over the native protocol
// the library's export and import block, over the HTTP interface the key material, the
// proof of the login and "/API/Maintenance/ParamManagement/Get" or "/Set".

#include "device/configtasks.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/transportrules.h"
#include "device/workthreadpool.h"

#include <json/writer.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

QByteArray CompactJson(const Json::Value& v)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, v));
}

// The proof as the request's "data" members.
void AddProof(const ConfigProof& proof, Json::Value* data)
{
    if (proof.encryptedProof) {
        Json::Value& enc = (*data)["base_enc_password"];
        enc["cipher"] = ("0" + proof.cipher).toStdString();
        enc["peer_key"] = ("0" + proof.peerKey).toStdString();
        enc["seq"] = proof.seq;
    } else {
        Json::Value& auth = (*data)["base_secondary_authentication"];
        auth["cipher"] = proof.cipher.toStdString();
        auth["seq"] = proof.seq;
    }
}

// The key material and the proof built from its first entry; false when the device gave
// none that can be used.
bool FetchProof(HttpClient& client, const ConfigSession& session, ConfigProof* proof)
{
    const char* keyRequest = session.encryptedProof ? kKeyRequestPublic : kKeyRequestSalt;
    Json::Value keys;
    std::vector<KeyEntry> entries;
    if (!client.PostJson(DeviceBaseUrl(session.http) + "/API/Maintenance/TransKey/Get" + keyRequest)
        || !ParseJsonString(client.GetResponse(), &keys) || !ReadKeyList(keys, 1, &entries))
        return false;
    proof->encryptedProof = session.encryptedProof;
    proof->seq = entries[0].seq;
    if (!session.encryptedProof)
        return MakeSecondaryAuth(session.password, entries[0].key, entries[0].iter, &proof->cipher);
    // The public key's text starts with a marker character.
    return entries[0].key.size() > 1 && session.encrypt
           && session.encrypt(entries[0].key.mid(1), &proof->peerKey, &proof->cipher);
}

} // namespace

qint64 ConfigFileLimit(bool http, bool encodedFile)
{
    return http && encodedFile ? kMaxEncodedConfigFileBytes : kMaxConfigFileBytes;
}

QString ProposedExportFileName(const QString& deviceName)
{
    QString name;
    for (const QChar c : deviceName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c.isNull())
            continue;
        name += c;
    }
    // Removing ".." can make a new one ("...." less ".." is ".."): until none is left.
    while (name.contains(QLatin1String("..")))
        name.remove(QLatin1String(".."));
    name = name.trimmed();
    // A name starting with a dot would make a hidden file ("." alone: "..txt").
    while (name.startsWith(QLatin1Char('.')))
        name = name.mid(1).trimmed();
    return name.isEmpty() ? QStringLiteral("config.txt") : name + QStringLiteral(".txt");
}

QByteArray CleanConfigText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b != ' ' && b >= 0x20 && b <= 0x7F)
            out += c;
    }
    return out;
}

QByteArray BuildConfigExportBody(const ConfigProof& proof)
{
    Json::Value body(Json::objectValue);
    AddProof(proof, &body["data"]);
    body["version"] = "1.0";
    return CompactJson(body);
}

QByteArray BuildConfigImportBody(const ConfigProof& proof, const QByteArray& param)
{
    Json::Value body(Json::objectValue);
    Json::Value& data = body["data"];
    AddProof(proof, &data);
    data["param"] = param.toStdString();
    if (!proof.encryptedProof)
        body["version"] = "1.0";
    return CompactJson(body);
}

int ReadConfigExportReply(const QByteArray& replyText, bool encodedFile, QByteArray* fileBytes)
{
    Json::Value reply;
    if (!ParseJsonString(replyText, &reply) || !jsonread::IsSuccess(reply))
        return Status::ExportFailed;
    std::string text;
    if (!jsonread::ReadString(jsonread::Path(reply, {"data", "param"}), &text))
        return Status::ExportFailed;
    const QByteArray cleaned = CleanConfigText(QByteArray::fromStdString(text));
    bool ok = false;
    const QByteArray decoded = cleaned.isEmpty() ? QByteArray() : Base64Decode(cleaned, &ok);
    // Nothing to keep, or nothing an import could send back: no file is written.
    if (!ok || decoded.isEmpty())
        return Status::ExportFailed;
    if (decoded.size() > kMaxConfigFileBytes || cleaned.size() > kMaxEncodedConfigFileBytes) {
        qWarning("configuration export: %lld bytes, more than an import sends back (%lld): refused",
                 static_cast<long long>(decoded.size()), static_cast<long long>(kMaxConfigFileBytes));
        return Status::ExportFailed;
    }
    *fileBytes = encodedFile ? cleaned : decoded;
    return Status::ExportSucceeded;
}

QByteArray ConfigImportParam(const QByteArray& fileBytes, bool encodedFile)
{
    // A text editor's line breaks are not part of the encoded text.
    return encodedFile ? CleanConfigText(fileBytes) : Base64Encode(fileBytes);
}

std::unique_ptr<TQConfigImportBlock> BuildConfigImportBlock(const QString& path, const QByteArray& fileBytes)
{
    if (fileBytes.isEmpty() || fileBytes.size() > kMaxConfigFileBytes)
        return nullptr;
    auto block = std::make_unique<TQConfigImportBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->size = int32_t(sizeof *block);
    block->dataLength = int32_t(fileBytes.size());
    const QString fileName = QFileInfo(path).fileName();
    // Without its last four characters (the extension, usually); a shorter name whole.
    const QByteArray name = (fileName.size() >= 4 ? fileName.left(fileName.size() - 4) : fileName).toLatin1();
    std::memcpy(block->name, name.constData(), std::min<std::size_t>(std::size_t(name.size()), sizeof block->name));
    std::memcpy(block->data, fileBytes.constData(), std::size_t(fileBytes.size()));
    return block;
}

bool ReadConfigFile(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than allowed tells a file that is too long.
    const QByteArray content = file.read(maxBytes + 1);
    if (content.isEmpty() || content.size() > maxBytes)
        return false;
    *bytes = content;
    return true;
}

bool WriteConfigFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int ExportConfigHttp(const ConfigSession& session, bool encodedFile, QByteArray* fileBytes)
{
    HttpClient client;
    client.SetTarget(session.http);
    ConfigProof proof;
    if (!FetchProof(client, session, &proof))
        return Status::ExportFailed;
    client.PostJson(DeviceBaseUrl(session.http) + "/API/Maintenance/ParamManagement/Get"
                    + BuildConfigExportBody(proof));
    return ReadConfigExportReply(client.GetResponse(), encodedFile, fileBytes);
}

int ImportConfigHttp(const ConfigSession& session, bool encodedFile, const QByteArray& fileBytes)
{
    const QByteArray param = ConfigImportParam(fileBytes, encodedFile);
    if (param.isEmpty())
        return Status::ImportFailed;
    HttpClient client;
    client.SetTarget(session.http);
    ConfigProof proof;
    if (!FetchProof(client, session, &proof))
        return Status::ImportFailed;
    client.PostJson(DeviceBaseUrl(session.http) + "/API/Maintenance/ParamManagement/Set"
                    + BuildConfigImportBody(proof, param));
    // The device decides: a reply that is no success is a refusal, whatever the status.
    Json::Value reply;
    return ParseJsonString(client.GetResponse(), &reply) && jsonread::IsSuccess(reply) ? Status::ImportSucceeded
                                                                                       : Status::ImportFailed;
}

// ---- The device's tasks ----

namespace {

bool NativeSessionOpen(const DeviceInfo* d) { return d->nativeSession.load().IsOpen(); }
bool HttpSessionOpen(const DeviceInfo* d) { return !d->onvifDevice && !d->cookie.isEmpty(); }

// The transport the configuration goes over, by its own rule, made anew by each task. The
// session was opened by the same rule; a device whose open session is not that
// transport's (the protocol changed in between, an ONVIF device) gets no configuration
// moved over another one.
enum class ConfigPath { Native, Http, None };

ConfigPath PathOf(const DeviceInfo* d)
{
    const bool http = ConfigUsesHttp(CurrentCompanyId(), CurrentProtocol());
    if (http ? HttpSessionOpen(d) : NativeSessionOpen(d))
        return http ? ConfigPath::Http : ConfigPath::Native;
    qWarning("configuration: no %s session open", http ? "HTTP" : "native");
    return ConfigPath::None;
}

ConfigSession SessionOf(DeviceInfo* d)
{
    ConfigSession s;
    s.http = d->HttpTarget();
    s.encryptedProof = CurrentBrand().configPages.encryptedConfigProof;
    s.password = d->password;
    s.encrypt = [d](const QByteArray& key, QByteArray* own, QByteArray* cipher) {
        return d->EncryptPassword(key, own, cipher);
    };
    return s;
}

// What the native export hands its callback: the payload, copied before the call returns.
struct ExportCollector {
    QByteArray payload;
    bool called = false;
};

void CollectExport(const void* block, int32_t payloadLength, void* user)
{
    auto* collector = static_cast<ExportCollector*>(user);
    if (!collector || !block || payloadLength < 0 || payloadLength > kMaxConfigFileBytes)
        return;
    collector->payload = QByteArray(static_cast<const char*>(block) + TQ_EXPORT_HEADER_SIZE, payloadLength);
    collector->called = true;
}

int ExportConfigNative(DeviceInfo* d, QByteArray* fileBytes)
{
    ExportCollector collector;
    TQExportBackupRequest request{};
    request.user = &collector;
    request.onData = &CollectExport;
    // An empty configuration is no backup; a larger one than the import block holds never
    // reaches the collector.
    if (NativeLibrary::ExportBackup(d->nativeSession.load(), &request) != TQ_OK || !collector.called
        || collector.payload.isEmpty())
        return Status::ExportFailed;
    *fileBytes = collector.payload;
    return Status::ExportSucceeded;
}

int ImportConfigNative(DeviceInfo* d, const QByteArray& fileBytes)
{
    const std::unique_ptr<TQConfigImportBlock> block = BuildConfigImportBlock(d->importPath, fileBytes);
    if (!block)
        return Status::ImportFailed;
    return NativeLibrary::ImportConfig(d->nativeSession.load(), block.get()) == TQ_OK ? Status::ImportSucceeded
                                                                                      : Status::ImportFailed;
}

} // namespace

void DeviceInfo::ExportConfigTask(DeviceInfo* d)
{
    if (!d)
        return;
    // The operation goes on on the device's thread and ends there; it is known by its turn.
    const quint64 turn = d->SessionTurn();
    // The device is asked on this worker thread: a silent one holds nobody but this task.
    QByteArray bytes;
    int status = Status::ExportFailed;
    switch (PathOf(d)) {
    case ConfigPath::Native: status = ExportConfigNative(d, &bytes); break;
    case ConfigPath::Http: status = ExportConfigHttp(SessionOf(d), d->encodedFile, &bytes); break;
    case ConfigPath::None: break;
    }
    // The file is chosen and written on the device's thread, whose dialogs the user sees;
    // the open session holds the device until the operation ends there.
    QueueCall(
        d, [d, bytes, status, turn] { d->SaveExportedConfig(bytes, status, turn); }, Qt::QueuedConnection);
}

void DeviceInfo::SaveExportedConfig(const QByteArray& bytes, int status, quint64 turn)
{
    if (status == Status::ExportSucceeded) {
        // A refused or unreadable reply asks for no file: the file chosen last stays as it was.
        DevicePage* page = Reporter();
        const QString path = page ? page->ChooseExportFile(this, ProposedExportFileName(GetDevName())) : QString();
        if (page && path.isEmpty()) {
            // The user chose no file: nothing was written, nothing failed; the row shows
            // again what it showed before the export.
            qDebug("configuration export: no file chosen");
            WorkThreadPool::GetInstance()->AddTask(
                [turn](DeviceInfo* device) { device->FinishOperation(turn, EndReport::Undone); }, this, 1);
            return;
        }
        if (path.isEmpty() || !WriteConfigFile(path, bytes))
            status = Status::ExportFailed;
    }
    qDebug("configuration export: %lld bytes, status %d", static_cast<long long>(bytes.size()), status);
    SetState(status);
    // The session ends off this thread: a logout can wait as long as any request.
    WorkThreadPool::GetInstance()->AddTask([turn](DeviceInfo* device) { device->FinishOperation(turn); }, this, 1);
}

void DeviceInfo::ImportConfigTask(DeviceInfo* d)
{
    if (!d)
        return;
    QByteArray bytes;
    int status = Status::ImportFailed;
    const ConfigPath path = PathOf(d);
    const qint64 limit = ConfigFileLimit(path == ConfigPath::Http, d->encodedFile);
    if (path == ConfigPath::None || !ReadConfigFile(d->importPath, limit, &bytes))
        status = Status::ImportFailed;
    else if (path == ConfigPath::Native)
        status = ImportConfigNative(d, bytes);
    else
        status = ImportConfigHttp(SessionOf(d), d->encodedFile, bytes);
    qDebug("configuration import: %lld bytes, status %d", static_cast<long long>(bytes.size()), status);
    d->SetState(status);
    d->Report(false);
    d->Disconnect();
}
