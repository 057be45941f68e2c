// The texts and figures the drive lists and pages show for a drive.
#pragma once

#include <cstdint>
#include <string>

#include "desk/shell/string_table.h"
#include "desk/shell/drive_info_ex.h"

namespace care::desk {

// "%d MB" below 1024 MB, else "%d.%02d GB"; a non-zero count is at least 1 MB.
std::string FormatCapacity(uint64_t bytes);

// The volume letters as "C: D:", in volume order; empty without volumes.
std::string FormatDriveLetters(const _DRIVE_INFO_EX& element);

// The friendly name of the record: the USB device's name, or vendor and
// product of an NVMe drive.
std::string FriendlyName(const _DRIVE_INFO_EX& element);

// The model, or the friendly name for the maker's USB products and NVMe drives.
std::string DriveName(const _DRIVE_INFO_EX& element);

// "(C: D:) name", or the name alone for a drive without volumes.
std::string DriveRowText(const _DRIVE_INFO_EX& element);

// Security locked, security frozen, sanitize frozen, joined by ", ".
std::string DriveSecurityStatus(const _DRIVE_INFO_EX& element, const StringTable& strings);

// IDENTIFY word 128 bit 2.
bool IsSecurityLocked(const _DRIVE_INFO_EX& element);

// Health read and at least 101: the drive needs the user's attention.
bool IsCautionDrive(const _DRIVE_INFO_EX& element);

// Bytes per sector x sectors.
uint64_t DriveBytes(const _DRIVE_INFO_EX& element);

// Progress in permille of `done` out of `total`. A count past the total
// wraps round it; a total of 0 reads as finished.
int ProgressPermille(uint32_t total, uint32_t done);

// Some drive holds C: and is rotating.
bool IsSystemDriveOnHdd(const DriveArray& drives);

}  // namespace care::desk
