// The AC line state read from a power-supply folder laid out as the kernel
// lays out /sys/class/power_supply.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/system/power_status.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

struct Supply {
    const char* name;
    const char* type;
    const char* file;    // "online" or "status"
    const char* value;
};

struct PowerCase {
    const char* name;
    std::vector<Supply> supplies;
    uint8_t expected;
};

TEST(PowerStatus, LineStateFromTheSupplies) {
    const PowerCase cases[] = {
        {"no supply: a desktop on mains", {}, kAcOnline},
        {"mains online", {{"AC", "Mains", "online", "1"}}, kAcOnline},
        {"mains offline, battery discharging",
         {{"AC", "Mains", "online", "0"}, {"BAT0", "Battery", "status", "Discharging"}},
         kAcOffline},
        {"mains offline, battery full", {{"AC", "Mains", "online", "0"}, {"BAT0", "Battery", "status", "Full"}},
         kAcOffline},
        {"USB-C charger online", {{"ucsi", "USB", "online", "1"}, {"BAT1", "Battery", "status", "Discharging"}},
         kAcOnline},
        {"battery only, charging", {{"BAT0", "Battery", "status", "Charging"}}, kAcOnline},
        {"battery only, discharging", {{"BAT0", "Battery", "status", "Discharging"}}, kAcOffline},
        {"battery only, status unknown", {{"BAT0", "Battery", "status", "Unknown"}}, kAcUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CareRoot root;
        const fs::path dir = root.Path() / "supplies";
        fs::create_directories(dir);
        for (const auto& s : c.supplies) {
            fs::create_directories(dir / s.name);
            std::ofstream(dir / s.name / "type") << s.type << "\n";
            std::ofstream(dir / s.name / s.file) << s.value << "\n";
        }
        EXPECT_EQ(ReadAcLineStatus(dir), c.expected);
        EXPECT_EQ(IsOnBattery(dir), c.expected == kAcOffline) << "unknown counts as mains";
    }
}

TEST(PowerStatus, CareRootHoldsATestMachine) {
    test::CareRoot root;
    EXPECT_EQ(PowerSupplyRoot(), "/sys/class/power_supply") << "no folder laid out: the real one";
    fs::create_directories(root.Path() / "power_supply");
    EXPECT_EQ(PowerSupplyRoot(), root.Path() / "power_supply");
}

}  // namespace
}  // namespace care::platform
