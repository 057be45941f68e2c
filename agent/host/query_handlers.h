// Requests that read data from a drive: the drive record with its volumes,
// IDENTIFY, SMART data and logs, SCT status, temperature and its history.
// Each opens the drive it names, answers in place and closes it again; a
// failed open or command leaves the drive layer's code in nStatus.
#pragma once

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

void GetDriveInfoReply(CZelSSDSvcApp& app, RequestView& request);       // code 0
void GetIdentifyData(CZelSSDSvcApp& app, RequestView& request);         // code 5
void GetSmartData(CZelSSDSvcApp& app, RequestView& request);            // code 20
void ReadLogExt(CZelSSDSvcApp& app, RequestView& request);              // code 21
void GetTemperature(CZelSSDSvcApp& app, RequestView& request);          // code 23
void GetTemperatureHistory(CZelSSDSvcApp& app, RequestView& request);   // code 24
void GetDeviceLog(CZelSSDSvcApp& app, RequestView& request);            // code 25

}  // namespace care::host
