// The table of request handlers and the small handlers that only read or
// write the service's job state.
#include <array>

#include "agent/host/job_queries.h"
#include "agent/host/query_handlers.h"
#include "agent/host/request_dispatch.h"
#include "agent/host/security_requests.h"
#include "agent/host/system_settings.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

void GetTrimStatus(CZelSSDSvcApp& app, RequestView& r) {
    r.SetI32(12, 0);
    r.SetI32(16, app.jobState);
    r.SetI32(20, app.jobDisk);
    r.SetI32(24, app.jobPercent);
    r.SetI32(28, app.jobLetter);
    r.SetI32(32, app.trimLayoutReady);
    r.SetI32(36, app.overProvLayoutReady);
}

void TrimCancel(CZelSSDSvcApp& app, RequestView&) { app.jobCancel = 1; }

void CopyTriple(const JobResultTriple& t, RequestView& r) {
    r.SetI32(12, t.status);
    r.SetI32(16, t.disk);
    r.SetI32(20, t.letter);
}

void OverProvGetResult(CZelSSDSvcApp& app, RequestView& r) { CopyTriple(app.overProvResult, r); }
void ScanGetResult(CZelSSDSvcApp& app, RequestView& r) { CopyTriple(app.scanResult, r); }

void GetEraseResult(CZelSSDSvcApp& app, RequestView& r) {
    r.SetStatus(app.eraseResult);
    r.SetI32(12, app.eraseRunning);
}

// Clears what the extended over-provisioning left behind.
void ResetOverProvEx(CZelSSDSvcApp& app, RequestView&) { app.overProvLayoutReady = 0; }

constexpr std::array<RequestHandler, kRequestCodeCount> MakeTable() {
    std::array<RequestHandler, kRequestCodeCount> t{};
    t[kReqGetDriveInfo] = GetDriveInfoReply;
    t[kReqTrimGetStatus] = GetTrimStatus;
    t[kReqTrimCancel] = TrimCancel;
    t[kReqTrimLayout] = GetTrimLayout;
    t[kReqGetIdentify] = GetIdentifyData;
    t[kReqTrimReset] = ResetTrimStatus;
    t[kReqTrimGetResult] = GetTrimResult;
    t[kReqOverProvGetResult] = OverProvGetResult;
    t[kReqScanGetResult] = ScanGetResult;
    t[kReqGetConfig] = GetSystemConfig;
    t[kReqSetConfig] = SetSystemConfig;
    t[kReqGetSmart] = GetSmartData;
    t[kReqReadLogExt] = ReadLogExt;
    t[kReqEraseUnitResult] = GetEraseResult;
    t[kReqGetTemperature] = GetTemperature;
    t[kReqGetTempHistory] = GetTemperatureHistory;
    t[kReqGetLog] = GetDeviceLog;
    t[kReqSetPassword] = SetDrivePassword;
    t[kReqUnlockPassword] = UnlockDrivePassword;
    t[kReqOverProvExLayout] = GetOverProvLayout;
    t[kReqOverProvExReset] = ResetOverProvEx;
    return t;
}

constexpr auto kHandlers = MakeTable();

}  // namespace

const RequestHandler* RequestHandlers() { return kHandlers.data(); }

}  // namespace care::host
