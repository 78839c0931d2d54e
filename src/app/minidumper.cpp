/*
 * Writes a plain-text crash report from inside a signal handler and gives threads the spare stack
 * the handler needs. The constructor fills the file-level buffers with folder, name and clock
 * offset, loads the unwinder, and only then installs the handlers; the handler reads those globals
 * and never changes the text in them. On a crash, one thread claims the writer slot, builds the
 * file name with the fixed-buffer text class, writes section by section through a raw descriptor,
 * and ends the process. The interposed pthread_create wraps start routines while the installed
 * flag is set, and the destructor clears that flag before it puts the old handlers back.
 */
#include "app/minidumper.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Everything the signal handler touches is prepared before a crash: plain buffers, no
// allocation, only async-signal-safe calls.
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Must hold the signal frame plus the handler's own buffers: the path, the outcome text and the
// buffer in Report alone take about 13 KB at once.
constexpr size_t kAltStackSize = 128 * 1024;

// Read by the handler and by pthread_create on any thread, hence atomic.
std::atomic<bool> g_installed{false};
std::atomic<long> g_writer{0}; // thread id of the thread writing the dump
bool g_debugOutput = false;
// The two extra bytes leave room for an added slash and the terminator.
char g_folder[PATH_MAX + 2];
char g_name[NAME_MAX + 1];
long g_utcOffset = 0;
// Entry i is the earlier action for kSignals[i]; the destructor relies on the two arrays sharing
// their order.
struct sigaction g_previous[kSignalCount];
pthread_key_t g_stackKey;
pthread_once_t g_stackKeyOnce = PTHREAD_ONCE_INIT;

// --- async-signal-safe text -------------------------------------------------------------

class Text {
public:
    // The size must be at least 1, because the terminator is written at once. The buffer stays the
    // caller's and must outlive this object.
    Text(char* buffer, size_t size) : buf_(buffer), size_(size) { buf_[0] = '\0'; }
    Text& Str(const char* s)
    {
        // One byte is kept for the terminator, so text that is too long is cut off silently rather
        // than written past the end.
        while (*s && len_ + 1 < size_)
            buf_[len_++] = *s++;
        buf_[len_] = '\0';
        return *this;
    }
    Text& Dec(long long value, int width = 0, char fill = ' ')
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // value does not fit the signed type.
        unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        // Digits come out lowest first and are printed in reverse below. The do loop makes 0 print
        // as one digit.
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative)
            digits[n++] = '-';
        for (int pad = width - n; pad > 0; --pad)
            Chr(fill);
        while (n)
            Chr(digits[--n]);
        return *this;
    }
    Text& Hex(unsigned long long value)
    {
        Str("0x");
        // Starts at the top four bits and prints leading zeros, so the width is fixed at 16
        // digits: 0x1f becomes 0x000000000000001f.
        for (int shift = 60; shift >= 0; shift -= 4)
            Chr("0123456789abcdef"[(value >> shift) & 0xf]);
        return *this;
    }
    Text& Chr(char c)
    {
        if (len_ + 1 < size_) {
            buf_[len_++] = c;
            buf_[len_] = '\0';
        }
        return *this;
    }
    const char* c_str() const { return buf_; }
    size_t size() const { return len_; }

private:
    char* buf_;
    size_t size_;
    size_t len_ = 0;
};

struct Civil {
    long long year;
    int month, day, hour, minute, second;
};

// Turns seconds since 1970 into a calendar date by arithmetic alone, so that the handler needs no
// C library time function. No time zone is applied: the caller adds the local offset first.
Civil CivilFromSeconds(long long t)
{
    long long days = t / 86400;
    long long rem = t % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: t = -1 gives day 0 and
    // remainder -1, corrected to day -1 and 86399, which is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Counts days from 1 March of year 0. With years starting in March, the leap day falls at the
    // end and does not shift the other months. A block of 400 years has 146097 days.
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month number counted from March as 0. For t = 0, doy is 306 and mp is 10, which gives day 1,
    // month 1, and the year moves from 1969 to 1970 because January and February belong to the
    // next calendar year.
    const long long mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = int(rem / 3600);
    c.minute = int(rem % 3600 / 60);
    c.second = int(rem % 60);
    return c;
}

