// Which drives the record calls supported, and with which capabilities:
// the USB policy, the maker's own USB drives, AllDrv and the firmware list,
// each case with a supported-drive list of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/volumes/device_path.h"
#include "common/md5_text.h"
#include "drive_info_fixture.h"

namespace care::test {
namespace {

constexpr char kOtherBridgeModel[] = "Acme Portable SSD 500GB";
constexpr char kBrandModel[] = "SSDCare Portable SSD 1TB";
constexpr char kBrandFamily03Model[] = "SSDCare Bridge Dock SSD";
constexpr char kSataModel[] = "Acme SATA SSD 240GB";

std::string Padded(std::string model) {
    model.resize(40, ' ');
    return model;
}

// A one-entry group of the list holding `model`, with capability bits when given.
std::string Group(int base, const std::string& model, int caps = -1) {
    std::string text = std::to_string(base) + "TypeMax=" + std::to_string(base) + "\n" + std::to_string(base) + "=" +
                       Md5HexUpper(Padded(model)) + "\n";
    if (caps >= 0) text += std::to_string(base) + "S=" + std::to_string(caps) + "\n";
    return text;
}

// A firmware list whose only entry catches every revision.
std::string CatchAllFirmware() { return "FW0=" + Md5HexUpper(std::string_view("ZZZZ")) + "\nBegin0=0\nEnd0=3\n"; }

struct PolicyCase {
    const char* name;
    int disk;
    std::string list;  // [DRV] keys
    int result;
    int32_t listIndex;
    int32_t firmwareEntry;
    uint32_t flags;
};

// Temperature, history limits and endurance are read on every served drive.
constexpr uint32_t kProbed = kDriveTemperatureRead | kDriveTempLimitsRead | kDriveEnduranceRead;

class DriveListPolicy : public ::testing::Test {
protected:
    void SetUp() override {
        root.WriteDrives({
            std::string("Flavour=UsbBridgeSsd\nUsbVid=0BDA\nUsbPid=9210\nModel=") + kOtherBridgeModel,
            std::string("Flavour=UsbBridgeSsd\nUsbVid=5CC0\nUsbPid=1234\nModel=") + kBrandModel,
            std::string("Flavour=UsbBridgeSsd\nUsbVid=5CC0\nUsbPid=0312\nModel=") + kBrandFamily03Model,
            std::string("Flavour=SataSsd\nModel=") + kSataModel,
        });
    }
    VirtualDriveRoot root;
};

TEST_F(DriveListPolicy, DecidesSupportAndCapabilities) {
    const PolicyCase cases[] = {
        {"UseUSB 0 refuses every bridge", 0, "UseUSB=0\nUSBConfig=3\n" + Group(0, kOtherBridgeModel), 255, 0, 0, 0},
        {"other bridges are not served without USBConfig bit 1", 0, "UseUSB=1\nUSBConfig=1\n" + Group(0, kOtherBridgeModel),
         5, 0, 0, 0},
        {"a refused bridge", 0, "UseUSB=1\nUSBConfig=2\nUSBNVID0=0bda\nUSBNPID0=92x0\n" + Group(0, kOtherBridgeModel), 5,
         0, 0, 0},
        {"other bridge served, model listed for secure erase only", 0,
         "UseUSB=1\nUSBConfig=2\n" + Group(0, kOtherBridgeModel, 8), 0, 1, -1,
         kDriveBehindUsb | kProbed | kDriveCanSecureErase | kDriveListed},
        {"brand drive served unlooked while USBConfig bit 0 is clear", 1, "UseUSB=1\nUSBConfig=2\n", 0, 0, 0,
         kDriveBehindUsb | kProbed | kDriveBrandUsb | kDriveBrandUsbServed},
        {"brand drive found in its group takes its product's capabilities", 1,
         "UseUSB=1\nUSBConfig=1\nMOVARIPID1234=5\n" + Group(4000, kBrandModel) + CatchAllFirmware(), 0, 1, 0,
         kDriveBehindUsb | kProbed | kDriveBrandUsb | kDriveBrandUsbServed | kDriveCapsFromBrandUsb | kDriveCanTrim |
             kDriveCanOverProvision | kDriveFirmwareListed | kDriveHealthRead},
        {"brand drive missing from its group", 1, "UseUSB=1\nUSBConfig=1\n" + Group(4000, kOtherBridgeModel), 0, 0, 0,
         kDriveBehindUsb | kProbed | kDriveBrandUsb},
        {"product family 03xx of the maker counts as another bridge", 2,
         "UseUSB=1\nUSBConfig=1\n" + Group(4000, kBrandFamily03Model), 5, 0, 0, 0},
        {"unlisted SATA SSD: described, not supported", 3, "UseUSB=1\n" + Group(0, kOtherBridgeModel), 0, 0, 0, kProbed},
        {"AllDrv accepts an unlisted SATA SSD with every capability", 3, "AllDrv=1\n" + CatchAllFirmware(), 0, 1, 0,
         kProbed | kDriveListed | kDriveCanTrim | kDriveCanScan | kDriveCanOverProvision | kDriveCanSecureErase |
             kDriveFirmwareListed | kDriveHealthRead},
        {"listed SATA SSD whose firmware matches no entry", 3, Group(0, kSataModel, 1) + "FW0=" +
                                                                  Md5HexUpper(std::string_view("XX")) +
                                                                  "\nBegin0=0\nEnd0=1\n",
         0, 1, -1, kProbed | kDriveListed | kDriveCanTrim},
    };
    int n = 0;
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DriveEnvironment environment{[](std::string_view path) { return platform::OpenStorage(path); },
                                           root.WriteDriveList("list" + std::to_string(n++) + ".ini", c.list), nullptr};
        CDriveAccess access(environment);
        _DRIVE_INFO info;
        EXPECT_EQ(GetDriveInfo(access, c.disk, info, environment), c.result);
        EXPECT_EQ(info.listIndex, c.listIndex);
        EXPECT_EQ(info.firmwareEntry, c.firmwareEntry);
        EXPECT_EQ(info.flags, c.flags) << std::hex << "flags " << info.flags << " expected " << c.flags;
    }
}

TEST_F(DriveListPolicy, MissingSettingsFileRefusesBridgesAndListsNothing) {
    const DriveEnvironment environment{[](std::string_view path) { return platform::OpenStorage(path); },
                                       DriveListFile{root.Path() / "absent.ini", {}}, nullptr};
    CDriveAccess access(environment);
    _DRIVE_INFO info;
    EXPECT_EQ(GetDriveInfo(access, 0, info, environment), 255);
    EXPECT_EQ(GetDriveInfo(access, 3, info, environment), 0);
    EXPECT_EQ(info.listIndex, 0);
    EXPECT_EQ(info.flags & (kDriveListed | kDriveFirmwareListed | kDriveHealthRead), 0u);
    EXPECT_STREQ(info.model, kSataModel);
}

}  // namespace
}  // namespace care::test
