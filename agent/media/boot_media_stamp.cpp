/*
 * Stamps a FAT32 or ISO 9660 boot image with the drive policy and drive lists that
 * ReadStampContents gathers once. BuildDriveListBlock packs those lists into one zero-filled byte
 * block, and StampedLabel turns the volume label into its stamped form with the policy suffix. For
 * FAT32, StampFat32Media finds the boot sector, rewrites the root directory's label entry, then
 * writes the block at a fixed offset. For ISO, StampIsoMedia collects the volume descriptors,
 * rewrites the volume ID in each one, then writes the block into the system area.
 */
#include "agent/media/boot_media_stamp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/app_settings.h"
#include "common/program_version.h"
#include "common/result_codes.h"
#include "common/usb_policy.h"
#include "platform/settings/text.h"
#include "platform/system/os_file.h"

namespace care::host {

namespace {

// The header fields lie at offsets 0 through 45, and the remaining header bytes stay zero.
constexpr std::size_t kHeaderBytes = 105;
constexpr std::size_t kPositiveBytes = 33;   // 32 bytes of the entry and a zero
constexpr std::size_t kFirmwareBytes = 35;   // first, last, 32 digest bytes and a zero
constexpr std::size_t kSector = 512;
constexpr uint64_t kFirstBootSectorProbe = 61;   // partitions start at sectors 61-70
constexpr int kBootSectorProbes = 10;
constexpr std::size_t kFatNameBytes = 11;
constexpr uint8_t kVolumeLabelAttribute = 0x08;
constexpr std::size_t kIsoSector = 2048;
constexpr int kIsoDescriptorProbes = 10;
constexpr std::size_t kIsoVolumeIdOffset = 40, kIsoVolumeIdBytes = 32;

// The bytes are copied as they stand, so reading a little-endian field this way relies on a
// little-endian host.
template <class T>
T Le(const uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void PutLe(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The block must end at or before the partition's first byte: with a start of 63, that byte is at
// 32256, so the block may be up to 30208 bytes.
bool Fat32BlockFits(std::size_t blockBytes, uint64_t partitionStart) {
    return kFat32BlockOffset + blockBytes <= partitionStart * kSector;
}

}  // namespace

std::string GetVersionLabel(std::string_view model) {
    std::string text = std::string(kFileVersion) + " " + std::string(model);
    // Keeping 31 characters lets the label fit the field at offset 4 and still leave a zero after
    // it in the zero-filled block.
    if (text.size() > 31) text.resize(31);
    return text;
}

StampContents ReadStampContents() {
    StampContents c;
    const DriveListFile file = DefaultDriveListFile();
    CDriveList list(file);
    list.Load();
    c.allDrives = list.AllDrv();
    c.positives = list.Entries();
    c.useUsb = GetUseUsbSetting(file);
    c.releaseType = ReadReleaseType();
    c.versionLabel = GetVersionLabel(GetAppIniString("Model"));
    // Firmware is loaded only when BuildDriveListBlock will write it.
    if (c.releaseType != 1) LoadFirmwareList(c.firmware, file);
    return c;
}

std::vector<uint8_t> BuildDriveListBlock(const StampContents& c) {
    const bool withFirmware = c.releaseType != 1;
    const std::size_t positiveBytes = kPositiveBytes * c.positives.size();
    const std::size_t firmwareBytes = withFirmware ? kFirmwareBytes * c.firmware.size() : 0;
    // For example, 2 positive entries and 1 firmware entry give 105 + 66 + 35 = 206 bytes.
    std::vector<uint8_t> block(kHeaderBytes + positiveBytes + firmwareBytes, 0);
    PutLe<int32_t>(&block[0], static_cast<int32_t>(block.size()));
    std::memcpy(&block[4], c.versionLabel.data(), std::min<std::size_t>(c.versionLabel.size(), 31));
    PutLe<int32_t>(&block[37], static_cast<int32_t>(positiveBytes));
    PutLe<int32_t>(&block[41], static_cast<int32_t>(firmwareBytes));
    block[45] = static_cast<uint8_t>(c.releaseType & 0xFF);
    uint8_t* at = &block[kHeaderBytes];
    for (const auto& p : c.positives) {
        // Each entry's text must hold at least 32 bytes; the 33rd byte stays zero.
        std::memcpy(at, p.text.data(), 32);
        at += kPositiveBytes;
    }
    if (withFirmware)
        for (const auto& f : c.firmware) {
            at[0] = f.first;
            at[1] = f.last;
            std::memcpy(at + 2, f.digest.data(), std::min<std::size_t>(f.digest.size(), 32));
            at += kFirmwareBytes;
        }
    return block;
}

std::string StampedLabel(std::u16string_view label, const StampContents& c, bool fat32, std::size_t field) {
    std::string suffix;
    // "A" takes precedence; "U" is dropped only for FAT32 media with release type 2.
    if (c.allDrives) suffix = "A";
    else if (c.useUsb != 0 && !(fat32 && c.releaseType == 2)) suffix = "U";
    std::string text;
    for (char16_t ch : label) {
        if (ch == u'\0') break;
        text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    // The suffix carries the policy: the label gives way to it.
    const std::size_t room = field > suffix.size() ? field - suffix.size() : 0;
    // For example, with an 11-byte FAT field and suffix "U", the label keeps at most 10
    // characters.
    if (text.size() > room) text.resize(room);
    return text + suffix;
}

void FillJolietText(std::size_t width, std::u16string_view label, uint8_t* field) {
    // Each pair is pre-filled with a big-endian space; an odd last byte is left untouched.
    for (std::size_t i = 0; i + 1 < width; i += 2) {
        field[i] = 0x00;
        field[i + 1] = ' ';
    }
    std::size_t i = 0;
    for (char16_t ch : label) {
        // The loop stops before a character would straddle the field's end.
        if (ch == u'\0' || i + 1 >= width) break;
        field[i] = static_cast<uint8_t>(ch >> 8);
        field[i + 1] = static_cast<uint8_t>(ch & 0xFF);
        i += 2;
    }
}

int StampFat32Media(platform::OsFile& file, std::u16string_view label, const StampContents& c) {
    std::array<uint8_t, kSector> boot{};
    uint64_t start = 0;
    for (int k = 0; k < kBootSectorProbes && start == 0; ++k) {
        const uint64_t sector = kFirstBootSectorProbe + static_cast<uint64_t>(k);
        // Bytes 82 to 89 of a FAT32 boot sector hold its file-system type text.
        if (file.ReadAt(sector * kSector, boot.data(), boot.size()) && std::memcmp(&boot[82], "FAT32   ", 8) == 0)
            start = sector;
    }
    // Without a FAT32 boot sector the image is left as it is, and the call still reports success.
    if (start == 0) return result::kUsbOk;
    const uint64_t reserved = Le<uint16_t>(&boot[14]);
    const uint64_t fats = boot[16];
    const uint64_t fatSectors = Le<uint32_t>(&boot[36]);
    const uint64_t sectorsPerCluster = boot[13];
    const uint64_t rootCluster = Le<uint32_t>(&boot[44]);
    // For example, start 63, 32 reserved sectors and 2 FATs of 1000 sectors give first data sector
    // 2095.
    const uint64_t firstData = start + reserved + fats * fatSectors;
    // Clusters below 2 are not data clusters, so no root directory can be located.
    if (firstData == 0 || rootCluster < 2) return result::kUsbOk;
    const std::vector<uint8_t> block = BuildDriveListBlock(c);
    if (!Fat32BlockFits(block.size(), start)) return result::kUsbOk;

    // The label entry is the first entry of the root directory, wherever
    // its first cluster lies.
    const uint64_t rootSector = firstData + (rootCluster - 2) * sectorsPerCluster;
    std::array<uint8_t, kSector> root{};
    // The label is rewritten only when the first entry carries the volume-label attribute;
    // otherwise only the block is written.
    if (file.ReadAt(rootSector * kSector, root.data(), root.size()) && root[11] == kVolumeLabelAttribute) {
        const std::string text = StampedLabel(label, c, true, kFatNameBytes);
        std::memset(root.data(), ' ', kFatNameBytes);
        std::memcpy(root.data(), text.data(), text.size());
        // The label goes first, so a failed label write leaves the block unwritten.
        if (!file.WriteAt(rootSector * kSector, root.data(), root.size())) return result::kRefused;
    }
    if (!file.WriteAt(kFat32BlockOffset, block.data(), block.size())) return result::kRefused;
    return result::kUsbOk;
}

int StampIsoMedia(platform::OsFile& file, std::u16string_view label, const StampContents& c) {
    const std::vector<uint8_t> block = BuildDriveListBlock(c);
    // The block must end before the first volume descriptor at 0x8000.
    if (kIsoBlockOffset + block.size() > kIsoSystemAreaEnd) return result::kUsbOk;
    // Find the descriptors first: an image without a primary one is not ours.
    std::vector<std::pair<uint64_t, std::array<uint8_t, kIsoSector>>> found;
    bool primary = false;
    for (int i = 0; i < kIsoDescriptorProbes; ++i) {
        const uint64_t at = kIsoSystemAreaEnd + static_cast<uint64_t>(i) * kIsoSector;
        std::array<uint8_t, kIsoSector> d{};
        if (!file.ReadAt(at, d.data(), d.size())) break;
        // A type 255 terminator, or a sector without "CD001", ends the descriptor set.
        if (d[0] == 255 || std::memcmp(&d[1], "CD001", 5) != 0) break;
        if (d[0] == 1 || d[0] == 2) {
            primary = primary || d[0] == 1;
            found.emplace_back(at, d);
        }
    }
    if (!primary) return result::kUsbOk;
    for (auto& [at, d] : found) {
        uint8_t* id = &d[kIsoVolumeIdOffset];
        if (d[0] == 1) {
            const std::string text = StampedLabel(label, c, false, kIsoVolumeIdBytes);
            std::memset(id, ' ', kIsoVolumeIdBytes);
            std::memcpy(id, text.data(), text.size());
        } else {
            // Two bytes per character halve the room, to 16 characters.
            const std::string text = StampedLabel(label, c, false, kIsoVolumeIdBytes / 2);
            FillJolietText(kIsoVolumeIdBytes, platform::Utf8ToUtf16(text), id);
        }
        // A failure here leaves the descriptors before it already rewritten.
        if (!file.WriteAt(at, d.data(), d.size())) return result::kRefused;
    }
    if (!file.WriteAt(kIsoBlockOffset, block.data(), block.size())) return result::kRefused;
    return result::kUsbOk;
}

}  // namespace care::host
