#pragma once
// A device's first login: the process-wide mark that a device still waits for its first
// password, the first-login probe and the reading of its reply, and the first-password save
// over TQNet. The probe's result and the save's outcome (a QConnectEvent) reach a registered
// receiver.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// Set while the last probe found a device without a password (and at program start);
// TQNet logins of the brands that wait for the first password are held back meanwhile.
std::atomic<bool>& FirstLoginPending();

// The path of the probe on the device's default HTTP port.
extern const char kFirstLoginProbePath[];

// The port the probe asks: 0, the device's default HTTP port, unless TQ_FIRST_LOGIN_PROBE_PORT
// names another (1 to 65535). A device's port 80 needs root: where devices serve the probe on
// an unprivileged port instead (the demo's farm of simulated devices), the program is pointed
// there.
int FirstLoginProbePort();

// The flag of a probe reply taken as UTF-8 text: the last of the 16 characters that start
// at "FirstLoginFlag" read as a digit (0 to 9); 0 without the key or when that character is
// not a digit.
int ReadFirstLoginFlag(const QByteArray& body);

// What one first-login probe came to.
struct FirstLoginProbeResult {
    enum Kind {
        Read,      // the device answered: the flag of a reply below status 400, else 0
        Failed,    // no connection, or it ended before an answer: read as an error reply, flag 0
        Unread,    // no answer within the bounds (the time-out passed, or the reply went past
                   // the reply limits): it changes nothing
        Cancelled, // a newer probe, or the page going away, ended it
    };
    Kind kind = Unread;
    int flag = 0;
};

// Asks the device at ip for its first-login state: a GET of kFirstLoginProbePath on its
// default HTTP port (or FirstLoginProbePort) through the blocking client, so the reply is read
// within the client's limits (the body after inflation, the header lines) and its connect and
// transfer time-outs.
// Blocks: never on the GUI thread. A set cancel flag (may be null) ends it early.
FirstLoginProbeResult ProbeFirstLogin(const QString& ip, const std::atomic<bool>* cancel = nullptr);
// The same probe of a request string of the blocking client ("http://", address, optionally
// ":" and a port, the path): the reading of any peer's answer.
FirstLoginProbeResult ProbeFirstLoginAt(const QByteArray& request, const std::atomic<bool>* cancel = nullptr);

// Runs ProbeFirstLogin on the worker pool. Its result goes to done, called in the receiver's
// thread, unless *cancel is set first or the receiver is no longer registered
// (RegisterFirstLoginReceiver).
void StartFirstLoginProbe(const QString& ip, QObject* receiver, std::shared_ptr<std::atomic<bool>> cancel,
                          std::function<void(const FirstLoginProbeResult&)> done);

// The longest first password the save takes, in UTF-8 bytes.
constexpr int kMaxFirstPasswordBytes = 255;

// Sends the first password to the device at ip:port. The status (125 saved, 2 not taken,
// 101, 103..109) arrives as a QConnectEvent posted to the receiver while it is registered.
// Returns the library's handle; 0 when nothing was sent (refused by the library, an empty
// password or one longer than kMaxFirstPasswordBytes, which is never cut).
int StartFirstPasswordSave(const QString& ip, quint32 port, const QString& password, QObject* receiver);

// A receiver is registered while it can take the save's status and its probes' results;
// they come from other threads (the library has no stop), so a receiver unregisters before
// it goes away.
void RegisterFirstLoginReceiver(QObject* receiver);
void UnregisterFirstLoginReceiver(QObject* receiver);

// The save's status callback (the library's convention).
void OnFirstPasswordStatus(std::int32_t code, void* receiver);
