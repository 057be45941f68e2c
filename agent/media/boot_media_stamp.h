// Stamping of the suite's boot images (request 18): the volume label with a
// one-letter suffix that tells the boot environment its drive policy, and a
// block near the start of the media with the supported-drive list and the
// firmware list, so the environment knows which drives it may work on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/drive_list.h"
#include "common/firmware_list.h"

namespace care::platform {
class OsFile;
}

namespace care::host {

// Where the drive-list block goes: after the FAT32 image's first sectors,
// and in the ISO 9660 system area; each must end before what follows it.
inline constexpr uint64_t kFat32BlockOffset = 2048;
inline constexpr uint64_t kIsoBlockOffset = 8192;
inline constexpr uint64_t kIsoSystemAreaEnd = 0x8000;

// What a stamp writes, read once by the handler and handed down.
struct StampContents {
    bool allDrives = false;   // the list's AllDrv flag
    int32_t useUsb = 0;       // [DRV] UseUSB
    uint32_t releaseType = 0;
    std::string versionLabel;   // "<file version> <[App] Model>"
    std::vector<_DRVLIST_POSITIVE> positives;
    std::vector<_SSD_IMGFW> firmware;
};

// Reads both lists afresh from the drive-list file, the release type and
// the version label.
StampContents ReadStampContents();

// The version text of the block: "<file version> <model>", cut to 31 characters.
std::string GetVersionLabel(std::string_view model);

// The block as it is written: header, positive entries, and the firmware
// entries unless the release type is 1.
std::vector<uint8_t> BuildDriveListBlock(const StampContents& contents);

// The label's bytes with its suffix ("A" all drives, "U" USB drives, none
// otherwise), at most `field` bytes: the label is cut so the suffix stays.
// Characters outside ASCII become '?'.
std::string StampedLabel(std::u16string_view label, const StampContents& contents, bool fat32, std::size_t field);

// The Joliet form of a label: `width` bytes of UTF-16 big-endian, blank-filled.
void FillJolietText(std::size_t width, std::u16string_view label, uint8_t* field);

// Stamps an open image; 6000, or 255 when a write fails. Nothing is written
// when the image has no FAT32 boot sector (no primary ISO descriptor) or the
// block would run past its area.
int StampFat32Media(platform::OsFile& file, std::u16string_view label, const StampContents& contents);
int StampIsoMedia(platform::OsFile& file, std::u16string_view label, const StampContents& contents);

}  // namespace care::host
