// Removal mode, run by the suite's uninstaller: the suite's registry keys
// go from both hives and a running tray program is asked to close.
#pragma once

#include <QString>

#include <string_view>

namespace care::notifier {

// A name that may become one component of a key path: not empty, no
// separators ('/' or '\') and not "." or "..".
bool IsPlainKeyName(std::string_view name);

// Deletes SOFTWARE\<Company>\<AppNameReg> with everything below it from
// both hives, then SOFTWARE\<Company> where nothing is left below it.
// Refuses (false, nothing deleted) when either name is not plain.
bool RemoveSuiteKeys(std::string_view company, std::string_view appNameReg);

// Asks the tray program holding `trayMutex` to close, at most 10 times,
// waiting up to 100 ms each time for it to let its lock go.
void CloseRunningTray(const QString& trayMutex);

// The whole mode, with the names from the program's settings.
void RunRemovalMode();

}  // namespace care::notifier
