// The application object of caredesk: the start-up checks, then the main
// window for the whole life of the program; once it closed, the settings
// are saved. (An installer that the update notice fetched was handed to the
// desktop before the window was asked to close.)
#pragma once

#include <functional>
#include <memory>

#include "common/http_client.h"
#include "desk/app/startup_checks.h"
#include "desk/shell/desk_services.h"
#include "desk/shell/drive_array.h"

namespace care::desk {

class CSSDApp {
public:
    CSSDApp(DeskServices& services, StartupProbe& probe, DriveSource& drives,
            std::shared_ptr<HttpClient> firmwareHttp)
        : services_(services), probe_(probe), drives_(drives), firmwareHttp_(std::move(firmwareHttp)) {}

    // Runs the program: the start-up checks, then the window until it closes.
    StartupOutcome InitInstance();

    // Runs once the main window is up (the demo's screenshot).
    std::function<void(class CSSDDlg&)> onShown;

private:
    DeskServices& services_;
    StartupProbe& probe_;
    DriveSource& drives_;
    std::shared_ptr<HttpClient> firmwareHttp_;
};

}  // namespace care::desk
