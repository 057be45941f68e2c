// Requests of the USB media writer: list the USB disks (code 10), open and
// lock one (11), write sectors to it (12) and close it (13). They run on the
// worker thread, one target for the whole service.
#pragma once

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

void GetUsbInfo(CZelSSDSvcApp& app, RequestView& request);   // code 10
void OpenUsb(CZelSSDSvcApp& app, RequestView& request);      // code 11
void WriteUsb(CZelSSDSvcApp& app, RequestView& request);     // code 12
void CloseUsb(CZelSSDSvcApp& app, RequestView& request);     // code 13

}  // namespace care::host
