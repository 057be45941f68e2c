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

// Optimisation (TRIM) engine; the over-provisioning reports the same as 40xx.
inline constexpr int kTrimDone = 1000;
inline constexpr int kTrimCancelled = 1002;       // stopped inside the engine
inline constexpr int kTrimNoMemory = 1003;
inline constexpr int kTrimNoDirectory = 1004;     // the filler directory could not be made
inline constexpr int kTrimNoFile = 1005;          // a file could not be created, sized, renamed or removed
inline constexpr int kTrimTooLittleSpace = 1007;  // free space not above the reserve
inline constexpr int kTrimNotNtfs = 1008;         // no NTFS volume (or the volume is not NTFS)
inline constexpr int kTrimOnBattery = 1010;       // the machine went to battery
inline constexpr int kTrimNoRange = 1011;         // nothing to send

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

// Outcomes of the diagnostic scan.
inline constexpr int kScanPassed = 5000;          // completed without error
inline constexpr int kScanAborted = 5005;         // aborted by the host or interrupted by a reset
inline constexpr int kScanFatal = 5006;           // a fatal or unknown error kept it from completing,
                                                  // or the test never ended (the scan gave up on it)
inline constexpr int kScanFailed = 5007;          // completed with a failure
inline constexpr int kScanReadFailure = 5008;     // completed with a read failure
inline constexpr int kScanReservedStatus = 5009;  // a status value the standard reserves

// Over-provisioning: the engine's codes reported as kOverProvFamily + code % 100.
inline constexpr int kOverProvFamily = 4000;

// USB media.
inline constexpr int kUsbOk = 6000;
inline constexpr int kUsbLockFailed = 6004;   // a volume could not be locked or dismounted
inline constexpr int kEraseDiskInUse = 6005;  // the erase disk's volumes could not be locked, or it is in use
}  // namespace result

}  // namespace care