// Shared by the handler and DumpFileName so both build the same name. The folder must already end
// in a slash: "/tmp/", "app" and 0 give "/tmp/app_1970_01_01_00_00_00.dmp".
void AppendDumpName(Text& t, const char* folder, const char* name, long long localSeconds)
{
    const Civil c = CivilFromSeconds(localSeconds);
    t.Str(folder).Str(name).Chr('_').Dec(c.year, 4).Chr('_').Dec(c.month, 2, '0').Chr('_').Dec(c.day, 2, '0');
    t.Chr('_').Dec(c.hour, 2, '0').Chr('_').Dec(c.minute, 2, '0').Chr('_').Dec(c.second, 2, '0').Str(".dmp");
}

// Unbuffered writer that remembers its first error and then ignores further writes, so callers can
// check once at the end. It does not close the descriptor.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    void Write(const char* data, size_t size)
    {
        while (size > 0 && error_ == 0) {
            const ssize_t n = write(fd_, data, size);
            if (n < 0) {
                // An interrupted call wrote nothing, so it is simply repeated; a short write goes
                // on from where it stopped.
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }
    void Write(const Text& t) { Write(t.c_str(), t.size()); }
    void Write(const char* s) { Write(s, strlen(s)); }
    int error() const { return error_; }
    int fd() const { return fd_; }

private:
    int fd_;
    int error_ = 0;
};

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void WriteRegisters(Output& out, void* context)
{
    char line[96];
    out.Write("registers:\n");
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) {
        out.Write("  (none)\n");
        return;
    }
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                {"r15", REG_R15}, {"rip", REG_RIP}, {"efl", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    for (const auto& r : regs) {
        Text t(line, sizeof line);
        t.Str("  ").Str(r.name).Chr(' ').Hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index])).Chr('\n');
        out.Write(t);
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        Text t(line, sizeof line);
        t.Str("  x").Dec(i).Chr(' ').Hex(uc->uc_mcontext.regs[i]).Chr('\n');
        out.Write(t);
    }
    Text t(line, sizeof line);
    // The three values take 76 characters with their labels, which fits the 96-byte line.
    t.Str("  sp ").Hex(uc->uc_mcontext.sp).Str("\n  pc ").Hex(uc->uc_mcontext.pc).Str("\n  pstate ");
    t.Hex(uc->uc_mcontext.pstate).Chr('\n');
    out.Write(t);
#else
    out.Write("  (not recorded on this architecture)\n");
#endif
}

void CopyMemoryMap(Output& out)
{
    out.Write("memory map:\n");
    // Reads the kernel's list of mappings with raw calls. It lets the addresses in the backtrace
    // be matched to modules loaded at random addresses. If it cannot be opened, the heading stands
    // alone.
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(maps, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.Write(buffer, size_t(n));
    }
    close(maps);
}

void Report(const char* outcome)
{
    if (!g_debugOutput)
        return;
    char buffer[PATH_MAX + 256];
    Text t(buffer, sizeof buffer);
    t.Str("-----------MiniDumper-----------\n").Str(outcome).Chr('\n');
    Output err(STDERR_FILENO);
    err.Write(t);
}

