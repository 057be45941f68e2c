// The supported-drive list: section [DRV] of "ZelStoDrv.ini" beside the
// running program. Drives are listed by the MD5 digest of their model text
// (32 upper-case hex digits), in groups of consecutive keys that start at a
// base number, end at "<base>TypeMax" and are sorted by digest text:
//   0     solid-state models (the 40 IDENTIFY model characters, untrimmed)
//   2000  rotating models
//   4000  the maker's own USB solid-state products
//   6000  the maker's own USB hard disks (first 10, else 12 characters, padded)
// Every lookup reads the file afresh, so an edited file applies at the next
// drive refresh. A missing file means an empty list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace care {

inline constexpr char kDriveListFileName[] = "ZelStoDrv.ini";
inline constexpr char kDriveListSection[] = "DRV";

// Group bases of the list.
inline constexpr int kSsdGroup = 0;
inline constexpr int kRotatingGroup = 2000;
inline constexpr int kBrandUsbSsdGroup = 4000;
inline constexpr int kBrandUsbHddGroup = 6000;

// Capability flags of a drive as the lookups report them.
inline constexpr uint32_t kCapTrim = 0x1000;
inline constexpr uint32_t kCapScan = 0x2000;
inline constexpr uint32_t kCapOverProvision = 0x4000;
inline constexpr uint32_t kCapSecureErase = 0x8000;
inline constexpr uint32_t kCapAll = 0xF000;
inline constexpr uint32_t kBrandUsbDrive = 0x10000;
inline constexpr uint32_t kListedDrive = 0x20000;

// Which file the lookups read, and the hook called inside a search to order
// it behind other processes (by default the suite's trace point; tests pass
// their own or none).
struct DriveListFile {
    std::filesystem::path path;
    std::function<void()> trace;

    void Trace() const {
        if (trace) trace();
    }
};

// "ZelStoDrv.ini" in the folder of the running program.
std::filesystem::path DriveListPath();
// That file, with TracePoint as the hook.
DriveListFile DefaultDriveListFile();

// True when the settings file exists (a missing file refuses USB bridges).
bool DriveListFileExists(const DriveListFile& file);

// One element of the in-memory list: the first 58 bytes of an entry's value,
// zero-filled (not necessarily terminated when the value is that long).
struct _DRVLIST_POSITIVE {
    std::array<char, 58> text{};

    std::string_view Text() const;
};
static_assert(sizeof(_DRVLIST_POSITIVE) == 58);

class CDriveList {
public:
    // Reads only AllDrv; the list stays empty until Load.
    explicit CDriveList(DriveListFile file = DefaultDriveListFile());

    // Reads AllDrv again and refills the list from keys "0", "1", ... up to
    // the first absent or empty key.
    void Load();

    // AllDrv = 1: a drive missing from the list is accepted anyway.
    bool AllDrv() const { return allDrv_; }
    const std::vector<_DRVLIST_POSITIVE>& Entries() const { return entries_; }
    const DriveListFile& File() const { return file_; }

private:
    DriveListFile file_;
    bool allDrv_ = false;
    std::vector<_DRVLIST_POSITIVE> entries_;
};

// Searches the group starting at key `base` for the digest text. 1 when
// found (and the key number in *keyNumber), 0 otherwise.
int FindDriveListEntry(int base, std::string_view digest, int* keyNumber = nullptr,
                       const DriveListFile& file = DefaultDriveListFile());

// Solid-state model (the model text up to its first NUL). Non-zero when the
// model is listed or AllDrv accepts it; *keyNumber is -1 unless so. When both
// keyNumber and flags are given, a listed model adds kListedDrive and its
// capability flags ("<n>S"). An AllDrv acceptance gives key number 0 and adds
// kListedDrive | kCapAll.
int FindModelInDriveList(std::string_view model, int* keyNumber, const CDriveList& list,
                         uint32_t* flags = nullptr, const DriveListFile& file = DefaultDriveListFile());

// The model text every lookup of a drive takes: the 40 characters of the
// IDENTIFY model field (words 27-46) as the drive gives them, blanks kept,
// ended at a NUL inside the field. The list holds digests of this text, so
// a trimmed model would miss its entry.
std::string ListedModelText(std::span<const uint8_t> identify);

// Rotating model, group 2000: 1 when listed or accepted by AllDrv.
int FindRotatingModelInDriveList(std::string_view model, const CDriveList& list,
                                 const DriveListFile& file = DefaultDriveListFile());

// The maker's USB solid-state product, group 4000: 1 when listed or accepted by AllDrv.
int FindBrandUsbSsdInDriveList(std::string_view model, const CDriveList& list,
                               const DriveListFile& file = DefaultDriveListFile());

// The maker's USB hard disk, group 6000, by its first 10 and then its first
// 12 model characters padded with blanks to 40. No AllDrv fallback.
int FindBrandUsbHddInDriveList(std::string_view model, const DriveListFile& file = DefaultDriveListFile());

// DWORD ReleaseType of the suite's key in the local-machine hive; 0 when absent.
uint32_t ReadReleaseType();

// Internal reads shared by the list, USB and firmware readers.
namespace drive_list_detail {
// [DRV] key as text of at most maxChars characters; "" when absent.
std::string ReadString(const DriveListFile& file, std::string_view key, std::size_t maxChars);
int32_t ReadInt(const DriveListFile& file, std::string_view key, int32_t def);
// Capability bits 0-3 of the file (TRIM, scan, over-provisioning, secure
// erase) as kCapTrim .. kCapSecureErase.
uint32_t CapabilityFlags(int32_t bits);
}  // namespace drive_list_detail

}  // namespace care
