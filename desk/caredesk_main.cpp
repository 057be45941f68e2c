// caredesk: the start-up checks, then the main window over the service's
// drives. A refused start ends with a non-zero status.
#include "common/app_settings.h"
#include "desk/app/caredesk_run.h"
#include "desk/shell/care_application.h"
#include "platform/system/runtime_dir.h"

int main(int argc, char** argv) {
    using namespace care::desk;
    // Sessions without a login manager (sudo, su, the demo) have no runtime
    // folder; Qt would warn about it at every lookup.
    care::platform::UsePrivateRuntimeDirWhenUnset();
    CareApplication app(argc, argv);
    QtMessageSeam messages(QString::fromStdString(care::GetAppIniString("AppName")));
    SystemStartupProbe probe;
    LinkDriveSource drives;
    return RunCaredesk(messages, probe, drives);
}
