// The mounted volumes read once (mount table, drive list, letters) and the
// questions about a letter answered from that one reading. A drive-table
// refresh or a request reads one table and hands it down, instead of
// listing every volume again for each letter and each question.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/volumes/volumes.h"

namespace care::platform {

class VolumeTable {
public:
    // Lists the volumes now (ListVolumes) on the drives found now, or on
    // `drives` when given; their disks open from that finding.
    static VolumeTable Read(std::shared_ptr<const PhysicalDrives> drives = nullptr);
    // Without `drives`, a disk is looked for when it is opened.
    explicit VolumeTable(std::vector<Volume> volumes, std::shared_ptr<const PhysicalDrives> drives = nullptr)
        : volumes_(std::move(volumes)), drives_(std::move(drives)) {}

    const std::vector<Volume>& Volumes() const { return volumes_; }
    // The volume with this letter (either case); null when none has it.
    const Volume* Find(char letter) const;
    // Bit k = letter 'A' + k.
    uint32_t LogicalDrives() const;

    // The questions of volumes.h, about this table's volumes.
    uint32_t DriveType(char letter) const;
    std::optional<VolumeFileSystem> FileSystem(char letter) const;
    std::optional<DiskFreeSpace> FreeSpace(char letter) const;
    std::optional<DiskFreeSpaceEx> FreeSpaceEx(char letter) const;
    std::unique_ptr<StorageDevice> Open(char letter, IoError* error = nullptr) const;

private:
    std::unique_ptr<StorageDevice> OpenDisk(uint32_t number, IoError* error = nullptr) const;

    std::vector<Volume> volumes_;   // in letter order
    std::shared_ptr<const PhysicalDrives> drives_;
};

}  // namespace care::platform
