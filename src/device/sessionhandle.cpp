/*
 * Forwards session calls to three C libraries, turning the integer ids they give out into typed
 * handles and back. A start accepts only a positive id, so it yields either an open handle or the
 * closed default. The other calls test the handle first and answer a closed one with a fixed
 * failure value, without entering the library. Handles travel by value: stopping one clears the
 * caller's variable only, and copies held elsewhere still count as open.
 */
#include "device/sessionhandle.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

// A library's refusal is 0 or a negative reason: no handle.
NativeSession NativeLibrary::Start(const TQNetSessionStart& start)
{
    const std::int32_t id = TQNetConnectionStartEx(&start);
    // IsOpen tests only for non-zero, so a negative reason kept as an id would pass for a session:
    // 7 becomes an open handle, -5 must become the default one.
    return id > 0 ? NativeSession(id) : NativeSession();
}

void NativeLibrary::Stop(NativeSession* session)
{
    if (!session || !session->IsOpen())
        return;
    // The id is copied out first because the reset wipes it. With the handle closed before the
    // library call, a second Stop through the same variable returns at the guard above.
    std::int32_t id = session->id_;
    *session = NativeSession();
    TQNetConnectionStop(&id);
}

std::int32_t NativeLibrary::GetDevInfo(NativeSession s, void* buffer, std::int32_t size)
{
    return s.IsOpen() ? TQNetGetDevInfo(s.id_, buffer, size) : 0;
}

std::int32_t NativeLibrary::QueryParam(NativeSession s, const TQParamQueryRequest* request)
{
    return s.IsOpen() ? TQNetQueryParam(s.id_, request) : 0;
}

std::int32_t NativeLibrary::QueryParamEx(NativeSession s, const TQParamQueryExRequest* request)
{
    return s.IsOpen() ? TQNetQueryParamEx(s.id_, request) : 0;
}

std::int32_t NativeLibrary::SetParam(NativeSession s, const TQParamSetRequest* request)
{
    return s.IsOpen() ? TQNetSetParam(s.id_, request) : 0;
}

std::int32_t NativeLibrary::SetParamEx(NativeSession s, const TQParamSetExRequest* request)
{
    return s.IsOpen() ? TQNetSetParamEx(s.id_, request) : 0;
}

std::int32_t NativeLibrary::PtzControl(NativeSession s, std::int32_t command)
{
    return s.IsOpen() ? TQNetPTZControl(s.id_, command) : 0;
}

std::int32_t NativeLibrary::RemoteTest(NativeSession s, const TQRemoteTestRequest* request)
{
    return s.IsOpen() ? TQNetRemoteTest(s.id_, request) : 0;
}

std::int32_t NativeLibrary::ExportBackup(NativeSession s, const TQExportBackupRequest* request)
{
    // A closed session answers TQ_FAIL here, not the literal 0 of the parameter calls above.
    return s.IsOpen() ? TQNetExportBackupNew(s.id_, request) : TQ_FAIL;
}

std::int32_t NativeLibrary::ImportConfig(NativeSession s, const TQConfigImportBlock* block)
{
    return s.IsOpen() ? TQNetRemoteParamImportNew(s.id_, block) : TQ_FAIL;
}

std::int32_t NativeLibrary::StartRemoteUpgrade(NativeSession s, const TQRemoteUpgradeRequest* request)
{
    return s.IsOpen() ? TQNetStartRemoteUpgrade(s.id_, request) : 0;
}

OnvifSession OnvifLibrary::Start(const TQOnvifSessionStart& start)
{
    const std::int32_t id = TQOnvifConnectionStart(&start);
    return id > 0 ? OnvifSession(id) : OnvifSession();
}

void OnvifLibrary::Stop(OnvifSession* session)
{
    if (!session || !session->IsOpen())
        return;
    std::int32_t id = session->id_;
    *session = OnvifSession();
    TQOnvifConnectionStop(&id);
}

std::int32_t OnvifLibrary::QueryParamEx(OnvifSession s, const TQParamQueryExRequest* request)
{
    return s.IsOpen() ? TQOnvifQueryParamEx(s.id_, request) : 0;
}

std::int32_t OnvifLibrary::SetParam(OnvifSession s, const TQParamSetRequest* request)
{
    return s.IsOpen() ? TQOnvifSetParam(s.id_, request) : 0;
}

std::int32_t OnvifLibrary::SessionPort(OnvifSession s) { return s.IsOpen() ? TQOnvifSessionPort(s.id_) : 0; }

WrapperSession WrapperLibrary::Create()
{
    const std::int32_t id = tq_create_device();
    return id > 0 ? WrapperSession(id) : WrapperSession();
}

std::int32_t WrapperLibrary::Login(WrapperSession device, const char* loginText,
                                   void (*onResult)(const char*, void*), void (*onNotice)(const char*, void*),
                                   void* user)
{
    // 0 means the login started, so a closed device must answer with the failure code instead.
    if (!device.IsOpen())
        return TQ_FAIL;
    // Zero-initialised, so a field not set below reaches the library as zero.
    TQWrapperLoginRecord record{};
    record.device = device.id_;
    record.loginJson = loginText;
    record.onResult = onResult;
    record.onNotice = onNotice;
    record.user = user;
    return tq_device_login_ex(&record);
}

std::int64_t WrapperLibrary::DeviceType(WrapperSession device)
{
    // A closed device gives -1, so a test against 0 would not catch it.
    return device.IsOpen() ? tq_get_device_type(device.id_) : -1;
}

void WrapperLibrary::Destroy(WrapperSession* device)
{
    if (!device || !device->IsOpen())
        return;
    // Logout names the device object by its id, so it has to run before the destroy.
    const std::int32_t id = device->id_;
    *device = WrapperSession();
    tq_device_logout(id);
    tq_destroy_device(id);
}
