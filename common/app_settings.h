// Readers of the suite's program settings ("ZelStoApp.ini" [App] beside the
// running program) and the suite's registry key built from them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace care {

// [App] values are read into a buffer of this many characters.
inline constexpr std::size_t kAppIniValueChars = 260;

// [App] key as text; empty when the file or key is missing. Returns a value
// (not a shared buffer), so any thread may call it.
std::string GetAppIniString(std::string_view key);
// [App] key as an integer; 0 when missing.
int GetAppIniInt(std::string_view key);
// [App] key appended to the program's folder (an absolute value replaces the
// folder; an empty value gives the folder itself).
std::filesystem::path GetAppIniFilePath(std::string_view key);

std::string GetCompanyName();
// <Company without trailing backslashes>\<AppNameReg>
std::string GetAppRegName();
// SOFTWARE\<Company>\<AppNameReg>
std::string GetAppRegKey();

// REG_SZ LogFolder under the suite key in the local-machine hive; false (and
// `folder` cleared) when it cannot be read.
bool ReadLogFolder(std::string& folder);

}  // namespace care
