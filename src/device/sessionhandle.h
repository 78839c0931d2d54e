#pragma once
// The handles of the three device libraries' sessions, one type per library. A handle's
// number is known only to its library's calls below: a handle of one library cannot be
// handed to another's call, nor taken for a plain number, so a native request can never go
// out over an ONVIF session's number (which, to the native library, may name another
// device's session). A closed handle (the default) sends nothing: every call on it fails at
// once.

#include <cstdint>

struct TQNetSessionStart;
struct TQOnvifSessionStart;
struct TQParamQueryRequest;
struct TQParamQueryExRequest;
struct TQParamSetRequest;
struct TQParamSetExRequest;
struct TQRemoteTestRequest;
struct TQExportBackupRequest;
struct TQConfigImportBlock;
struct TQRemoteUpgradeRequest;

template <class Library>
class SessionHandle {
public:
    constexpr SessionHandle() noexcept = default;
    constexpr bool IsOpen() const noexcept { return id_ != 0; }
    friend constexpr bool operator==(SessionHandle a, SessionHandle b) noexcept { return a.id_ == b.id_; }
    friend constexpr bool operator!=(SessionHandle a, SessionHandle b) noexcept { return a.id_ != b.id_; }

private:
    friend Library;
    explicit constexpr SessionHandle(std::int32_t id) noexcept : id_(id) {}
    std::int32_t id_ = 0;
};

class NativeLibrary;
class OnvifLibrary;
class WrapperLibrary;
using NativeSession = SessionHandle<NativeLibrary>;   // TQNet
using OnvifSession = SessionHandle<OnvifLibrary>;     // TQOnvifs
using WrapperSession = SessionHandle<WrapperLibrary>; // the SDK wrapper's device object

// TQNet's calls on a session (see TQNet.h for what each returns).
class NativeLibrary {
public:
    // A closed handle when the library refused the start.
    static NativeSession Start(const TQNetSessionStart& start);
    // Ends the session and closes *session; nothing for a closed one.
    static void Stop(NativeSession* session);
    static std::int32_t GetDevInfo(NativeSession session, void* buffer, std::int32_t size);
    static std::int32_t QueryParam(NativeSession session, const TQParamQueryRequest* request);
    static std::int32_t QueryParamEx(NativeSession session, const TQParamQueryExRequest* request);
    static std::int32_t SetParam(NativeSession session, const TQParamSetRequest* request);
    static std::int32_t SetParamEx(NativeSession session, const TQParamSetExRequest* request);
    static std::int32_t PtzControl(NativeSession session, std::int32_t command);
    static std::int32_t RemoteTest(NativeSession session, const TQRemoteTestRequest* request);
    static std::int32_t ExportBackup(NativeSession session, const TQExportBackupRequest* request);
    static std::int32_t ImportConfig(NativeSession session, const TQConfigImportBlock* block);
    // The remote upgrade's own handle (0: refused), which TQNetStopRemoteUpgrade ends.
    static std::int32_t StartRemoteUpgrade(NativeSession session, const TQRemoteUpgradeRequest* request);
    // An open handle the library never issued (tests: a call on it is refused).
    static NativeSession UnknownForTesting() { return NativeSession(kUnknownHandle); }
    static constexpr std::int32_t kUnknownHandle = 0x7fffffff;
};

// TQOnvifs' calls on a session.
class OnvifLibrary {
public:
    static OnvifSession Start(const TQOnvifSessionStart& start);
    static void Stop(OnvifSession* session);
    static std::int32_t QueryParamEx(OnvifSession session, const TQParamQueryExRequest* request);
    static std::int32_t SetParam(OnvifSession session, const TQParamSetRequest* request);
    // The port of the XAddr the session speaks to now; 0 for a closed session.
    static std::int32_t SessionPort(OnvifSession session);
    static OnvifSession UnknownForTesting() { return OnvifSession(NativeLibrary::kUnknownHandle); }
};

// The SDK wrapper's calls on its device object, whose login opens the device's HTTP session.
class WrapperLibrary {
public:
    // A new device object; closed when the library refused one.
    static WrapperSession Create();
    // Starts the login (see StartWrapperLoginCall); 0 when it started.
    static std::int32_t Login(WrapperSession device, const char* loginText, void (*onResult)(const char*, void*),
                              void (*onNotice)(const char*, void*), void* user);
    static std::int64_t DeviceType(WrapperSession device);
    // Logs out and frees the device object, and closes *device; nothing for a closed one.
    static void Destroy(WrapperSession* device);
    static WrapperSession UnknownForTesting() { return WrapperSession(NativeLibrary::kUnknownHandle); }
};
