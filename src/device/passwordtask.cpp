// Password change: the record and body builders, the HTTP steps and the device's task.

#include "device/passwordtask.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/transportrules.h"

#include "TQNet.h"

#include <json/writer.h>

#include <QMutexLocker>

#include <cstring>
#include <vector>

namespace {

// The device's bytes of a text: Latin-1, as the device keeps passwords and names.
bool FitsField(const QString& text, int field, QByteArray* bytes)
{
    *bytes = DevicePasswordBytes(text);
    // The second comparison refuses a text with a NUL inside: the bytes stop there, so "ab", NUL,
    // "cd" gives 2 bytes against 5 characters. A text may fill its field to the last byte, which
    // leaves no terminating zero.
    return bytes->size() <= field && bytes->size() == text.size();
}

// Checks nothing itself: WriteUserRecordChange has made sure of the record's size and that bytes
// fits the field before it calls this.
void PutField(QByteArray* record, int offset, int field, const QByteArray& bytes)
{
    // The whole field is cleared first, so that no tail of the old value survives: "abc" in an
    // 8-byte field is followed by five zeros.
    std::memset(record->data() + offset, 0, std::size_t(field));
    std::memcpy(record->data() + offset, bytes.constData(), std::size_t(bytes.size()));
}

// The user list of TQNet's parameter commands.
constexpr int kUserListCommand = 505;

// The rule texts 250 to 258 as the statuses that show them.
int RuleStatus(int rule)
{
    // Maps by distance, so the statuses must stand in the same order as the rule numbers: 253 lies
    // 3 above 250 and becomes PasswordSameAsUser + 3.
    if (rule >= RuleSameAsUser && rule <= RuleTooFewKinds)
        return Status::PasswordSameAsUser + (rule - RuleSameAsUser);
    // RuleNotFetched (202) ends here. RulePasswordOk must not be passed in, since it would come
    // out as an error too.
    return Status::SettingsUnreadable;
}

} // namespace

bool WriteUserRecordChange(QByteArray* record, bool longForm, const QString& user, const QString& newPassword)
{
    if (!record || record->size() != kUserRecordSize)
        return false;
    const int field = longForm ? kLongFieldBytes : kShortFieldBytes;
    QByteArray password, name;
    // Both texts are converted and checked before the first byte is written; that is what leaves
    // the record untouched on false.
    if (!FitsField(newPassword, field, &password) || !FitsField(user, field, &name))
        return false;
    // The two fields are adjacent in either form: 80 + 32 = 112 for the long one, 8 + 8 = 16 for
    // the short one. A write past the password field would therefore run into the user name.
    PutField(record, longForm ? kLongPasswordOffset : kShortPasswordOffset, field, password);
    PutField(record, longForm ? kLongUserOffset : kShortUserOffset, field, name);
    (*record)[kUserRecordChanged] = 1;
    return true;
}

bool LongUserRecordForm(const QByteArray& info)
{
    // The size test comes first because the byte is read without a further check; a block needs at
    // least 229 bytes. A byte of 0x0C has the bit and means the long form, 0x04 does not.
    return info.size() > kDevInfoUserFormByte
           && (std::uint8_t(info[kDevInfoUserFormByte]) & kDevInfoLongUserForm) != 0;
}

