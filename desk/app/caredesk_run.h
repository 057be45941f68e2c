// The whole life of the caredesk program after its QApplication exists:
// strings, HTTP, the application object and its start-up checks, the main
// window; the result is the program's exit status.
#pragma once

#include "desk/app/startup_checks.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/drive_array.h"

namespace care::desk {

// Exit statuses: a refused start is a failure for whoever started the
// program (a script, the tray program, a desktop launcher).
inline constexpr int kExitRan = 0;        // the window ran, or another instance took over
inline constexpr int kExitRefused = 1;    // a start-up check refused; its message was shown

// With CARE_DESK_SCREENSHOT set (the demo on a machine without a display),
// the window is saved to that file once it has drawn, and the program ends.
int RunCaredesk(MessageSeam& messages, StartupProbe& probe, DriveSource& drives);

}  // namespace care::desk
