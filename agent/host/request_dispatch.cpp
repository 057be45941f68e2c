#include "agent/host/request_dispatch.h"

#include "common/object_names.h"
#include "common/request_records.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"
#include "platform/objects/named_objects.h"

namespace care::host {

// Only looked at, never created: a probe that made the object for a moment
// would show every other program a secure erase that is not there (a page
// asking whether a drive is busy while the window reads its drives). A
// probe that cannot tell counts as an erase running.
bool ProbeDestructiveWorkFree() { return !platform::NamedObjectMayExist(names::kDestructiveWorkMutex); }

void DispatchRequest(CZelSSDSvcApp& app, RequestView& request) {
    if (request.Size() > kRequestBlockSize) {
        request.SetStatus(result::kRefused);
        return;
    }
    request.SetStatus(result::kServiceOk);

    const int32_t code = request.Command();
    const auto info = FindRequest(code);
    if (info && info->destructiveProbe && !ProbeDestructiveWorkFree()) {
        request.SetStatus(result::kRefused);
        return;
    }
    if (!info) {
        request.SetStatus(result::kRefused);
        return;
    }

    // A job starter checks the size itself: its refusal is logged.
    if (request.Size() < info->serverMinimum && !info->startsJob) {
        request.SetStatus(result::kRefused);
    } else if (RequestHandler handler = RequestHandlers()[code]) {
        handler(app, request);
    } else {
        request.SetStatus(result::kRefused);
    }

    // Every status request counts the poll handshake down, even a refused one.
    if (code == kReqTrimGetStatus) app.job.CountPoll();
}

}  // namespace care::host
