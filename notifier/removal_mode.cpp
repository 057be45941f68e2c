#include "notifier/removal_mode.h"

#include <QDeadlineTimer>
#include <QThread>

#include <string>

#include "common/app_settings.h"
#include "desk/shell/single_instance.h"
#include "platform/settings/registry.h"

namespace care::notifier {

namespace {

constexpr int kCloseAttempts = 10;
constexpr int kCloseWaitMs = 100;
constexpr unsigned long kLockPollMs = 5;

}  // namespace

bool IsPlainKeyName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

bool RemoveSuiteKeys(std::string_view company, std::string_view appNameReg) {
    // The suite key is built without the company's trailing backslashes.
    while (!company.empty() && company.back() == '\\') company.remove_suffix(1);
    if (!IsPlainKeyName(company) || !IsPlainKeyName(appNameReg)) return false;
    const std::string companyKey = "SOFTWARE\\" + std::string(company);
    const std::string suiteKey = companyKey + "\\" + std::string(appNameReg);
    // One atomic rewrite of each hive per key: a key that cannot go leaves
    // nothing to walk again.
    for (auto hive : {platform::Hive::LocalMachine, platform::Hive::CurrentUser})
        platform::RegDeleteTree(hive, suiteKey);
    for (auto hive : {platform::Hive::LocalMachine, platform::Hive::CurrentUser})
        platform::RegDeleteKey(hive, companyKey);
    return true;
}

void CloseRunningTray(const QString& trayMutex) {
    for (int i = 0; i < kCloseAttempts && desk::InstanceLockHeld(trayMutex); ++i) {
        if (!desk::AskInstanceToClose(trayMutex)) return;
        const QDeadlineTimer deadline(kCloseWaitMs);
        while (!deadline.hasExpired() && desk::InstanceLockHeld(trayMutex)) QThread::msleep(kLockPollMs);
    }
}

void RunRemovalMode() {
    // Linux has no per-program firewall exceptions to remove (see
    // platform/system/firewall.h), so that step has nothing to do here.
    RemoveSuiteKeys(GetCompanyName(), GetAppIniString("AppNameReg"));
    CloseRunningTray(QString::fromStdString(GetAppIniString("TrayAppMutex")));
}

}  // namespace care::notifier
