// USB policy of the supported-drive list: refused bridges with wildcard
// product ids, the USB switches and the maker's USB capability flags.
#include <gtest/gtest.h>

#include "common/usb_policy.h"
#include "drive_list_fixture.h"

namespace care::test {
namespace {

struct BridgeCase {
    const char* name;
    std::vector<std::string> lines;
    uint32_t vid, pid;
    int allowed;
};

TEST_F(DriveListTest, BridgeRefusalByVendorAndProductPattern) {
    const std::vector<std::string> wildcard = {"USBNVID0=1234", "USBNPID0=1XX3"};
    const BridgeCase cases[] = {
        {"wildcard matches 1003", wildcard, 0x1234, 0x1003, 0},
        {"wildcard matches 1AB3", wildcard, 0x1234, 0x1AB3, 0},
        {"fixed digit differs", wildcard, 0x1234, 0x1004, 1},
        {"other vendor", wildcard, 0x1235, 0x1003, 1},
        {"empty list allows all", {"UseUSB=1"}, 0x1234, 0x1003, 1},
        {"lower-case ids and wildcard", {"USBNVID0=abcd", "USBNPID0=a1fx"}, 0xABCD, 0xA1F7, 0},
        {"0x prefix on the vendor", {"USBNVID0=0xF1D0", "USBNPID0=3A07"}, 0xF1D0, 0x3A07, 0},
        {"later entry refuses", {"USBNVID0=1111", "USBNPID0=2222", "USBNVID1=3333", "USBNPID1=4444"}, 0x3333,
         0x4444, 0},
        {"entry without product id is skipped", {"USBNVID0=3333", "USBNVID1=3333", "USBNPID1=4444"}, 0x3333, 0x4444,
         0},
        {"unreadable vendor is skipped", {"USBNVID0=zz", "USBNPID0=XXXX"}, 0, 0x4444, 1},
        {"list ends at the first missing vendor", {"USBNVID1=3333", "USBNPID1=4444"}, 0x3333, 0x4444, 1},
        {"short product id matches nothing", {"USBNVID0=3333", "USBNPID0=4X"}, 0x3333, 0x4000, 1},
        {"only four product characters count", {"USBNVID0=3333", "USBNPID0=44449"}, 0x3333, 0x4444, 0},
    };
    for (const auto& c : cases) {
        WriteList(c.lines);
        EXPECT_EQ(IsUsbBridgeAllowed(c.vid, c.pid, File()), c.allowed) << c.name;
    }
}

TEST_F(DriveListTest, MissingFileRefusesEveryBridgeAndTurnsUsbOff) {
    RemoveList();
    EXPECT_EQ(IsUsbBridgeAllowed(0x1234, 0x5678, File()), 0);
    EXPECT_EQ(GetUseUsbSetting(File()), 0);
    EXPECT_EQ(GetUsbConfigSetting(File()), 0);
    uint32_t flags = 0x1;
    EXPECT_EQ(GetBrandUsbFlags(0x1234, flags, File()), 0);
    EXPECT_EQ(flags, 0x1u);

    WriteList({"UseUSB=1", "USBConfig=3"});
    EXPECT_EQ(GetUseUsbSetting(File()), 1);
    EXPECT_EQ(GetUsbConfigSetting(File()), 3);
}

struct BrandCase {
    const char* name;
    std::vector<std::string> lines;
    uint32_t pid;
    uint32_t flags;
};

TEST_F(DriveListTest, BrandUsbFlagsFromProductThenFamilyThenDefault) {
    const std::vector<std::string> lines = {"MOVARIPID12AB=1", "MOVARIPID1200=2", "MOVARIPID3400=0", "MOVARIDef=8"};
    const BrandCase cases[] = {
        {"own product id", lines, 0x12AB, 0x11000},
        {"product family", lines, 0x12CD, 0x12000},
        {"family value 0 falls to the default", lines, 0x3456, 0x18000},
        {"no default means every capability", {"UseUSB=1"}, 0x5678, 0x1F000},
        {"upper bits are no capability", {"MOVARIDef=240"}, 0x5678, 0x10000},
    };
    for (const auto& c : cases) {
        WriteList(c.lines);
        uint32_t flags = 0;
        EXPECT_EQ(GetBrandUsbFlags(c.pid, flags, File()), 1) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

}  // namespace
}  // namespace care::test
