// The table of request handlers and the small handlers that only read or
// write the service's job state.
#include <array>
#include <cstring>

#include "agent/host/boot_media_request.h"
#include "agent/host/job_queries.h"
#include "agent/host/job_starters.h"
#include "agent/host/query_handlers.h"
#include "agent/host/request_dispatch.h"
#include "agent/host/request_drive.h"
#include "agent/host/security_requests.h"
#include "agent/host/service_app.h"
#include "agent/host/system_settings.h"
#include "agent/host/usb_media_requests.h"
#include "common/request_records.h"
#include "common/result_codes.h"

namespace care::host {

namespace {

void GetTrimStatus(CZelSSDSvcApp& app, RequestView& r) {
    const _TRIM_STATUS status = app.job.Status();
    auto out = RecordBytes(r, 12, sizeof status);
    if (out.size() == sizeof status) std::memcpy(out.data(), &status, sizeof status);
}

void TrimCancel(CZelSSDSvcApp& app, RequestView&) { app.job.RequestCancel(); }

void CopyTriple(const JobResultTriple& t, RequestView& r) {
    r.Put(offsetof(JobResultRequest, result), t.Snapshot());
}

void OverProvGetResult(CZelSSDSvcApp& app, RequestView& r) { CopyTriple(app.job.overProvResult, r); }
void ScanGetResult(CZelSSDSvcApp& app, RequestView& r) { CopyTriple(app.job.scanResult, r); }

void GetEraseResult(CZelSSDSvcApp& app, RequestView& r) {
    r.SetStatus(app.job.eraseResult);
    r.SetI32(offsetof(EraseResultRequest, nRunning), app.job.Running(JobKind::Erase) ? 1 : 0);
}

// Clears what the extended over-provisioning left behind; never under a
// running job, which may be using it.
void ResetOverProvEx(CZelSSDSvcApp& app, RequestView& r) {
    if (r.Size() < 4 || app.job.Running()) {
        r.SetStatus(result::kRefused);
        return;
    }
    if (app.jobBodies.releaseOverProvWork) app.jobBodies.releaseOverProvWork();
    RefreshOverProvHolders(app, true);
    app.job.overProvScan.Clear();
    app.job.overProvLayoutReady = 0;
}

// The job starters as table entries: their answer is the status they wrote.
template <int (*Start)(CZelSSDSvcApp&, RequestView&)>
void Starter(CZelSSDSvcApp& app, RequestView& r) {
    Start(app, r);
}

constexpr std::array<RequestHandler, kRequestCodeCount> MakeTable() {
    std::array<RequestHandler, kRequestCodeCount> t{};
    t[kReqGetDriveInfo] = GetDriveInfoReply;
    t[kReqTrimGetStatus] = GetTrimStatus;
    t[kReqTrim] = Starter<StartTrimJob>;
    t[kReqOverProv] = Starter<StartOverProvJob>;
    t[kReqScan] = Starter<StartScanJob>;
    t[kReqEraseUnit] = Starter<StartEraseJob>;
    t[kReqOverProvEx] = Starter<StartOverProvExJob>;
    t[kReqTrimCancel] = TrimCancel;
    t[kReqTrimLayout] = GetTrimLayout;
    t[kReqGetIdentify] = GetIdentifyData;
    t[kReqTrimReset] = ResetTrimStatus;
    t[kReqTrimGetResult] = GetTrimResult;
    t[kReqGetUsbInfo] = GetUsbInfo;
    t[kReqOpenUsb] = OpenUsb;
    t[kReqWriteUsb] = WriteUsb;
    t[kReqCloseUsb] = CloseUsb;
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
    t[kReqSetLanguage] = StampBootMedia;
    return t;
}

constexpr auto kHandlers = MakeTable();

}  // namespace

const RequestHandler* RequestHandlers() { return kHandlers.data(); }

}  // namespace care::host
