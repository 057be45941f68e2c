#include "agent/host/service_main.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "agent/host/service_app.h"
#include "agent/host/service_shell.h"
#include "agent/host/start_wait.h"
#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/service_install.h"
#include "common/trace_point.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/roots.h"
#include "platform/settings/text.h"

namespace care::host {

namespace {

// Runs the service under the dispatcher until it is stopped. The exit
// status reports a failed start as a failure.
int RunService() {
    const std::string serviceName = GetAppIniString("ServiceName");
    if (serviceName.empty()) {
        std::fprintf(stderr, "careagent: [App] ServiceName is not set in ZelStoApp.ini\n");
        return 1;
    }
    // One service per name: a live holder of this mutex is another instance
    // (a dead one's mutex no longer exists).
    bool existed = false;
    platform::ObjectError error = platform::ObjectError::None;
    const std::string instanceName = names::ServiceInstanceMutexName(serviceName);
    auto instance = [&] {
        const StartWait wait;
        return platform::NamedMutex::Create(instanceName, true, &existed, &error);
    }();
    if (instance && existed) {
        std::fprintf(stderr, "careagent: the service %s already runs\n", serviceName.c_str());
        return 1;
    }
    if (!instance) {
        // Say why: a name the object namespace cannot hold is not a second
        // instance.
        if (error == platform::ObjectError::InvalidName)
            std::fprintf(stderr, "careagent: the service name %s is too long for a named object (%s)\n",
                         serviceName.c_str(), instanceName.c_str());
        else if (error == platform::ObjectError::AccessDenied)
            std::fprintf(stderr, "careagent: no access to the object namespace %s\n",
                         platform::ObjectDir().c_str());
        else if (error == platform::ObjectError::NoSpace)
            std::fprintf(stderr, "careagent: no space left for named objects in %s\n", platform::ObjectDir().c_str());
        else
            std::fprintf(stderr, "careagent: cannot create the named object %s\n", instanceName.c_str());
        return 1;
    }

    // The worker and the jobs pass the trace mutex on every drive command:
    // a holder that is not passed over (it set no hold limit) costs them one
    // limit per trace point at most, never a stall.
    SetTraceWait(kTraceHoldLimit);
    CZelSSDSvcApp app(serviceName);
    app.status.emplace(serviceName);
    app.logicalDriveMask = 0;
    const int rc = platform::RunServiceDispatcher(
        [&] { ServiceMain(app); },
        [&](uint32_t control, uint32_t eventType) { ServiceCtrlHandler(app, control, eventType); });
    if (rc != 0) {
        std::fprintf(stderr, "careagent: cannot run the service dispatcher (error %d)\n", rc);
        return 1;
    }
    return app.exitCode.load() == 0 ? 0 : 1;
}

// Removes what an earlier installation left: media work files beside the
// boot image, and help files of other languages.
void RemoveStaleFiles() {
    std::error_code ec;
    const std::string iso = GetAppIniString("LinuxIsoFileName");
    if (!iso.empty()) {
        const auto folder = GetAppIniFilePath("LinuxIsoFileName").parent_path();
        for (const char* name : {"Linux.dat", "Linux.iso", "Linux.usb"}) std::filesystem::remove(folder / name, ec);
    }
    const std::string help = std::filesystem::path(GetAppIniString("HelpFileName")).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(platform::ProgramDir() / "Doc", ec)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".pdf") continue;
        if (!help.empty() && platform::EqualsNoCase(name, help)) continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

int Install() {
    const auto program = platform::ProgramDir() / "careagent";
    const int rc = InstallService(program, platform::Utf8ToUtf16(GetAppIniString("ServiceDescription")));
    if (rc != 0) std::fprintf(stderr, "careagent: installing the service failed (error %d)\n", rc);
    RemoveStaleFiles();
    return rc == 0 ? 0 : 1;
}

int Uninstall() {
    const int rc = UninstallService();
    if (rc != 0) std::fprintf(stderr, "careagent: removing the service failed (error %d)\n", rc);
    return rc == 0 ? 0 : 1;
}

}  // namespace

int ServiceProgramMain(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '\0') {
        switch (argv[1][0]) {
            case 'I': return Install();
            case 'U': return Uninstall();
            default: return 0;   // any other command line only ends the program
        }
    }
    return RunService();
}

}  // namespace care::host
