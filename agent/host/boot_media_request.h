// Request 18: stamping of the boot image the client names.
#pragma once

namespace care::host {

class CZelSSDSvcApp;
class RequestView;

// Only the boot image the service's own settings name for the media kind
// ([App] LinuxUsbFileName, LinuxIsoFileName) is stamped: the client's path
// must name that very file, a regular file opened without following links.
// Anything else is refused (255).
void StampBootMedia(CZelSSDSvcApp& app, RequestView& r);

}  // namespace care::host
