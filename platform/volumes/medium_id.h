// What identifies the medium a volume lies on, wherever the kernel names
// it: the MBR disk signature or the GPT partition's unique GUID, each with
// the partition's start; for a file system on the whole disk, its serial.
// A stick pulled while mounted and put back as sdc is the same medium as
// the sdb it was; a different stick at sdb is not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace care::platform {

// "mbr:<signature>@<offset>", "gpt:<guid>" or "fs:<serial>" for the volume
// at byte `offset` of `disk` (a block device or a disk image); empty when
// the medium carries nothing that tells it apart (a zero signature, no
// serial), so the caller falls back to the disk's name.
std::string MediumVolumeId(const std::filesystem::path& disk, uint64_t offset);

// The pure part: `head` holds the disk's first bytes (at least 34 sectors
// of 512 for GPT), `boot` the volume's first 2048 bytes.
std::string MediumVolumeIdOf(const uint8_t* head, std::size_t headSize, const uint8_t* boot, std::size_t bootSize,
                             uint64_t offset);

}  // namespace care::platform
