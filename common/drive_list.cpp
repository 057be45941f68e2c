#include "common/drive_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "common/app_settings.h"
#include "common/identify_strings.h"
#include "common/md5_text.h"
#include "common/trace_point.h"
#include "platform/settings/profile.h"
#include "platform/settings/registry.h"
#include "platform/objects/roots.h"

namespace care {

namespace drive_list_detail {

std::string ReadString(const DriveListFile& file, std::string_view key, std::size_t maxChars) {
    // The profile reader's size counts the terminator of the caller's buffer.
    return platform::ReadProfileString(file.path, kDriveListSection, key, "", maxChars + 1);
}

int32_t ReadInt(const DriveListFile& file, std::string_view key, int32_t def) {
    return platform::ReadProfileInt(file.path, kDriveListSection, key, def);
}

uint32_t CapabilityFlags(int32_t bits) {
    uint32_t flags = 0;
    if (bits & 1) flags |= kCapTrim;
    if (bits & 2) flags |= kCapScan;
    if (bits & 4) flags |= kCapOverProvision;
    if (bits & 8) flags |= kCapSecureErase;
    return flags;
}

}  // namespace drive_list_detail

namespace {

using drive_list_detail::CapabilityFlags;
using drive_list_detail::ReadInt;
using drive_list_detail::ReadString;

constexpr std::size_t kEntryChars = 127;

// Value of the list key numbered n; empty means absent.
std::string ReadEntry(const DriveListFile& file, int n) {
    return ReadString(file, std::to_string(n), kEntryChars);
}

// A model as a C string: the text before its first NUL.
std::string_view AsCString(std::string_view text) {
    return text.substr(0, std::min(text.find('\0'), text.size()));
}

// Digest text of the first `keep` model characters padded with blanks to the
// 40 characters of the IDENTIFY model field.
std::string PaddedPrefixDigest(std::string_view model, std::size_t keep) {
    std::string text(AsCString(model).substr(0, keep));
    text.resize(kIdentifyModelChars, ' ');
    return Md5HexUpper(text);
}

}  // namespace

std::filesystem::path DriveListPath() { return platform::ProgramDir() / kDriveListFileName; }

DriveListFile DefaultDriveListFile() {
    return DriveListFile{DriveListPath(), [] { TracePoint(); }};
}

bool DriveListFileExists(const DriveListFile& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file.path, ec);
}

std::string_view _DRVLIST_POSITIVE::Text() const {
    return std::string_view(text.data(), strnlen(text.data(), text.size()));
}

CDriveList::CDriveList(DriveListFile file) : file_(std::move(file)) {
    allDrv_ = ReadInt(file_, "AllDrv", 0) == 1;
}

void CDriveList::Load() {
    allDrv_ = ReadInt(file_, "AllDrv", 0) == 1;
    entries_.clear();
    for (int n = 0;; ++n) {
        const std::string value = ReadEntry(file_, n);
        if (value.empty()) break;
        _DRVLIST_POSITIVE e;
        std::memcpy(e.text.data(), value.data(), std::min(value.size(), e.text.size()));
        entries_.push_back(e);
    }
}

int FindDriveListEntry(int base, std::string_view digest, int* keyNumber, const DriveListFile& file) {
    // Digest texts compare as unsigned bytes, a prefix before its extensions
    // (std::char_traits<char> compares as unsigned char).
    auto found = [&](int n) {
        if (keyNumber) *keyNumber = n;
        return 1;
    };
    int b = base;
    int top = ReadInt(file, std::to_string(base) + "TypeMax", -1);
    if (top < 0) return 0;
    file.Trace();

    std::string value = ReadEntry(file, b);
    if (value.empty()) return 0;
    int cmp = digest.compare(value);
    if (cmp < 0) return 0;
    if (cmp == 0) return found(b);

    value = ReadEntry(file, top);
    if (value.empty()) return 0;
    cmp = digest.compare(value);
    if (cmp > 0) return 0;
    if (cmp == 0) return found(top);

    // Halve the range while it is long; the ends are known to differ from the digest.
    while (top - b > 10) {
        const int mid = b + (top - b) / 2;
        value = ReadEntry(file, mid);
        if (value.empty()) break;
        cmp = digest.compare(value);
        if (cmp < 0) {
            top = mid;
        } else if (cmp > 0) {
            b = mid;
        } else {
            file.Trace();
            return found(mid);
        }
    }
    if (top - b > 10 || top < b) return 0;

    for (int n = b; n <= top; ++n) {
        value = ReadEntry(file, n);
        if (value.empty()) return 0;
        if (digest == value) {
            file.Trace();
            return found(n);
        }
    }
    return 0;
}

int FindModelInDriveList(std::string_view model, int* keyNumber, const CDriveList& list, uint32_t* flags,
                         const DriveListFile& file) {
    if (keyNumber) *keyNumber = -1;
    int key = -1;
    if (FindDriveListEntry(kSsdGroup, Md5HexUpper(AsCString(model)), &key, file)) {
        if (keyNumber) *keyNumber = key;
        if (keyNumber && flags) {
            *flags |= kListedDrive;
            const int32_t bits = ReadInt(file, std::to_string(key) + "S", 4095);
            *flags |= bits == 4095 ? kCapAll : CapabilityFlags(bits);
        }
        return 1;
    }
    if (!list.AllDrv()) return 0;
    if (flags) *flags |= kListedDrive | kCapAll;
    if (keyNumber) *keyNumber = 0;
    return 1;
}

std::string ListedModelText(std::span<const uint8_t> identify) {
    char text[kIdentifyModelChars + 1];
    CopyAtaString(identify, text, kIdentifyModelOffset, kIdentifyModelChars, false);
    return std::string(text, strnlen(text, kIdentifyModelChars));
}

int FindRotatingModelInDriveList(std::string_view model, const CDriveList& list, const DriveListFile& file) {
    if (FindDriveListEntry(kRotatingGroup, Md5HexUpper(AsCString(model)), nullptr, file)) return 1;
    return list.AllDrv() ? 1 : 0;
}

int FindBrandUsbSsdInDriveList(std::string_view model, const CDriveList& list, const DriveListFile& file) {
    if (FindDriveListEntry(kBrandUsbSsdGroup, Md5HexUpper(AsCString(model)), nullptr, file)) return 1;
    return list.AllDrv() ? 1 : 0;
}

int FindBrandUsbHddInDriveList(std::string_view model, const DriveListFile& file) {
    // Listed by a prefix of the model: the first 10, else the first 12 characters.
    if (FindDriveListEntry(kBrandUsbHddGroup, PaddedPrefixDigest(model, 10), nullptr, file)) return 1;
    return FindDriveListEntry(kBrandUsbHddGroup, PaddedPrefixDigest(model, 12), nullptr, file);
}

uint32_t ReadReleaseType() {
    platform::RegValue value;
    if (platform::RegQuery(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType", value) !=
        platform::RegResult::Ok)
        return 0;
    return value.type == platform::RegType::Dword ? value.dword : 0;
}

}  // namespace care
