/*
 * Two VolumeReader implementations. DeviceVolumeReader sends sector reads as SCSI READ through the
 * drive accessor and byte reads to the volume's storage device. ImageVolumeReader serves both from
 * one unbuffered file stream: sectors at absolute byte lba × 512, and volume bytes shifted by
 * volumeOffset.
 */
#include "agent/volume/volume_reader.h"

#include <cstdint>

#include "agent/command/scsi_commands.h"
#include "common/result_codes.h"

namespace care::host {

namespace {
constexpr uint64_t kSector = 512;
}

int DeviceVolumeReader::ReadSectors(uint64_t lba, std::span<uint8_t> out) {
    return ScsiReadBlocks(access_, static_cast<uint32_t>(out.size() / kSector), lba, out);
}

bool DeviceVolumeReader::ReadBytes(uint64_t offset, std::span<uint8_t> out) {
    platform::StorageDevice* device = access_.driveHandle.Device();
    // With no open device the read fails instead of dereferencing null.
    return device && device->Read(offset, out) == platform::IoError::None;
}

std::unique_ptr<ImageVolumeReader> ImageVolumeReader::Open(const std::filesystem::path& file, uint64_t volumeOffset) {
    std::unique_ptr<ImageVolumeReader> reader(new ImageVolumeReader(volumeOffset));
    // Unbuffered: reads go straight to the caller's buffer.
    reader->file_.rdbuf()->pubsetbuf(nullptr, 0);
    reader->file_.open(file, std::ios::binary);
    if (!reader->file_) return nullptr;
    return reader;
}

bool ImageVolumeReader::ReadAt(uint64_t offset, std::span<uint8_t> out) {
    // Offsets above INT64_MAX cannot be expressed as a stream offset.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    // A previous short read leaves eof and fail set, which would make this seekg fail.
    file_.clear();
    if (!file_.seekg(static_cast<std::streamoff>(offset))) return false;
    file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A short read, such as past the image's end, returns false.
    return static_cast<std::size_t>(file_.gcount()) == out.size();
}

int ImageVolumeReader::ReadSectors(uint64_t lba, std::span<uint8_t> out) {
    return ReadAt(lba * kSector, out) ? result::kDriveOk : result::kDriveError;
}

// Whole sectors only, as a volume device reads them.
bool ImageVolumeReader::ReadBytes(uint64_t offset, std::span<uint8_t> out) {
    if (offset % kSector != 0 || out.size() % kSector != 0) return false;
    return ReadAt(volumeOffset_ + offset, out);
}

}  // namespace care::host