QByteArray BuildSavePasswordBody(const Json::Value& admin, const QByteArray& passwordCipher, const QByteArray& peerKey,
                                 int publicSeq, const QByteArray& authCipher, int saltSeq)
{
    // Works on a copy of the device's entry, so members this code does not know go back unchanged.
    // Without an entry it starts from an empty object, which then holds the new password alone.
    Json::Value entry = admin.isObject() ? admin : Json::Value(Json::objectValue);
    Json::Value enc(Json::objectValue);
    enc["cipher"] = "0" + passwordCipher.toStdString();
    enc["peer_key"] = "0" + peerKey.toStdString();
    // Each seq belongs to the key entry its value was made from: the public key's goes with the
    // encrypted password, the salt's with the proof below. The proof's cipher takes no "0" in
    // front.
    enc["seq"] = publicSeq;
    entry["base_enc_password"] = enc;
    Json::Value auth(Json::objectValue);
    auth["cipher"] = authCipher.toStdString();
    auth["seq"] = saltSeq;
    Json::Value body(Json::objectValue);
    body["data"]["base_secondary_authentication"] = auth;
    body["data"]["type"] = "SavePassword";
    body["data"]["user_info"]["ADMIN"] = entry;
    body["version"] = "1.0";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, body));
}

int SavePasswordStatus(const Json::Value& reply)
{
    const std::string result = jsonread::StringOr(reply, "result");
    if (result == "success")
        return Status::Succeeded;
    if (result == "rule_not_met")
        return Status::PasswordRulesNotMet;
    if (result == "weak_password")
        return Status::PasswordTooWeak;
    // Any other result text counts as a failure, so a refusal the device words differently is
    // still reported as one.
    return Status::Failed;
}

// Reads the administrator entry, checks the account rules, fetches both keys, makes the proof and
// the cipher, and only then saves. Each step returns at its first failure, so the device's
// settings stay as they were unless the last request is reached.
int ChangePasswordHttp(const PasswordChange& change)
{
    // The encryption takes at most kMaxPasswordBytes; a longer password is never cut.
    if (DevicePasswordBytes(change.newPassword).size() > kMaxPasswordBytes)
        return Status::Failed;
    const QByteArray base = DeviceBaseUrl(change.http);

    // The administrator entry, to be saved back with the new password in it.
    Json::Value admin;
    {
        HttpClient client;
        client.SetTarget(change.http);
        Json::Value reply;
        if (!client.PostJson(base + "/API/SystemConfig/User/Get") || !ParseJsonString(client.GetResponse(), &reply))
            return Status::Failed;
        // Only a failed request or unreadable JSON ends the change here. A readable reply without
        // success, or without an ADMIN object, leaves admin null, and BuildSavePasswordBody then
        // starts from an empty entry.
        if (jsonread::IsSuccess(reply)) {
            const Json::Value& entry = jsonread::Path(reply, {"data", "user_info", "ADMIN"});
            if (entry.isObject())
                admin = entry;
        }
    }

    // The account rules come before any key: a refused password costs no key request.
    const int rule = GetAccountRules(change.companyId, change.http, change.user, change.newPassword);
    if (rule != RulePasswordOk)
        return RuleStatus(rule);

    HttpClient client;
    client.SetTarget(change.http);
    Json::Value keys;
    std::vector<KeyEntry> entries;
    // The request names the salt before the public key, and the code below relies on that order:
    // entries[0] is used as the salt, entries[1] as the public key. Both must be there, hence the
    // 2.
    if (!client.PostJson(base + "/API/Maintenance/TransKey/Get" + kKeyRequestSaltPublic)
        || !ParseJsonString(client.GetResponse(), &keys) || !ReadKeyList(keys, 2, &entries))
        return Status::Failed;
    QByteArray auth, ownKey, cipher;
    // The proof is made from the current login password, not the new one. An iteration count out
    // of range, such as 0 or 1000001, fails here, before anything is saved.
    if (!MakeSecondaryAuth(change.password, entries[0].key, entries[0].iter, &auth))
        return Status::Failed;
    // The public key's text starts with a marker character.
    if (entries[1].key.isEmpty() || !change.encrypt || !change.encrypt(entries[1].key.mid(1), &ownKey, &cipher))
        return Status::Failed;
    client.PostJson(base + "/API/SystemConfig/User/Set"
                    + BuildSavePasswordBody(admin, cipher, ownKey, entries[1].seq, auth, entries[0].seq));
    Json::Value reply;
    // The outcome of the save is read from the reply text alone; a request that left no readable
    // JSON ends as Failed.
    if (!ParseJsonString(client.GetResponse(), &reply))
        return Status::Failed;
    return SavePasswordStatus(reply);
}

