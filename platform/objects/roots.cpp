#include "platform/objects/roots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/objects/object_dir.h"

namespace care::platform {

namespace fs = std::filesystem;

fs::path ObjectDirPath() {
    if (auto root = CareRoot()) return *root / "objects";
    return fs::path("/run") / ServiceNameComponent();
}

fs::path ObjectDir() {
    const fs::path dir = ObjectDirPath();
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0) return dir;
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // Made private first, given to root and the admin group, then opened to
    // the group: no moment where anyone else could get in.
    if (mkdir(dir.c_str(), 0700) != 0) return dir;  // made meanwhile, or not ours to make: opens will say
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return dir;
    const auto gid = AdminGroupId();
    const uid_t uid = geteuid() == 0 ? 0 : static_cast<uid_t>(-1);
    // Without the admin group the directory keeps the creator's (root's) group.
    if (fchown(fd, uid, gid ? static_cast<gid_t>(*gid) : static_cast<gid_t>(-1)) == 0) fchmod(fd, 0770);
    close(fd);
    return dir;
}

}  // namespace care::platform
