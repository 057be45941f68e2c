// Firmware list of the supported-drive list: entries "FW<k>" hold the digest
// of a slice of the firmware revision text, bytes "Begin<k>" .. "End<k>";
// an entry whose digest is that of "ZZZZ" catches every other revision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/drive_list.h"

namespace care {

inline constexpr std::size_t kFirmwareTextBytes = 8;  // IDENTIFY words 23-26
inline constexpr char kFirmwareCatchAll[] = "ZZZZ";

struct _SSD_IMGFW {
    uint8_t first = 0;   // first byte of the revision text that the digest covers
    uint8_t last = 0;    // last byte, inclusive
    std::string digest;  // up to 32 characters
};

// Reads "FW0", "FW1", ... up to the first absent or empty key into `list`
// (replacing its contents); returns the number of entries.
int LoadFirmwareList(std::vector<_SSD_IMGFW>& list, const DriveListFile& file = DefaultDriveListFile());

// Finds the entry for a firmware revision: its 8 bytes as IDENTIFY gives them
// (byte-swapped, untrimmed; bytes past 8 are ignored). The first entry whose
// slice digest matches, else the catch-all entry. An entry whose slice does
// not lie within the revision text matches nothing. 1 with *entry set to the
// index; 0 with *entry = -1.
int MatchFirmwareEntry(int* entry, std::string_view firmware, const DriveListFile& file = DefaultDriveListFile());

}  // namespace care
