// Where the free-space map reads a volume's allocation structures: whole
// 512-byte sectors at absolute disk addresses (the FAT path) or bytes at an
// offset inside the volume (the NTFS path). The service reads through the
// volume's handle; tests and benchmarks read an image file.
#pragma once

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <memory>
#include <span>

#include "agent/command/drive_access.h"

namespace care::host {

class VolumeReader {
public:
    virtual ~VolumeReader() = default;
    // `out.size() / 512` sectors from absolute sector `lba`: 0, or the
    // drive layer's code.
    virtual int ReadSectors(uint64_t lba, std::span<uint8_t> out) = 0;
    // `out.size()` bytes at `offset` inside the volume, both whole sectors
    // (as volume devices read): true when all came.
    virtual bool ReadBytes(uint64_t offset, std::span<uint8_t> out) = 0;
};

// A volume opened by letter on a drive accessor: sectors by SCSI READ on the
// disk behind it, bytes from the volume itself.
class DeviceVolumeReader final : public VolumeReader {
public:
    explicit DeviceVolumeReader(CDriveAccess& access) : access_(access) {}
    int ReadSectors(uint64_t lba, std::span<uint8_t> out) override;
    bool ReadBytes(uint64_t offset, std::span<uint8_t> out) override;

private:
    CDriveAccess& access_;
};

// A file that holds a disk (or just the volume): the volume starts at byte
// `volumeOffset` and absolute sector s lies at byte s x 512 of the file.
class ImageVolumeReader final : public VolumeReader {
public:
    static std::unique_ptr<ImageVolumeReader> Open(const std::filesystem::path& file, uint64_t volumeOffset);
    int ReadSectors(uint64_t lba, std::span<uint8_t> out) override;
    bool ReadBytes(uint64_t offset, std::span<uint8_t> out) override;

private:
    explicit ImageVolumeReader(uint64_t volumeOffset) : volumeOffset_(volumeOffset) {}
    bool ReadAt(uint64_t offset, std::span<uint8_t> out);

    std::ifstream file_;
    uint64_t volumeOffset_;
};

}  // namespace care::host
