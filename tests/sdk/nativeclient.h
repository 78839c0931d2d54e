#pragma once
// Opening native sessions against simulated devices and collecting what their callbacks say.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TQNet.h"

struct StatusLog {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> codes;    // status callbacks, in order
    std::vector<int32_t> messages; // message callbacks
    std::vector<std::thread::id> threads;
    int32_t handle = 0;            // set by the test; the status callback may use it
    bool fetchInfo = false;        // on 101, read the information block inside the callback
    int32_t infoResult = -1;
    TQDevInfoBlock info{};

    static void OnStatus(int32_t code, void* user)
    {
        auto* l = static_cast<StatusLog*>(user);
        if (code == 101 && l->fetchInfo) {
            int32_t h;
            {
                std::lock_guard<std::mutex> lock(l->m);
                h = l->handle;
            }
            l->infoResult = TQNetGetDevInfo(h, &l->info, int32_t(sizeof l->info));
        }
        std::lock_guard<std::mutex> lock(l->m);
        l->codes.push_back(code);
        l->threads.push_back(std::this_thread::get_id());
        l->cv.notify_all();
    }
    static void OnMessage(int32_t code, intptr_t, intptr_t, void* user)
    {
        auto* l = static_cast<StatusLog*>(user);
        std::lock_guard<std::mutex> lock(l->m);
        l->messages.push_back(code);
        l->cv.notify_all();
    }
    bool WaitCodes(size_t n, int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return codes.size() >= n; });
    }
    std::vector<int32_t> Codes()
    {
        std::lock_guard<std::mutex> lock(m);
        return codes;
    }
    std::vector<int32_t> Messages()
    {
        std::lock_guard<std::mutex> lock(m);
        return messages;
    }
};

// Starts a session; the handle is also kept in the log.
inline int32_t StartSession(StatusLog& log, const std::string& ip, int port, const char* user, const char* password,
                            uint8_t kind = 0)
{
    TQNetSessionStart s{};
    s.ip = ip.c_str();
    s.port = port;
    s.userName = user;
    s.password = password;
    s.user = &log;
    s.onStatus = StatusLog::OnStatus;
    s.onMessage = StatusLog::OnMessage;
    s.protocolKind = kind;
    std::lock_guard<std::mutex> lock(log.m); // the callback reads the handle only after this
    log.handle = TQNetConnectionStartEx(&s);
    return log.handle;
}

// Opens a session and waits for its outcome; the handle when it logged in, else 0.
inline int32_t Open(StatusLog& log, const std::string& ip, int port = 9000, const char* user = "admin",
                    const char* password = "Admin123")
{
    const int32_t h = StartSession(log, ip, port, user, password);
    if (!h || !log.WaitCodes(1, 10000) || log.Codes().front() != 101) {
        int32_t copy = h;
        if (copy)
            TQNetConnectionStop(&copy);
        return 0;
    }
    return h;
}
