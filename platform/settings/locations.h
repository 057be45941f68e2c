// Machine-wide locations of the suite and who administers it. CARE_ROOT
// relocates all of them under one folder so tests, benchmarks and the demo
// run isolated side by side. The named objects' folder builds on these
// (platform/objects/roots.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace care::platform {

// Folder of the running program (the file behind /proc/self/exe).
std::filesystem::path ProgramDir();

// "ZelStoApp.ini" beside the running program.
std::filesystem::path AppIniPath();

// $CARE_ROOT when set and non-empty.
std::optional<std::filesystem::path> CareRoot();

// [App] ServiceName as one path component ("ssdcareagent" when missing or
// when it could name another directory).
std::string ServiceNameComponent();

// Files of the two registry hives: $CARE_ROOT/registry/{HKLM,HKCU}.reg, else
// /var/lib/<AppNameReg>/HKLM.reg and $XDG_CONFIG_HOME/<AppNameReg>/HKCU.reg.
std::filesystem::path LocalMachineHivePath();
std::filesystem::path CurrentUserHivePath();

// The virtual drive list (INI): $CARE_ROOT/vdrives.ini, else
// /var/lib/<AppNameReg>/vdrives.ini.
std::filesystem::path VirtualDriveListPath();

// Group whose members administer the suite ([Platform] AdminGroup of
// ZelStoApp.ini, default "sudo"); std::nullopt when the group does not exist.
std::optional<unsigned> AdminGroupId();

// Root, or a member of the admin group.
bool IsSuiteAdministrator();

}  // namespace care::platform
