/*
 * Identifies an open regular file by its own inode number and that of the directory holding its
 * name, but only after checking that `file` still names that same file, without following a link,
 * in a directory on the file's device.
 */
#include "platform/volumes/file_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace care::platform {

std::optional<FileNode> FindFileNode(int fd, const std::filesystem::path& file) {
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return std::nullopt;
    const std::filesystem::path parent = file.parent_path(), name = file.filename();
    if (parent.empty() || name.empty()) return std::nullopt;
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::nullopt;
    struct stat d {}, named {};
    // The name is looked up in the very directory whose number is reported.
    const bool ok = ::fstat(dir, &d) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    // If the name was renamed away or replaced after `fd` was opened, its device and inode differ
    // from the descriptor's, so no numbers are reported for some other file.
    if (!ok || named.st_dev != held.st_dev || named.st_ino != held.st_ino || d.st_dev != held.st_dev)
        return std::nullopt;
    return FileNode{static_cast<uint64_t>(held.st_ino), static_cast<uint64_t>(d.st_ino),
                    static_cast<uint64_t>(held.st_size)};
}

}  // namespace care::platform
