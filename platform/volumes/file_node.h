// Which node of its file system an open file is, and in which directory: the
// numbers a file system's own records know it by (on NTFS through ntfs-3g
// the inode number is the master-file-table record number).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace care::platform {

struct FileNode {
    uint64_t node = 0;             // the file's inode number
    uint64_t directoryNode = 0;    // the inode number of the directory holding its name
    uint64_t size = 0;
};

// The node of the open file `fd`, which `file` must still name (no link
// followed) in a directory on the same file system; std::nullopt otherwise.
std::optional<FileNode> FindFileNode(int fd, const std::filesystem::path& file);

}  // namespace care::platform