// ---- Over a TQNet session ----

bool QueryUserList(NativeSession session, UserListHeadCallback onHead, UserRecordCallback onRecord, void* receiver)
{
    if (!session.IsOpen())
        return false;
    TQParamQueryRequest query{};
    query.command = kUserListCommand;
    query.headerSize = kUserListHeadSize;
    query.onHeader = onHead;
    query.recordSize = kUserRecordSize;
    query.onRecord = onRecord;
    query.user = receiver;
    return NativeLibrary::QueryParam(session, &query) != 0;
}

int WriteUserListChange(NativeSession session, QList<QByteArray>* records, bool longForm, const QString& user,
                        const QString& newPassword)
{
    // Without a first record there is nothing to change.
    if (!session.IsOpen() || records->isEmpty()
        || !WriteUserRecordChange(&records->first(), longForm, user, newPassword))
        return Status::Failed;
    // The set request takes one contiguous block, so the records are joined: three of them make
    // 816 bytes. The buffer must outlive the SetParam call, which is given only a pointer to it.
    QByteArray all;
    for (const QByteArray& r : *records)
        all += r;
    TQParamSetRequest set{};
    set.command = kUserListCommand;
    set.records = all.constData();
    set.recordCount = records->size();
    return NativeLibrary::SetParam(session, &set) == 1 ? Status::Succeeded : Status::Failed;
}

// ---- The device's task ----

namespace {

// Queries the list into d->userRecords through the callback, changes a copy of it and writes that
// back over the same session.
int ChangePasswordNative(DeviceInfo* d)
{
    const NativeSession session = d->nativeSession.load();
    // The list's head is not read: only the records are written back.
    if (!QueryUserList(session, nullptr, &DeviceInfo::OnUserRecord, d))
        return Status::Failed;
    QList<QByteArray> records;
    {
        // The lock covers just the copy, so the mutex is not held during the device calls that
        // follow.
        QMutexLocker lock(&d->recordMutex);
        records = d->userRecords;
    }
    // A device that does not give its information block leaves it zeroed: the short form.
    QByteArray info(int(sizeof(TQDevInfoBlock)), '\0');
    NativeLibrary::GetDevInfo(session, info.data(), info.size());
    const int status = WriteUserListChange(session, &records, LongUserRecordForm(info), d->user, d->newPassword);
    QMutexLocker lock(&d->recordMutex);
    // The list is stored whatever the status, so after a refused write it can already hold the
    // changed first record.
    d->userRecords = records;
    return status;
}

} // namespace

void DeviceInfo::ChangePasswordTask(DeviceInfo* d)
{
    if (!d)
        return;
    {
        QMutexLocker lock(&d->recordMutex);
        // Emptied before the query, so that a record left from an earlier run cannot be taken for
        // the first one of this list.
        d->userRecords.clear();
    }
    int status = Status::Failed;
    if (CurrentTasksUseHttp()) {
        PasswordChange change;
        change.http = d->HttpTarget();
        change.companyId = CurrentCompanyId();
        change.user = d->user;
        change.password = d->password;
        change.newPassword = d->newPassword;
        // Captures the bare pointer. That is enough because ChangePasswordHttp calls it before
        // returning, while d is still in use by this task.
        change.encrypt = [d](const QByteArray& key, QByteArray* own, QByteArray* cipher) {
            return d->EncryptPassword(key, own, cipher);
        };
        status = ChangePasswordHttp(change);
    } else {
        status = ChangePasswordNative(d);
    }
    // The final state is set before the report goes out, and the session is closed last, when
    // neither transport needs it any more.
    d->SetState(status);
    d->Report(false);
    d->Disconnect();
}
