#pragma once
// A device's configuration saved to a file and loaded back: the texts and records the
// backup sends, the reading of the device's replies and the file forms, each apart from
// the sending so that their exact form can be checked.
//
// The configuration is opaque here: it is moved between the device and a file, never
// parsed, and never logged (only its length and the outcome are).

#include "device/keyexchange.h"

#include "TQNet.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The most configuration a device takes back at once: the data field of the native import
// block (and what the HTTP interface's import takes). A configuration file holds at most
// this many bytes, or, in the HTTP interface's encoded form, the Base64 text of that many
// (kMaxEncodedConfigFileBytes). An export refuses a configuration an import could not send
// back; an import refuses a longer file before anything is sent.
constexpr qint64 kMaxConfigFileBytes = qint64(sizeof(TQConfigImportBlock::data));
constexpr qint64 kMaxEncodedConfigFileBytes = (kMaxConfigFileBytes + 2) / 3 * 4;
// The limit of a file in the form the transport and the Encode choice give it.
qint64 ConfigFileLimit(bool http, bool encodedFile);

// The name the save dialog proposes: the device name without path separators, "..", NUL
// and control characters and without leading dots (no hidden file), then ".txt";
// "config.txt" when nothing of the name is left.
QString ProposedExportFileName(const QString& deviceName);

// The text of "param" as a file keeps it: every space removed, then every byte below 0x20
// or above 0x7F.
QByteArray CleanConfigText(const QByteArray& text);

// How the login is proved to the configuration requests, from the first entry of the key
// material: the salted proof, or (encryptedProof) the login password enciphered for the
// device's public key.
struct ConfigProof {
    bool encryptedProof = false;
    QByteArray cipher;  // Base64, without the "0" marker the encrypted form puts in front
    QByteArray peerKey; // encrypted form only; Base64, without the marker
    int seq = 0;
};
// The body of "/API/Maintenance/ParamManagement/Get": the proof and "version" "1.0".
QByteArray BuildConfigExportBody(const ConfigProof& proof);
// The body of "/API/Maintenance/ParamManagement/Set": the proof and "param"; "version"
// "1.0" unless the proof is the encrypted form.
QByteArray BuildConfigImportBody(const ConfigProof& proof, const QByteArray& param);

// Reads the export reply into the bytes of the file: ExportSucceeded, or ExportFailed when
// the reply is not JSON, not a success, has no "param" or one that is not a text, the
// cleaned text is not Base64 or decodes to nothing, or the configuration is larger than an
// import takes back (kMaxConfigFileBytes). An empty configuration is no backup.
int ReadConfigExportReply(const QByteArray& replyText, bool encodedFile, QByteArray* fileBytes);

// The "param" an import sends for a file's bytes: the cleaned text as it is (encoded), or
// the Base64 text of the bytes.
QByteArray ConfigImportParam(const QByteArray& fileBytes, bool encodedFile);

// The native import block of a file: its bytes and its name (without folder, less its
// last four characters unless it has fewer than four, Latin-1, at most 32 bytes). Null
// when the file is empty or larger than the block holds.
std::unique_ptr<TQConfigImportBlock> BuildConfigImportBlock(const QString& path, const QByteArray& fileBytes);

// Reads a configuration file whole: false when it cannot be read, is empty or is larger
// than maxBytes.
bool ReadConfigFile(const QString& path, qint64 maxBytes, QByteArray* bytes);
// Writes the bytes through a temporary file renamed over the path, so the file is the old
// one or the whole new one; false (the old file as it was) when that fails.
bool WriteConfigFile(const QString& path, const QByteArray& bytes);

// The HTTP interface's side of the backup, over an open session.
struct ConfigSession {
    DeviceHttpTarget http;
    bool encryptedProof = false;
    QString password; // the login password, for the salted proof
    // Enciphers the login password for the device key (Base64, marker removed).
    std::function<bool(const QByteArray& deviceKey, QByteArray* ownKey, QByteArray* cipher)> encrypt;
};
// The configuration as the file keeps it; ExportSucceeded or ExportFailed.
int ExportConfigHttp(const ConfigSession& session, bool encodedFile, QByteArray* fileBytes);
// ImportSucceeded when the device took the file and says so, else ImportFailed.
int ImportConfigHttp(const ConfigSession& session, bool encodedFile, const QByteArray& fileBytes);
