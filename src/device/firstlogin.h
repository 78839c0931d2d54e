#pragma once
// A device's first login: the process-wide mark that a device still waits for its first
// password, the reading of the device's first-login probe reply, and the first-password
// save over TQNet, whose outcome reaches a registered receiver as a QConnectEvent.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class QObject;

// Set while the last probe found a device without a password (and at program start);
// TQNet logins of the brands that wait for the first password are held back meanwhile.
std::atomic<bool>& FirstLoginPending();

// The path of the probe on the device's default HTTP port.
extern const char kFirstLoginProbePath[];

// The flag of a probe reply taken as UTF-8 text: the last of the 16 characters that start
// at "FirstLoginFlag" read as a digit (0 to 9); 0 without the key or when that character is
// not a digit.
int ReadFirstLoginFlag(const QByteArray& body);

// The longest first password the save takes, in UTF-8 bytes.
constexpr int kMaxFirstPasswordBytes = 255;

// Sends the first password to the device at ip:port. The status (125 saved, 2 not taken,
// 101, 103..109) arrives as a QConnectEvent posted to the receiver while it is registered.
// Returns the library's handle; 0 when nothing was sent (refused by the library, an empty
// password or one longer than kMaxFirstPasswordBytes, which is never cut).
int StartFirstPasswordSave(const QString& ip, quint32 port, const QString& password, QObject* receiver);

// A receiver is registered while it can take the save's status; the library calls back on
// its own thread and has no stop, so a receiver unregisters before it goes away.
void RegisterFirstPasswordReceiver(QObject* receiver);
void UnregisterFirstPasswordReceiver(QObject* receiver);

// The save's status callback (the library's convention).
void OnFirstPasswordStatus(std::int32_t code, void* receiver);
