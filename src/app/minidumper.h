#pragma once
// The crash-dump writer. While it exists, a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, so also uncaught exceptions and qFatal) makes the first crashing thread write
// "<folder><name>_YYYY_MM_DD_hh_mm_ss.dmp" -- signal, fault address, registers, a
// backtrace and the memory map -- and end the process with 128 + the signal number.
// <folder> is the program folder, or TQ_DUMP_DIR when set; TQ_NO_CRASH_HANDLER=1 leaves
// the writer out (sanitizer runs, debugging). The handler runs on an alternate signal stack,
// so a stack overflow is caught too; every thread started while the writer is installed
// gets a stack of its own.

#include <cstddef>
#include <ctime>
#include <string>

class MiniDumper {
public:
    // With debugOutput, a dump that cannot be written reports why on the standard error.
    explicit MiniDumper(bool debugOutput);
    ~MiniDumper();
    MiniDumper(const MiniDumper&) = delete;
    MiniDumper& operator=(const MiniDumper&) = delete;

    bool IsInstalled() const { return installed_; }

    // The dump file name for a local time given as seconds since the epoch (the local
    // offset already added): "<folder><name>_YYYY_MM_DD_hh_mm_ss.dmp".
    static std::string DumpFileName(const std::string& folder, const std::string& name, long long localSeconds);

private:
    bool installed_ = false;
    void* mainAltStack_ = nullptr;
};
