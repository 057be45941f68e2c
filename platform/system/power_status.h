// Battery state of the machine, read from the kernel's power-supply class.
#pragma once

#include <cstdint>
#include <filesystem>

namespace care::platform {

// AC line state as the system power status reports it.
inline constexpr uint8_t kAcOffline = 0;
inline constexpr uint8_t kAcOnline = 1;
inline constexpr uint8_t kAcUnknown = 255;

// Folder of the power supplies: $CARE_ROOT/power_supply when CARE_ROOT is set
// and that folder exists (tests lay out a machine there), else
// /sys/class/power_supply.
std::filesystem::path PowerSupplyRoot();

// AC line state from the supplies under `root` (each a folder with `type`,
// and `online` for mains or `status` for batteries): online when a mains or
// USB supply is online, or when there is no supply at all (a desktop);
// offline when the supplies that exist are all offline or a battery
// discharges; unknown when only batteries exist and none says.
uint8_t ReadAcLineStatus(const std::filesystem::path& root);

// True only when the line is known to be offline; unknown counts as mains.
bool IsOnBattery(const std::filesystem::path& root = PowerSupplyRoot());

}  // namespace care::platform