// Runs in the handler on the crashing thread. A failure to create the file ends the attempt; a
// later write failure still leaves what was written so far.
void WriteDump(int sig, siginfo_t* info, void* context)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_utcOffset;

    char path[PATH_MAX + NAME_MAX + 64];
    Text pathText(path, sizeof path);
    AppendDumpName(pathText, g_folder, g_name, local);

    char outcome[PATH_MAX + NAME_MAX + 128];
    // Only the owner may read the file, as registers can hold private data. A dump of the same
    // name, from the same second, is overwritten.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, since the calls that follow may change errno.
        const int error = errno;
        Text t(outcome, sizeof outcome);
        t.Str("Failed to create the mini-dump file '").Str(path).Str("' (error ").Dec(error).Chr(')');
        Report(outcome);
        return;
    }

    Output out(fd);
    char line[256];
    {
        const Civil c = CivilFromSeconds(local);
        Text t(line, sizeof line);
        t.Str(g_name).Str(" crash dump\ntime: ").Dec(c.year, 4).Chr('-').Dec(c.month, 2, '0').Chr('-');
        t.Dec(c.day, 2, '0').Chr(' ').Dec(c.hour, 2, '0').Chr(':').Dec(c.minute, 2, '0').Chr(':');
        t.Dec(c.second, 2, '0').Chr('\n');
        out.Write(t);
    }
    {
        Text t(line, sizeof line);
        t.Str("signal: ").Dec(sig).Str(" (").Str(SignalName(sig)).Str(")\ncode: ").Dec(info ? info->si_code : 0);
        t.Str("\nfault address: ").Hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
        t.Str("\nprocess: ").Dec(getpid()).Str("\nthread: ").Dec(syscall(SYS_gettid)).Chr('\n');
        out.Write(t);
    }
    WriteRegisters(out, context);
    out.Write("backtrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    // This call writes straight to the descriptor, past the error tracking. The order of the
    // sections still holds because Output buffers nothing.
    if (out.error() == 0)
        backtrace_symbols_fd(frames, count, fd);
    CopyMemoryMap(out);
    const int writeError = out.error();
    const int closeResult = close(fd);
    // The first write error wins over one from close, as it is nearer the cause.
    const int error = writeError ? writeError : (closeResult != 0 ? errno : 0);
    if (error != 0) {
        Text t(outcome, sizeof outcome);
        t.Str("Failed to save the mini-dump file to '").Str(path).Str("' (error ").Dec(error).Chr(')');
        Report(outcome);
    }
}

void CrashHandler(int sig, siginfo_t* info, void* context)
{
    const long self = syscall(SYS_gettid);
    long expected = 0;
    // Zero means no writer yet, and no thread has that id. When the exchange fails, expected
    // receives the id of the thread that holds the slot, which the check below compares with this
    // one.
    if (!g_writer.compare_exchange_strong(expected, self)) {
        // This thread crashed again while writing: give up on the dump.
        if (expected == self)
            _exit(128 + sig);
        // Another thread writes the dump and ends the process.
        for (;;)
            pause();
    }
    // False while handlers are being installed or removed; a crash then skips the dump but still
    // ends the process.
    if (g_installed.load())
        WriteDump(sig, info, context);
    // Leaves without running exit handlers or destructors, which could hang or crash in a damaged
    // process. SIGSEGV, 11 on Linux, gives 139.
    _exit(128 + sig);
}

// --- alternate signal stacks --------------------------------------------------------------

void FreeAltStack(void* memory)
{
    stack_t current{};
    // Switches the stack off only if it is still the one in use, so a stack set later by other
    // code stays. This must come before the unmapping, or the next signal would run on memory that
    // is gone.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(memory, kAltStackSize);
}

void CreateStackKey()
{
    pthread_key_create(&g_stackKey, FreeAltStack);
}

// Gives the calling thread an alternate signal stack unless it has one already (a
// sanitizer runtime may have set its own). Returns the memory when it installed one.
void* InstallAltStack()
{
    stack_t current{};
    // Null means the caller has nothing to free, whether a stack was already there or setting one
    // up failed.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return nullptr;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return nullptr;
    }
    return memory;
}

// Carries the caller's routine and argument on the heap, because pthread_create may return before
// the new thread has read them.
struct ThreadStart {
    void* (*routine)(void*);
    void* arg;
};

