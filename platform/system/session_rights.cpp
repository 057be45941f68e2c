#include "platform/system/session_rights.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/settings/locations.h"

namespace care::platform {

namespace {

bool InGroup(gid_t gid) {
    if (getegid() == gid || getgid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The session manager keeps one small key=value file per login session.
bool LogindSessionIsRemote() {
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id) return false;
    const std::string name(id);
    // The id comes from the environment: only a plain name may become a path.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return false;
    std::ifstream in("/run/systemd/sessions/" + name);
    std::string line;
    while (std::getline(in, line))
        if (line == "REMOTE=1") return true;
    return false;
}

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

bool IsAdministrator() {
    if (geteuid() == 0) return true;
    const auto gid = AdminGroupId();
    return gid && InGroup(static_cast<gid_t>(*gid));
}

bool IsRemoteSession() { return EnvSet("SSH_CONNECTION") || EnvSet("SSH_CLIENT") || LogindSessionIsRemote(); }

}  // namespace care::platform
