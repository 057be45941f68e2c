// Requests that read or reset what the TRIM and over-provisioning jobs left:
// the layout maps (codes 4 and 29), the optimisation result (code 7) and its
// reset (code 6).
#pragma once

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

void GetTrimLayout(CZelSSDSvcApp& app, RequestView& request);       // code 4
void GetOverProvLayout(CZelSSDSvcApp& app, RequestView& request);   // code 29
void ResetTrimStatus(CZelSSDSvcApp& app, RequestView& request);     // code 6
void GetTrimResult(CZelSSDSvcApp& app, RequestView& request);       // code 7

}  // namespace care::host
