/*
 * Works out the state of a program instance from its lock name, and starts or brings forward
 * caredesk. TestInstance checks for a remote session first, then the lock, then whether the holder
 * answers. StartOrActivateDesk acts on that result.
 */
#include "notifier/tray_instance.h"

#include "common/app_settings.h"
#include "desk/shell/single_instance.h"
#include "platform/system/process_run.h"
#include "platform/system/session_rights.h"

namespace care::notifier {

int TestInstance(const QString& name, bool activate) {
    if (platform::IsRemoteSession()) return kInstanceRemote;
    if (!desk::InstanceLockHeld(name)) return kInstanceFree;
    return ActivateExistingInstance(name, activate) ? kInstanceWithWindow : kInstanceNoWindow;
}

int ActivateExistingInstance(const QString& name, bool activate) {
    // With activate set, the running instance is asked to come forward; without it, it is only
    // asked to answer.
    return (activate ? desk::BringRunningInstanceToFront(name) : desk::InstanceAnswers(name)) ? 1 : 0;
}

void StartDesk() { platform::StartDetached({GetAppIniFilePath("FileName").string()}); }

void StartOrActivateDesk() {
    const QString name = QString::fromStdString(GetAppIniString("AppMutex"));
    switch (TestInstance(name, true)) {
        case kInstanceFree:
            // The lock was free at the test, but an instance may have taken it since; one more try
            // to bring it forward comes before a new one is started.
            if (!ActivateExistingInstance(name, true)) StartDesk();
            break;
        case kInstanceNoWindow: StartDesk(); break;
        default: break;   // brought forward, or a remote session
    }
}

}  // namespace care::notifier
