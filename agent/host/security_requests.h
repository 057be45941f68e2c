// Requests of the ATA security feature set: set a user password (code 26);
// unlock a locked drive and remove its password (code 27).
#pragma once

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

void SetDrivePassword(CZelSSDSvcApp& app, RequestView& request);      // code 26
void UnlockDrivePassword(CZelSSDSvcApp& app, RequestView& request);   // code 27

}  // namespace care::host
