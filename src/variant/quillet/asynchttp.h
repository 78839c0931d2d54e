#pragma once
// What the asynchronous client does beside the GUI thread: each reply's body is read into an
// object by a small pool of reader threads (the GUI thread only moves bytes), and the manual
// upgrade's key derivation runs as a worker-pool job. Tests see on which thread each runs.

#include <QByteArray>

#include <functional>

class QJsonObject;

enum class AsyncWork {
    ReadReply, // a reply's body parsed into an object
    DeriveKey, // the proof of the key material derived
};

// Called at the start of each piece of that work, on the thread that does it (tests only;
// set it before any work, clear it with an empty function).
void SetAsyncWorkProbeForTesting(std::function<void(AsyncWork)> probe);
void ProbeAsyncWork(AsyncWork work);

// The reply's body as an object: anything else (not JSON, not an object, nested deeper than
// any device reply, a key that repeats, too long) is an empty object. Any thread.
QJsonObject ReadReplyObject(const QByteArray& body);
