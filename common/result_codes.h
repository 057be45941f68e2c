// Result codes of the suite, all in this one place: plain ints, success when
// code % 100 == 0; the thousands name the area.
#pragma once

namespace care {

inline constexpr bool Succeeded(int code) { return code % 100 == 0; }

namespace result {
// Drive command layer (one device command).
inline constexpr int kDriveOk = 0;
inline constexpr int kDriveNoMemory = 3;
inline constexpr int kDriveError = 4;
inline constexpr int kDriveOpenFailed = 5;
inline constexpr int kDriveTooLong = 6;
inline constexpr int kDriveAtaFailed = 7;

// Protocol: refused, malformed, timed out or failed by an exception.
inline constexpr int kRefused = 255;

// Optimisation (TRIM) engine.
inline constexpr int kTrimCancelled = 1002;   // stopped inside the engine
inline constexpr int kTrimNotNtfs = 1008;     // no NTFS volume (or the volume is not NTFS)
inline constexpr int kTrimOnBattery = 1010;   // the machine went to battery

// Service.
inline constexpr int kServiceOk = 2000;
inline constexpr int kJobCancelled = 2002;
inline constexpr int kNoMemory = 2003;
inline constexpr int kServiceNotRunning = 2004;
inline constexpr int kJobRunning = 2005;
inline constexpr int kOnBattery = 2006;
inline constexpr int kBitmapUnreadable = 2007;

// Task-log and schedule store.
inline constexpr int kStoreOk = 3000;
inline constexpr int kStoreBadArgument = 3001;   // bad index or null pointer
inline constexpr int kStoreBusy = 3004;          // lock not obtained in time
inline constexpr int kStoreWriteFailed = 3005;   // entry not written (and removed)
inline constexpr int kStoreNotOpen = kRefused;

// USB media.
inline constexpr int kUsbOk = 6000;
inline constexpr int kUsbLockFailed = 6004;   // a volume could not be locked or dismounted
}  // namespace result

}  // namespace care
