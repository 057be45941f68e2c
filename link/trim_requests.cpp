// Requests of the optimisation (TRIM) job.
#include <cstring>

#include "common/request_records.h"
#include "link/carelink.h"
#include "link/layout_resample.h"
#include "link/request_call.h"

using namespace care;
using namespace care::link;

extern "C" {

int SSDSVCTrim(int drive, int analyse) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<DriveModeRequest>(kReqTrim);
        r.nDrive = drive;
        r.nMode = analyse;
        return Send(r).Result();
    });
}

int SSDSVCTrimCancel(void) { return SendHeaderOnly(kReqTrimCancel); }

int SSDSVCTrimReset(void) { return SendHeaderOnly(kReqTrimReset); }

int SSDSVCTrimGetStatus(int status[7]) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<TrimStatusRequest>(kReqTrimGetStatus);
        const Answer a = Send(r);
        if (a.Accepted()) std::memcpy(status, r.status, sizeof r.status);
        return a.Result();
    });
}

int SSDSVCTrimLayout(char* layout, unsigned count) { return RequestLayout(kReqTrimLayout, layout, count); }

// Copied whenever the service answered: while a job runs it refuses with
// the answer area zeroed, and callers read that.
int SSDSVCTrimGetResult(void* result) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<TrimResultRequest>(kReqTrimGetResult);
        const Answer a = Send(r);
        if (a.Delivered()) std::memcpy(result, r.result, sizeof r.result);
        return a.Result();
    });
}

}  // extern "C"
