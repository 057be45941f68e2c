// The IDENTIFY data in the drive record, read by hdparm as the oracle: hdparm
// and the record agree on model, serial, firmware and capacity, and hdparm
// finds in the data the TRIM and security state the virtual drive has.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "agent/command/ata_security.h"
#include "drive_info_fixture.h"

namespace care::test {
namespace {

// hdparm --Istdin reads the 256 words as 4-digit hex numbers.
std::string HexWords(const _DRIVE_INFO& info) {
    std::string text;
    char word[8];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(word, sizeof word, "%04x%c", IdentifyWord(info, i), i % 8 == 7 ? '\n' : ' ');
        text += word;
    }
    return text;
}

// The text after "<label>:" on hdparm's line for it, trimmed; "" when absent.
std::string Field(const std::string& report, const std::string& label) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(label + ":");
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + label.size() + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t");
        return first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    return "";
}

// hdparm's security lines: "\t\t<state>" when set, "\tnot\t<state>" when
// clear; none without a security section.
std::optional<bool> SecurityState(const std::string& report, const std::string& state) {
    if (report.find("\n\tnot\t" + state + "\n") != std::string::npos) return false;
    if (report.find("\n\t\t" + state + "\n") != std::string::npos) return true;
    return std::nullopt;
}

struct HdparmCase {
    const char* name;
    std::string keys;
    std::string password;  // set before the record is read
    bool trim;
    bool security, enabled, frozen;
};

TEST(DriveRecordIdentify, AgreesWithHdparm) {
    if (!ToolAvailable("hdparm")) GTEST_SKIP() << "hdparm is not installed";
    const HdparmCase cases[] = {
        {"SATA SSD with a user password", "Flavour=SataSsd\nModel=SSDCare Demo SATA SSD 256GB\nSerial=HDP-SSD-0001\n"
         "Firmware=SCD10001\nCapacityBytes=3221225472\n", "secret", true, true, true, false},
        {"SATA hard disk without security", "Flavour=SataHdd\nModel=SSDCare Demo HDD 1TB\nSerial=HDP-HDD-0002\n"
         "Firmware=HD01\nCapacityBytes=1073741824\nSecurity=0\n", "", false, false, false, false},
        {"SSD behind a USB bridge, security frozen", "Flavour=UsbBridgeSsd\nModel=SSDCare S100 SATA SSD 128GB\n"
         "Serial=HDP-USB-0003\nFirmware=SC100B2\nCapacityBytes=536870912\nUsbVid=0BDA\nUsbPid=9210\n"
         "SecurityFrozen=1\n", "", true, true, false, true},
    };
    for (const HdparmCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualDriveRoot root;
        root.WriteDrives({c.keys});
        CDriveAccess access;
        if (!c.password.empty()) {
            ASSERT_EQ(access.driveHandle.Open(true, 0), 0);
            ASSERT_EQ(AtaSecuritySetPassword(access, c.password), 0);
            access.driveHandle.Close();
        }
        _DRIVE_INFO info;
        ASSERT_EQ(GetDriveInfo(access, 0, info), 0);

        const auto report = RunWithInput({"hdparm", "--Istdin"}, HexWords(info));
        ASSERT_TRUE(report) << "hdparm could not run";
        SCOPED_TRACE(*report);
        EXPECT_EQ(Field(*report, "Model Number"), info.model);
        EXPECT_EQ(Field(*report, "Serial Number"), info.serial);
        EXPECT_EQ(Field(*report, "Firmware Revision"), info.firmware);
        EXPECT_EQ(Field(*report, "LBA48  user addressable sectors"), std::to_string(info.sectorCount));
        EXPECT_EQ(report->find("Data Set Management TRIM supported") != std::string::npos, c.trim);
        EXPECT_EQ(SecurityState(*report, "supported"), c.security ? std::optional(true) : std::nullopt);
        if (c.security) {
            EXPECT_EQ(SecurityState(*report, "enabled"), c.enabled);
            EXPECT_EQ(SecurityState(*report, "locked"), false);
            EXPECT_EQ(SecurityState(*report, "frozen"), c.frozen);
        }
    }
}

}  // namespace
}  // namespace care::test
