#pragma once
// The device the simulator's fuzz harnesses talk to: a fresh state per input (so that inputs do
// not depend on one another), with an HTTP session and a native session already open, so that
// inputs reach the handlers behind the session checks. Seeds name them:
//   HTTP:   "Cookie: session=fuzzcookie" and "X-csrftoken: fuzztoken"
//   native: the connection is logged in as admin with the token "fuzznative"
#include "internal.h"
#include "cryptoutil.h"

namespace simfuzz {

inline devsim::DeviceState FreshDevice()
{
    static const tqsdk::X25519Pair key = tqsdk::X25519Generate();
    devsim::DeviceState s;
    s.setup.ip = "127.77.0.10";
    s.setup.mac = "02:54:51:4d:00:0a";
    s.setup.devId = "TQFUZZ";
    s.setup.devEnc = "KFUZZ";
    s.setup.serial = "SNFUZZ";
    s.exPrivate = key.privateKey;
    s.exPublic = key.publicKey;
    devsim::Session session;
    session.user = "admin";
    session.token = "fuzztoken";
    session.lastUse = devsim::Clock::now();
    s.sessions["fuzzcookie"] = std::move(session);
    s.nativeSessions["fuzznative"] = "admin";
    return s;
}

} // namespace simfuzz
