// The real main window for the pages' tests, with the program's strings and
// the scripted message seam; made once the test's root and service are up.
#pragma once

#include <memory>

#include "desk/app/window_parts.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/scripted_host.h"
#include "desk/shell/drive_array.h"
#include "desk/window/ssd_dlg.h"

namespace care::desk::test {

struct ScriptedWindow {
    // The window on its drives, read from the running service.
    void OpenWindow() {
        window = std::make_unique<CSSDDlg>(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    }

    StringTable strings = BuiltInStrings();
    ScriptedSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    std::unique_ptr<CSSDDlg> window;   // reset before the service stops
};

}  // namespace care::desk::test
