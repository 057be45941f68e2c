/*
 * Runs the start-up checks, then the main window modally on the stack, and saves its settings once
 * exec returns.
 */
#include "desk/app/ssd_app.h"

#include <QTimer>

#include "desk/app/window_parts.h"
#include "desk/shell/app_settings_record.h"
#include "desk/window/ssd_dlg.h"

namespace care::desk {

StartupOutcome CSSDApp::InitInstance() {
    const StartupOutcome outcome = PassStartupChecks(probe_, services_.strings, services_.messages);
    if (outcome != StartupOutcome::Run) return outcome;
    CSSDDlg window(services_, drives_, firmwareHttp_, CaredeskWindowParts());
    // The zero-delay timer fires inside exec's event loop, after the window is shown; the captured
    // reference stays valid because the window outlives exec.
    if (onShown) QTimer::singleShot(0, &window, [this, &window] { onShown(window); });
    window.exec();
    // Reached only when the checks returned Run.
    SaveAppSettings(window.Settings());
    return outcome;
}

}  // namespace care::desk
