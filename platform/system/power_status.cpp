/*
 * Works out the AC line state by walking the power-supply folders once, noting mains or USB lines
 * and batteries, then picking a state by a fixed order of rules. PowerSupplyRoot lets a
 * power_supply folder under the care root stand in for the sysfs one.
 */
#include "platform/system/power_status.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/objects/roots.h"

namespace care::platform {

namespace {

std::string ReadWord(const std::filesystem::path& file) {
    // A missing or unreadable file gives an empty word, which matches no type or status.
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

}  // namespace

std::filesystem::path PowerSupplyRoot() {
    if (auto root = CareRoot()) {
        std::error_code ec;
        const auto faked = *root / "power_supply";
        if (std::filesystem::is_directory(faked, ec)) return faked;
    }
    return "/sys/class/power_supply";
}

uint8_t ReadAcLineStatus(const std::filesystem::path& root) {
    bool anyLine = false, lineOnline = false;
    bool anyBattery = false, discharging = false, batteryKnown = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const std::string type = ReadWord(entry.path() / "type");
        if (type == "Battery") {
            anyBattery = true;
            const std::string status = ReadWord(entry.path() / "status");
            if (status == "Discharging") discharging = true;
            // The status is read as one word, so "Not charging" arrives as "Not".
            if (status == "Charging" || status == "Full" || status == "Not") batteryKnown = true;   // "Not charging"
        } else if (type == "Mains" || type.rfind("USB", 0) == 0) {
            anyLine = true;
            if (ReadWord(entry.path() / "online") == "1") lineOnline = true;
        }
    }
    // The order matters: an online line wins over a discharging battery. For example, Mains with
    // online 0 and a Discharging battery gives offline, while a lone battery reporting Unknown
    // gives unknown.
    if (lineOnline) return kAcOnline;
    if (anyLine || discharging) return kAcOffline;
    if (anyBattery) return batteryKnown ? kAcOnline : kAcUnknown;
    // No supplies at all, or a root that cannot be listed, counts as mains.
    return kAcOnline;
}

bool IsOnBattery(const std::filesystem::path& root) { return ReadAcLineStatus(root) == kAcOffline; }

}  // namespace care::platform
