// Requests of the over-provisioning, scan and secure-erase jobs.
#include <cstring>

#include "common/request_records.h"
#include "link/carelink.h"
#include "link/layout_resample.h"
#include "link/request_call.h"

using namespace care;
using namespace care::link;

namespace {

// Codes 14 and 15: the result triple, copied whenever the service answered.
int GetJobResult(RequestCode code, int result[3]) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<JobResultRequest>(code);
        const Answer a = Send(r);
        if (a.Delivered()) std::memcpy(result, &r.result, sizeof r.result);
        return a.Result();
    });
}

}  // namespace

extern "C" {

int SSDSVCOverProv(int drive, int letterIndex, int percent, int allocate) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<OverProvRequest>(kReqOverProv);
        r.nDrive = drive;
        r.nLetter = letterIndex;
        r.nPercent = percent;
        r.nAllocate = allocate;
        return Send(r).Result();
    });
}

int SSDSVCOverProvEx(int drive, int letterIndex, int percent, int allocate, int options) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<OverProvExRequest>(kReqOverProvEx);
        r.nDrive = drive;
        r.nLetter = letterIndex;
        r.nPercent = percent;
        r.nAllocate = allocate;
        r.nOptions = options;
        return Send(r).Result();
    });
}

int SSDSVCOverProvExLayout(char* layout, unsigned count) {
    return RequestLayout(kReqOverProvExLayout, layout, count);
}

int SSDSVCOverProvExReset(void) { return SendHeaderOnly(kReqOverProvExReset); }

int SSDSVCOverProvGetResult(int result[3]) { return GetJobResult(kReqOverProvGetResult, result); }

int SSDSVCScan(int drive, int shortTest) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<DriveModeRequest>(kReqScan);
        r.nDrive = drive;
        r.nMode = shortTest;
        return Send(r).Result();
    });
}

int SSDSVCScanGetResult(int result[3]) { return GetJobResult(kReqScanGetResult, result); }

int SSDSVCEraseUnit(int drive, int letterMask, int mode, int timeoutSeconds) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<EraseUnitRequest>(kReqEraseUnit);
        r.nDrive = drive;
        r.nMode = mode;
        r.nTimeout = timeoutSeconds;
        r.nLetterMask = letterMask;
        return Send(r).Result();
    });
}

// The running flag is stored before any result is looked at: the service's
// answer, or 0 from the zeroed record when the service was not reached.
int SSDSVCEraseUnitResult(int* running) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<EraseResultRequest>(kReqEraseUnitResult);
        const Answer a = Send(r);
        if (running) *running = r.nRunning;
        return a.Result();
    });
}

}  // extern "C"
