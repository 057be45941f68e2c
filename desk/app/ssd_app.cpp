#include "desk/app/ssd_app.h"

#include <QTimer>

#include "desk/shell/app_settings_record.h"
#include "desk/window/ssd_dlg.h"
#include "platform/system/process_run.h"

namespace care::desk {

bool CSSDApp::InitInstance() {
    if (!PassStartupChecks(probe_, services_.strings, services_.messages)) return false;
    CSSDDlg window(services_, drives_, firmwareHttp_);
    if (onShown) QTimer::singleShot(0, &window, [this, &window] { onShown(window); });
    window.exec();
    SaveAppSettings(window.Settings());
    if (!window.InstallerPath().isEmpty())
        platform::StartDetached({"xdg-open", window.InstallerPath().toStdString()});
    return true;
}

}  // namespace care::desk
