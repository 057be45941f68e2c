#include "platform/system/runtime_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace care::platform {

namespace {

std::string TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string UserName() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    return std::to_string(getuid());
}

// The folder is ours alone: a real folder (no link followed), owned by us,
// mode 0700 (tightened when it was looser).
bool MakePrivate(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ours = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
                      ((st.st_mode & 07777) == 0700 || fchmod(fd, 0700) == 0);
    close(fd);
    return ours;
}

}  // namespace

std::string UsePrivateRuntimeDirWhenUnset() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set) return set;
    std::string dir = TempDir() + "/runtime-" + UserName();
    if (!MakePrivate(dir)) {
        std::string tmpl = TempDir() + "/runtime-" + std::to_string(getuid()) + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) return {};
        dir = tmpl;
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

}  // namespace care::platform
