/*
 * Implements the system probe over platform rights and session calls, the AppMutex setting and
 * carelink, and runs the checks in order through any probe. Each refusal shows the string of its
 * id as an error and returns Refused, while a handed-over start returns HandedOver with no
 * message.
 */
#include "desk/app/startup_checks.h"

#include "common/app_settings.h"
#include "link/carelink.h"
#include "platform/system/session_rights.h"

namespace care::desk {

namespace {

// Ids of the refusal messages in the string table.
constexpr uint32_t kNeedsAdmin = 532, kRemoteSession = 531, kAnotherUser = 530, kNoService = 400;

StartupOutcome Refuse(const StringTable& strings, MessageSeam& messages, uint32_t id) {
    // No parent window, because none exists yet during start-up.
    messages.Show(nullptr, QString::fromStdString(strings.Get(id)), MessageIcon::Error);
    return StartupOutcome::Refused;
}

}  // namespace

bool SystemStartupProbe::IsAdministrator() { return platform::IsAdministrator(); }
bool SystemStartupProbe::IsRemoteSession() { return platform::IsRemoteSession(); }
InstanceProbe SystemStartupProbe::SingleInstance() {
    // The mutex name is read from the app settings at each call.
    return ProbeSingleInstance(QString::fromStdString(GetAppIniString("AppMutex")));
}
int SystemStartupProbe::ServiceIsExist() { return SSDSVCIsExist(); }

StartupOutcome PassStartupChecks(StartupProbe& probe, const StringTable& strings, MessageSeam& messages) {
    if (!probe.IsAdministrator()) return Refuse(strings, messages, kNeedsAdmin);
    if (probe.IsRemoteSession()) return Refuse(strings, messages, kRemoteSession);
    // The switch has no default, so a value outside these three goes on to the service check.
    switch (probe.SingleInstance()) {
        case InstanceProbe::Free: break;
        case InstanceProbe::Activated: return StartupOutcome::HandedOver;   // the running instance serves the user
        case InstanceProbe::Busy: return Refuse(strings, messages, kAnotherUser);
    }
    // Only the last two digits count: 0, 100 and 300 pass, while 404 refuses (404 % 100 is 4).
    if (probe.ServiceIsExist() % 100 != 0) return Refuse(strings, messages, kNoService);
    return StartupOutcome::Run;
}

}  // namespace care::desk
