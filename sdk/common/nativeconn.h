#pragma once
// The client end of one native-protocol connection: bounded blocking I/O on a TCP socket.
#include <atomic>
#include <cstdint>
#include <string>

#include "nativeproto.h"

namespace tqsdk::native {

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Begun { Ready, Pending, Refused };
    // Connects and waits up to quickMs for the device's HELLO: Ready (it came), Pending (still
    // on its way), Refused (the device refused or closed the connection).
    Begun Begin(uint32_t address, int port, int quickMs, const std::atomic<bool>& cancel);
    // Waits (bounded) for a HELLO still on its way.
    bool AwaitHello(int timeoutMs, const std::atomic<bool>& cancel);
    // Sends START, with encryption when asked.
    bool Start(bool encrypt);
    // One request and its reply (same sequence number); NOTIFY frames in between are skipped.
    // false on time-out, a broken connection or a reply that does not decode.
    bool Call(const Json::Value& head, const std::string& tail, Message* reply, int timeoutMs,
              const std::atomic<bool>& cancel);
    bool Send(const Message& message, int timeoutMs, const std::atomic<bool>& cancel);
    // Next frame; false on time-out (timedOut set), end of stream or error.
    bool Receive(Message* message, int timeoutMs, const std::atomic<bool>& cancel, bool* timedOut = nullptr);
    // Is there something to read right now (a frame, or the end of the stream)?
    bool Readable();
    // Unblocks every wait of another thread on this connection (used by stops).
    void Shutdown();
    bool Broken() const { return broken_; }
    const std::string& Nonce() const { return nonce_; }

private:
    bool ReadExact(char* out, size_t n, int timeoutMs, const std::atomic<bool>& cancel, bool* timedOut);
    bool WriteAll(const std::string& data, int timeoutMs, const std::atomic<bool>& cancel);

    std::atomic<int> fd_{-1};
    Channel channel_;
    uint32_t seq_ = 0;
    std::string nonce_, devicePublic_;
    bool hello_ = false, broken_ = false;
};

} // namespace tqsdk::native
