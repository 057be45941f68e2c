#include "agent/volume/volume_file_extents.h"

#include "agent/command/drive_access.h"
#include "agent/volume/ntfs_file_extents.h"
#include "agent/volume/volume_reader.h"
#include "platform/settings/text.h"
#include "platform/volumes/file_node.h"
#include "platform/volumes/volumes.h"

namespace care::host {

namespace {

std::optional<std::vector<platform::FileExtent>> FromNtfsRecord(const _DEVICE_PARTITION& volume, int fd,
                                                                const std::filesystem::path& file) {
    if (volume.volume.fileSystem != kFsNtfs) return std::nullopt;
    // Through ntfs-3g the inode numbers are record numbers.
    const auto node = platform::FindFileNode(fd, file);
    if (!node) return std::nullopt;
    CDriveAccess access;
    if (access.driveHandle.Open(false, volume.volume.letterIndex) != 0) return std::nullopt;
    // The records are read from the device underneath the mount: what the
    // mount holds in memory must reach it first.
    if (access.driveHandle.Device()->FlushVolumeBuffers() != platform::IoError::None) return std::nullopt;
    DeviceVolumeReader reader(access);
    NtfsFile ntfs;
    ntfs.name = platform::Utf8ToUtf16(file.filename().string());
    ntfs.directoryRecord = node->directoryNode;
    ntfs.size = node->size;
    // The directory's entry gives the sequence number that tells the file's
    // record from an earlier use of the same record.
    const auto reference = FindNtfsDirectoryEntry(reader, node->directoryNode, ntfs.name);
    if (!reference || (*reference & kNtfsRecordMask) != node->node) return std::nullopt;
    ntfs.reference = *reference;
    return ReadNtfsFileExtents(reader, ntfs);
}

}  // namespace

int ReadVolumeFileExtents(const _DEVICE_PARTITION& volume, int fd, const std::filesystem::path& file,
                          std::vector<platform::FileExtent>& out, const std::function<bool()>& stop) {
    if (auto extents = FromNtfsRecord(volume, fd, file)) {
        out = std::move(*extents);
        return 0;
    }
    return platform::ReadFileExtents(fd, out, stop);
}

}  // namespace care::host
