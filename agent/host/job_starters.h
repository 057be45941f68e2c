// The starters of the five jobs (requests 2, 8, 9, 19 and 28): each checks
// its request, answers at once and leaves the work to the job thread. Each
// writes the request's status and returns 1 when the thread was started.
// The scheduler calls the TRIM and scan starters with records it builds.
#pragma once

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

int StartTrimJob(CZelSSDSvcApp& app, RequestView& request);         // code 2
int StartOverProvJob(CZelSSDSvcApp& app, RequestView& request);     // code 8
int StartScanJob(CZelSSDSvcApp& app, RequestView& request);         // code 9
int StartEraseJob(CZelSSDSvcApp& app, RequestView& request);        // code 19
int StartOverProvExJob(CZelSSDSvcApp& app, RequestView& request);   // code 28

}  // namespace care::host
