#include "common/service_install.h"

#include <string>
#include <thread>

#include "common/app_settings.h"
#include "common/result_codes.h"
#include "common/service_presence.h"
#include "platform/settings/registry.h"
#include "platform/service/service_control.h"
#include "platform/settings/text.h"

namespace care {

namespace {

constexpr int kStartWaitRounds = 20;
constexpr std::chrono::milliseconds kStartWaitStep{1000};

std::string ServiceKeyPath(const std::string& name) { return "SYSTEM\\CurrentControlSet\\Services\\" + name; }

}  // namespace

void SleepReal(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

int InstallService(const std::filesystem::path& program, std::u16string_view description, const SleepFor& sleep) {
    const std::string name = GetAppIniString("ServiceName");
    const std::string descriptionText = platform::Utf16ToUtf8(description);
    if (platform::Utf8ToUtf16(descriptionText) != description) return platform::service_error::kNoUnicodeTranslation;

    // systemd shows Description= where other managers show a display name;
    // the longer description takes its place when one is given.
    platform::ServiceDefinition definition{
        name, description.empty() ? GetAppIniString("ServiceDisplayName") : descriptionText, program};
    if (const int r = platform::CreateService(definition)) return r;
    if (const int r = platform::StartService(name)) return r;

    WaitServiceStarted(sleep);
    if (!description.empty()) SetServiceDescription(description);
    return platform::service_error::kSuccess;
}

int UninstallService() {
    const std::string name = GetAppIniString("ServiceName");
    const int r = platform::DeleteService(name);
    // The manager's record of the service goes with it, description included.
    if (r == platform::service_error::kSuccess)
        platform::RegDeleteTree(platform::Hive::LocalMachine, ServiceKeyPath(name));
    return r;
}

int WaitServiceStarted(const SleepFor& sleep) {
    int running = result::kServiceNotRunning;
    for (int i = 0; i < kStartWaitRounds; ++i) {
        sleep(kStartWaitStep);
        running = IsServiceRunning();
        if (running == result::kServiceOk) break;
    }
    return running;
}

bool SetServiceDescription(std::u16string_view text) {
    if (text.empty()) return false;
    const std::string name = GetAppIniString("ServiceName");
    if (!platform::IsValidServiceName(name)) return false;
    return platform::RegSet(platform::Hive::LocalMachine, ServiceKeyPath(name), "Description",
                            platform::RegValue::Sz(platform::Utf16ToUtf8(text))) == platform::RegResult::Ok;
}

}  // namespace care
