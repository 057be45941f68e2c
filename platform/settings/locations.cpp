/*
 * Works out where the suite's files live. A non-empty CARE_ROOT redirects every path under one
 * folder. Otherwise the paths are built from /var/lib or the user's config folder plus a folder
 * name read from the [App] section of the INI beside the program, which PathComponent restricts to
 * a single path component. The program folder is looked up once per process. The administrator
 * check accepts root, or an effective or supplementary group equal to the group named in
 * [Platform] AdminGroup.
 */
#include "platform/settings/locations.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/settings/profile.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

// What the shipped ZelStoApp.ini says, for a missing or damaged file.
constexpr std::string_view kDefaultServiceName = "ssdcareagent";
constexpr std::string_view kDefaultAppNameReg = "SSDCare";
constexpr std::string_view kDefaultAdminGroup = "sudo";

// An [App] value that becomes one path component: settings text is data, so
// anything that could name another directory falls back to the default.
std::string PathComponent(std::string_view key, std::string_view fallback) {
    // Read on every call. Any of "", ".", "..", a '/' or a NUL gives the fallback, so "../etc" can
    // never point outside the base folder.
    std::string value = ReadProfileString(AppIniPath(), "App", key, fallback);
    if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos ||
        value.find('\0') != std::string::npos)
        return std::string(fallback);
    return value;
}

fs::path UserConfigHome() {
    // An absolute XDG_CONFIG_HOME comes first, then $HOME/.config, then the home folder in the
    // password entry, and last /root/.config.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return xdg;  // relative values are to be ignored
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config";
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir) / ".config";
    return fs::path("/root/.config");
}

}  // namespace

fs::path ProgramDir() {
    // A process keeps its program: asked once (every settings read asks).
    static const fs::path dir = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::path() : exe.parent_path();
    }();
    return dir;
}

fs::path AppIniPath() { return ProgramDir() / "ZelStoApp.ini"; }

std::optional<fs::path> CareRoot() {
    const char* root = std::getenv("CARE_ROOT");
    if (!root || !*root) return std::nullopt;
    std::error_code ec;
    // A relative value is resolved against the working directory at the time of the call; if that
    // fails the value is returned as given.
    fs::path absolute = fs::absolute(root, ec);
    return ec ? fs::path(root) : absolute;
}

std::string ServiceNameComponent() { return PathComponent("ServiceName", kDefaultServiceName); }

fs::path LocalMachineHivePath() {
    if (auto root = CareRoot()) return *root / "registry" / "HKLM.reg";
    return fs::path("/var/lib") / PathComponent("AppNameReg", kDefaultAppNameReg) / "HKLM.reg";
}

fs::path CurrentUserHivePath() {
    if (auto root = CareRoot()) return *root / "registry" / "HKCU.reg";
    return UserConfigHome() / PathComponent("AppNameReg", kDefaultAppNameReg) / "HKCU.reg";
}

fs::path VirtualDriveListPath() {
    if (auto root = CareRoot()) return *root / "vdrives.ini";
    return fs::path("/var/lib") / PathComponent("AppNameReg", kDefaultAppNameReg) / "vdrives.ini";
}

std::optional<unsigned> AdminGroupId() {
    std::string name = ReadProfileString(AppIniPath(), "Platform", "AdminGroup", kDefaultAdminGroup);
    // A key present with an empty value also falls back to the default group.
    if (name.empty()) name = kDefaultAdminGroup;
    std::vector<char> buffer(4096);
    for (;;) {
        group entry{};
        group* found = nullptr;
        const int r = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE doubles the buffer (4096, 8192, …) while it is below 16 MiB; after that the group
        // counts as not found.
        if (r == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (r != 0 || !found) return std::nullopt;
        return static_cast<unsigned>(found->gr_gid);
    }
}

bool IsSuiteAdministrator() {
    // An effective uid of 0 passes without looking up the group.
    if (geteuid() == 0) return true;
    const auto gid = AdminGroupId();
    if (!gid) return false;
    if (getegid() == *gid) return true;
    // The first call only counts the supplementary groups. The second call may return fewer, so
    // only the first `got` entries are searched.
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, static_cast<gid_t>(*gid)) != groups.begin() + got;
}

}  // namespace care::platform
