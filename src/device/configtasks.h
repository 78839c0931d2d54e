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

// The most a configuration file may hold: the data field of the native import block. A
// longer file is refused before anything is sent.
constexpr qint64 kMaxConfigFileBytes = qint64(sizeof(TQConfigImportBlock::data));

// The name the save dialog proposes: the device name without path separators, "..", NUL
// and control characters, then ".txt"; "config.txt" when nothing of the name is left.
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
// the reply is not JSON, not a success, its "param" is not a text, or (not encoded) the
// cleaned text is not Base64. A success without "param" gives an empty file.
int ReadConfigExportReply(const QByteArray& replyText, bool encodedFile, QByteArray* fileBytes);

// The "param" an import sends for a file's bytes: the cleaned text as it is (encoded), or
// the Base64 text of the bytes.
QByteArray ConfigImportParam(const QByteArray& fileBytes, bool encodedFile);

// The native import block of a file: its bytes and its name (without folder, less its
// last four characters, Latin-1, at most 32 bytes). Null when the file is empty or larger
// than the block holds.
std::unique_ptr<TQConfigImportBlock> BuildConfigImportBlock(const QString& path, const QByteArray& fileBytes);

// Reads a configuration file whole: false when it cannot be read, is empty or is larger
// than kMaxConfigFileBytes.
bool ReadConfigFile(const QString& path, QByteArray* bytes);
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
