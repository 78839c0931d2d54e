#pragma once
// What crosses threads to a device object: the event classes and their type numbers, the
// codes they carry, the device status codes and the language text shown for each.

#include "device/devicestatus.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <string>

class QObject;

// Event type numbers (QEvent::Type values) used between objects.
enum CustomEventType {
    EventConnectStatus = 1000,     // QConnectEvent: session state change
    EventUpgradeProgress = 1001,   // QUpgradeEvent: manual upgrade
    EventSearchFinished = 1002,    // the device list was replaced
    EventMultiActivate = 1022,     // QMultiEvent: activation result (InitialDevice)
    EventMultiUpdate = 1023,       // QMultiEvent: network update result
    EventAutoUpgrade = 1024,       // QUpgradeEvent: automatic upgrade
    EventUpgradeSearch = 1025,     // QUpgradeEvent: search after an automatic upgrade
    EventPreActivate = 1027,       // QMultiEvent: activation before an automatic upgrade
    EventUpgradeVerified = 1029,   // the upgrade verification of a run finished
};

// Session codes of QConnectEvent.
enum SessionCode {
    SessionClosed = 3,
    SessionOpen = 101,
    SessionBadInput = 103,
    SessionRefused = 104,
    SessionLoginBlocked = 105,
    SessionRefusedOther = 112,
    SessionNetMessage = 113,
    SessionNeedsPassword = 125,
};

// Codes of QUpgradeEvent types 1001 and 1024.
enum UpgradeCode {
    UpgradeNewVersion = 0,
    UpgradeFailed = 390,
    UpgradeUploaded = 391,
    UpgradeNoFileName = 392,
    UpgradePackUnreadable = 393,
    UpgradeUploadProgress = 394,
    // The device refused the pack: the native library's report. Over the HTTP interface the
    // device refused a step by name (its answer to the key material, to the token request or
    // to the upload): the pack, or another refusal, which the device keeps with what it said
    // (DeviceInfo::UpgradeRefusalNoted, upgraderefusal.h) for the row and the record.
    UpgradePackRefused = 395,
    UpgradeSdkEnd2 = 396,
    UpgradeOldVersion = 397,
    UpgradeSdkProgressRecord = 402,
    UpgradeVerifyTick = 453,
    UpgradeNotBack = 454,
    UpgradeTokenIssued = 764,
    // The device answered the upgrade token request with success but without a token: nothing
    // was uploaded, and the upgrade failed (status 9, as every code without a status of its
    // own).
    UpgradeTokenMissing = 765,
};

// Results of the SDK wrapper's multi-device runs and of the search after an upgrade.
enum MultiResultCode {
    MultiSuccess = 11000,
    MultiNotSupport = 11001,
    MultiCheckError = 11002,
    MultiKeyError = 11003,
    MultiRuleNotMet = 11004,
    MultiWeakPassword = 11005,
    MultiActivated = 11006,
    MultiSaveFailed = 11007,
    MultiNoResponse = 11008,
    MultiNeedAuth = 11009,
    MultiUpdateFailed = 11010,
    MultiOther = 11011,
    MultiNeedAuthAgain = 11012,
    MultiIpcRuleNotMet = 11013,
    MultiSearchTimeout = 11014,
    MultiSearchUnusable = 11016,
    MultiSearchFound = 11018,
    MultiSearchGivenUp = 11019,
    MultiSearchAgain = 11020,
    // A search ended and the device answered with the version it had before its upload.
    MultiSearchOldVersion = 11021,
    // A search ended and the device answered, but only with versions that are neither the
    // one it had nor the pack's.
    MultiSearchOtherVersion = 11022,
    // The outcome cannot be told: a search heard more than one device under the MAC of a
    // device known by its MAC alone, or such a device answered from elsewhere than where it
    // is listed; or the device answered with a version and there is nothing to measure it by
    // (its version before the upgrade not read, and the pack states none).
    MultiSearchNotToldApart = 11023,
    // The outcome cannot be told: another device answers as it (an answer under its identity
    // from another address than the one it names, or answers from two addresses), in this
    // search or in the one that read its version before the upload.
    MultiSearchLookalike = 11024,
};

// The multi-device "result" text as a code (11000 to 11011, 11013): the one table of the
// texts a run reports. Activation and update runs each read a part of it
// (ActivationResultCode, UpdateResultCode).
int MultiResultFromText(const std::string& text);

class QConnectEvent : public QEvent {
public:
    explicit QConnectEvent(int code) : QEvent(QEvent::Type(EventConnectStatus)), code(code) {}
    int code;
};

class QMultiEvent : public QEvent {
public:
    QMultiEvent(int type, int code) : QEvent(QEvent::Type(type)), code(code) {}
    int code;
};

class QUpgradeEvent : public QEvent {
public:
    QUpgradeEvent(int type, int code, int value = 0, int extra = -1)
        : QEvent(QEvent::Type(type)), code(code), value(value), extra(extra)
    {
    }
    // From the native SDK's remote-upgrade callback: for code 402 arg points to its
    // progress record (code := signed byte 8, value := signed byte 9, extra := the 32-bit
    // int at byte 4); for any other code arg is the value itself.
    static QUpgradeEvent* FromSdk(int type, int code, const void* arg);

    int code;
    int value;
    int extra;
};

// Posts an event with normal priority; deletes it when the receiver is null.
void PostDeviceEvent(QObject* receiver, QEvent* event);

// Posted events and queued calls reach their thread through Qt's event queue, whose locks
// the thread checker of the sanitizer builds cannot see. The sender marks the hand-over
// before it posts and the receiver takes it first thing, so that what the event carries is
// ordered for the checker as it is for the program. (PostDeviceEvent marks by itself.)
void MarkHandOver();
void TakeHandOver();

// Runs fn in the receiver's thread (with the automatic connection, at once when that is
// this thread), the hand-over marked after everything the call carries has been copied.
template <class F>
void QueueCall(QObject* receiver, F fn, Qt::ConnectionType type = Qt::AutoConnection)
{
    struct Mark {
        Mark() = default;
        Mark(const Mark&) { MarkHandOver(); }
        Mark(Mark&&) noexcept { MarkHandOver(); }
    };
    // The mark comes last, so its copy is the last write of each copy of the call. The
    // call may be freed by the sender after it ran on the receiver: it marks its end and
    // its destructor takes that hand-over back.
    struct Call {
        F fn;
        Mark mark;
        void operator()()
        {
            TakeHandOver();
            fn();
            MarkHandOver();
        }
        Call(F f, Mark m) : fn(std::move(f)), mark(m) {}
        Call(const Call&) = default;
        Call(Call&&) = default;
        ~Call() { TakeHandOver(); }
    };
    QMetaObject::invokeMethod(receiver, Call{std::move(fn), Mark()}, type);
}

// Runs fn in thread t and waits until it has run, the hand-over marked both ways; nothing
// when t is not running. t must not be waiting for the calling thread.
void RunInThreadAndWait(QThread* t, const std::function<void()>& fn);

// ---- Device statuses ----

// Language text number of a device status, or -1 when the status shows no text.
int StatusTextId(int status);

