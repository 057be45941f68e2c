// USB policy of the supported-drive list ([DRV] of "ZelStoDrv.ini"): which
// bridges are refused, whether drives behind USB are served at all, and the
// capability flags of the maker's own USB products.
#pragma once

#include <cstdint>

#include "common/drive_list.h"

namespace care {

// USBConfig bits.
inline constexpr int32_t kUsbConfigBrandLookup = 1;   // the maker's USB drives are looked up in their groups
inline constexpr int32_t kUsbConfigOtherBridges = 2;  // drives behind other bridges are served

// 1 when the bridge with these USB ids is allowed, 0 when a "USBNVID<k>" /
// "USBNPID<k>" pair refuses it or the settings file is missing. Stored ids
// are hexadecimal in either case; 'X' in a product id matches any digit.
int IsUsbBridgeAllowed(uint32_t vendorId, uint32_t productId, const DriveListFile& file = DefaultDriveListFile());

// UseUSB (0 = drives behind USB bridges are refused) and USBConfig; 0 when missing.
int32_t GetUseUsbSetting(const DriveListFile& file = DefaultDriveListFile());
int32_t GetUsbConfigSetting(const DriveListFile& file = DefaultDriveListFile());

// Adds kBrandUsbDrive and the capability flags of a product id of the maker's
// USB drives: "MOVARIPID<pid>", else its family "MOVARIPID<pid & FF00>", else
// MOVARIDef (default: all). 1, or 0 with the flags untouched when the
// settings file is missing.
int GetBrandUsbFlags(uint32_t productId, uint32_t& flags, const DriveListFile& file = DefaultDriveListFile());

}  // namespace care
