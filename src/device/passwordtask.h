#pragma once
// Change of a device's administrator password: the first user record over the native
// protocol (command 505), or over the HTTP interface the administrator entry, the
// device's account rules, the key exchange and the encrypted new password. The requests
// are built apart from the sending, so that their exact form can be checked; the HTTP
// steps take every input explicitly, so that a single-device login changes a password the
// same way as a page's run.

#include "device/keyexchange.h"
#include "device/sessionhandle.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Fields of a 272-byte user record of command 505, in its two forms.
constexpr int kUserRecordChanged = 34;       // set to 1: the record carries a change
constexpr int kLongPasswordOffset = 80;
constexpr int kLongUserOffset = 112;
constexpr int kLongFieldBytes = 32;
constexpr int kShortPasswordOffset = 8;
constexpr int kShortUserOffset = 16;
constexpr int kShortFieldBytes = 8;
// The device information block tells the form: bit 0x08 of its byte 228.
constexpr int kDevInfoUserFormByte = 228;
constexpr int kDevInfoLongUserForm = 0x08;

// Writes the change into a user record: the new password and the account's user name, in
// the long or the short fields, each as Latin-1 with the rest of its field zero; marks the
// record changed. The user-name field always gets the account's own name: whatever else
// stood there would rename the account. False, the record untouched, when the record is not
// a whole record or a text does not fit its field (a longer password is never cut).
bool WriteUserRecordChange(QByteArray* record, bool longForm, const QString& user, const QString& newPassword);
// Whether a device information block (TQNet's, kDevInfoSize bytes) asks for the long
// record form; a block the device did not give (zeroed, or short) means the short form.
bool LongUserRecordForm(const QByteArray& info);

// The body of "/API/SystemConfig/User/Set": the administrator entry as the device gave it
// (null: none), with the encrypted new password ("0" before its cipher and peer key) and
// the proof of the login password.
QByteArray BuildSavePasswordBody(const Json::Value& admin, const QByteArray& passwordCipher,
                                 const QByteArray& peerKey, int publicSeq, const QByteArray& authCipher, int saltSeq);

// What the device's answer to the save means: Succeeded on "success"; PasswordRulesNotMet and
// PasswordTooWeak when the device's own account rules refuse the password; else Failed.
int SavePasswordStatus(const Json::Value& reply);

// The HTTP interface's password change, over an open session.
struct PasswordChange {
    DeviceHttpTarget http;
    int companyId = 0;     // whose account rules are checked before anything is sent
    QString user;
    QString password;      // the login password, proved by the secondary authentication
    QString newPassword;
    // Encrypts newPassword for the device key (Base64, marker removed); false on failure.
    std::function<bool(const QByteArray& deviceKey, QByteArray* ownKey, QByteArray* cipher)> encrypt;
};
// The status of the change: Succeeded, an account-rule status (52 to 60, before any key is
// asked for), SettingsUnreadable (the rules could not be read), the device's own refusal
// (SavePasswordStatus) or Failed. A new password longer than the encryption takes is
// refused before any request.
int ChangePasswordHttp(const PasswordChange& change);

// ---- Over a TQNet session ----

// The callbacks of the user-list query (TQNet's conventions): the 48-byte header and each
// 272-byte record, handed to the receiver before the query returns.
using UserListHeadCallback = void (*)(const void* head, void* receiver);
using UserRecordCallback = void (*)(const void* record, void* receiver);
// Asks the device for its user list (command 505); false when the device refused it.
bool QueryUserList(NativeSession session, UserListHeadCallback onHead, UserRecordCallback onRecord, void* receiver);
// Writes the change into the first record of a queried list (WriteUserRecordChange) and
// the whole list back: Succeeded, or Failed (no session, no record, a text that does not
// fit, a refused write). *records keeps the list as changed.
int WriteUserListChange(NativeSession session, QList<QByteArray>* records, bool longForm, const QString& user,
                        const QString& newPassword);
