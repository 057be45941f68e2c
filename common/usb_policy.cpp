#include "common/usb_policy.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace care {

namespace {

using drive_list_detail::ReadInt;
using drive_list_detail::CapabilityFlags;
using drive_list_detail::ReadString;

constexpr std::size_t kUsbIdChars = 11;

// Parses a stored vendor id as hexadecimal ("%X": blanks, optional 0x);
// false when no digit is there.
bool ParseHexId(const std::string& text, unsigned long& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    value = std::strtoul(begin, &end, 16);
    return end != begin;
}

// Does the stored product id pattern (four hex digits, 'X' = any) match the
// product id? Only the first four characters count; a shorter pattern
// matches nothing.
bool ProductMatches(const std::string& pattern, uint32_t productId) {
    if (pattern.size() < 4) return false;
    char id[16];
    std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(productId));
    if (std::string_view(id).size() != 4) return false;  // wider than 16 bits: no four-digit id
    for (int i = 0; i < 4; ++i) {
        const char p = pattern[i];
        if (p == 'X' || p == 'x') continue;
        if (std::toupper(static_cast<unsigned char>(p)) != id[i]) return false;
    }
    return true;
}

std::string RangeKey(const char* prefix, int k) { return prefix + std::to_string(k); }

std::string ProductKey(uint32_t productId) {
    char key[32];
    std::snprintf(key, sizeof key, "MOVARIPID%04X", static_cast<unsigned>(productId));
    return key;
}

}  // namespace

int IsUsbBridgeAllowed(uint32_t vendorId, uint32_t productId, const DriveListFile& file) {
    if (!DriveListFileExists(file)) return 0;
    for (int k = 0;; ++k) {
        const std::string vid = ReadString(file, RangeKey("USBNVID", k), kUsbIdChars);
        if (vid.empty()) return 1;
        const std::string pid = ReadString(file, RangeKey("USBNPID", k), kUsbIdChars);
        unsigned long storedVendor = 0;
        if (pid.empty() || !ParseHexId(vid, storedVendor) || storedVendor != vendorId) continue;
        if (ProductMatches(pid, productId)) return 0;
    }
}

int32_t GetUseUsbSetting(const DriveListFile& file) { return ReadInt(file, "UseUSB", 0); }

int32_t GetUsbConfigSetting(const DriveListFile& file) { return ReadInt(file, "USBConfig", 0); }

int GetBrandUsbFlags(uint32_t productId, uint32_t& flags, const DriveListFile& file) {
    if (!DriveListFileExists(file)) return 0;
    flags |= kBrandUsbDrive;
    int32_t bits = ReadInt(file, ProductKey(productId), 0);
    if (bits == 0) bits = ReadInt(file, ProductKey(productId & 0xFF00), 0);
    if (bits == 0) bits = ReadInt(file, "MOVARIDef", -1);
    flags |= CapabilityFlags(bits);
    return 1;
}

}  // namespace care
