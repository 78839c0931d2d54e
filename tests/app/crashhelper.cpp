// Crashes on purpose, in the way its argument names, with the crash-dump writer installed.

#include "app/minidumper.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {
// An address in the unmapped first page, not null, so that no sanitizer reports the store
// before the processor faults.
volatile uintptr_t g_bad = 16;

void Segv()
{
    *reinterpret_cast<volatile int*>(g_bad) = 1;
}

int Recurse(int depth)
{
    volatile char block[4096];
    block[0] = char(depth);
    return Recurse(depth + 1) + block[0];
}

void* RecurseThread(void*)
{
    Recurse(0);
    return nullptr;
}
} // namespace

int main(int argc, char* argv[])
{
    MiniDumper dumper(true);
    if (!dumper.IsInstalled())
        return 3;
    const char* what = argc > 1 ? argv[1] : "";
    if (!strcmp(what, "segv")) {
        Segv();
    } else if (!strcmp(what, "abort")) {
        abort();
    } else if (!strcmp(what, "throw")) {
        throw std::runtime_error("nobody catches this");
    } else if (!strcmp(what, "qfatal")) {
        QCoreApplication app(argc, argv);
        qFatal("fatal on purpose");
    } else if (!strcmp(what, "fpe")) {
        raise(SIGFPE);
    } else if (!strcmp(what, "overflow-thread")) {
        // A stack overflow on a thread that someone else started: only an alternate signal
        // stack lets the handler run.
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_create(&thread, &attr, RecurseThread, nullptr);
        pthread_join(thread, nullptr);
    } else if (!strcmp(what, "two-threads")) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        auto crash = [&] {
            ++ready;
            while (!go.load()) {
            }
            Segv();
        };
        std::thread a(crash), b(crash);
        while (ready.load() < 2) {
        }
        go = true;
        a.join();
        b.join();
    }
    return 0;
}