void* StartWithAltStack(void* p)
{
    // Copied and deleted before the routine runs, because the routine may leave through
    // pthread_exit and never come back here.
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    if (void* memory = InstallAltStack())
        pthread_setspecific(g_stackKey, memory); // freed by the key's destructor at thread exit
    return start.routine(start.arg);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

PthreadCreate RealPthreadCreate()
{
    // Looks up the next definition after this one, which is the library's own; a plain call by
    // name would come back to the wrapper. The result is kept for later calls.
    static const PthreadCreate real = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

} // namespace

// Every thread of the process -- the worker pool's, Qt's, the device libraries' -- is
// started here while the writer is installed, so each one gets its own alternate signal
// stack and a stack overflow on any thread still leaves a dump.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg)
{
    const PthreadCreate real = RealPthreadCreate();
    // pthread_create reports failure through its return value, not through errno.
    if (!real)
        return EAGAIN;
    if (!g_installed.load())
        return real(thread, attr, routine, arg);
    auto* start = new ThreadStart{routine, arg};
    const int result = real(thread, attr, StartWithAltStack, start);
    // The new thread owns the record once it has started; on failure it never runs, so the record
    // is freed here.
    if (result != 0)
        delete start;
    return result;
}

MiniDumper::MiniDumper(bool debugOutput)
{
    // Only the exact value "1" leaves the handlers out.
    const char* off = getenv("TQ_NO_CRASH_HANDLER");
    if (off && strcmp(off, "1") == 0)
        return;

    g_debugOutput = debugOutput;
    char exe[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    // readlink adds no terminator, which is why the buffer has one byte to spare. On failure the
    // path becomes empty, and so do the name and the default folder.
    exe[n > 0 ? n : 0] = '\0';
    const char* slash = strrchr(exe, '/');
    const char* base = slash ? slash + 1 : exe;
    Text name(g_name, sizeof g_name);
    name.Str(base);
    // Cuts at the last dot only: "tool.bin" becomes "tool".
    if (char* dot = strrchr(g_name, '.'))
        *dot = '\0';

    Text folder(g_folder, sizeof g_folder);
    const char* dumpDir = getenv("TQ_DUMP_DIR");
    if (dumpDir && *dumpDir) {
        folder.Str(dumpDir);
        if (folder.size() == 0 || g_folder[folder.size() - 1] != '/')
            folder.Chr('/');
    } else if (slash) {
        for (const char* p = exe; p <= slash; ++p)
            folder.Chr(*p);
    }

    // The local offset is taken now: localtime is not safe inside a signal handler.
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;

    // The first backtrace loads the unwinder; inside the handler that would allocate.
    void* frames[2];
    backtrace(frames, 2);

    // The key must exist before the installed flag is set, since new threads store their stack
    // under it from then on.
    pthread_once(&g_stackKeyOnce, CreateStackKey);
    mainAltStack_ = InstallAltStack();

    struct sigaction action {};
    action.sa_sigaction = CrashHandler;
    // SA_ONSTACK selects the alternate stack. SA_NODEFER lets a second fault in the same thread
    // reach the handler again, where the writer check ends the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    // Set last, when the name, offset, key and handlers are all ready.
    g_installed = true;
    installed_ = true;
}

MiniDumper::~MiniDumper()
{
    // Without an installation g_previous was never filled, so there is nothing to restore.
    if (!installed_)
        return;
    // A crash from here on (exit-time deleters) takes the handling that was there before.
    g_installed = false;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    // An alternate stack belongs to one thread, so the object should be destroyed on the thread
    // that created it.
    if (mainAltStack_)
        FreeAltStack(mainAltStack_);
}

std::string MiniDumper::DumpFileName(const std::string& folder, const std::string& name, long long localSeconds)
{
    // The date and extension take 24 characters for a four-digit year; the rest of the 64 covers
    // longer years and the terminator. The string is then cut to the length written.
    std::string buffer(folder.size() + name.size() + 64, '\0');
    Text t(&buffer[0], buffer.size());
    AppendDumpName(t, folder.c_str(), name.c_str(), localSeconds);
    buffer.resize(t.size());
    return buffer;
}
