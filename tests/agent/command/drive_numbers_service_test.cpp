// Physical drive numbers stay with their device while a running service
// serves them: virtual drives are added to and taken off the list, and after
// each step every drive still there answers under its old number with the
// same drive record, a number nobody holds answers the open failure, and
// this process numbers the drives as the service does.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/drive_info_reply.h"
#include "link/carelink.h"
#include "platform/objects/roots.h"
#include "platform/storage/storage.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::test {
namespace {

// Each device keeps its own section and image, as a disk keeps its identity.
const std::map<char, std::string> kDevices = {
    {'A', "[Drive0]\nFlavour=SataSsd\nModel=SSDCare Demo SATA SSD 256GB\nSerial=NUMBER-A\nCapacityBytes=33554432\nImage=a.img\n"},
    {'B', "[Drive1]\nFlavour=SataHdd\nModel=SSDCare Demo HDD 1TB\nSerial=NUMBER-B\nCapacityBytes=33554432\nImage=b.img\n"},
    {'C', "[Drive2]\nFlavour=Nvme\nModel=SSDCare N1 NVMe\nSerial=NUMBER-C\nCapacityBytes=33554432\nImage=c.img\n"},
    {'D', "[Drive7]\nFlavour=SataSsd\nModel=Other SSD\nSerial=NUMBER-D\nCapacityBytes=16777216\nImage=d.img\n"},
};

void WriteList(const std::string& present) {
    std::ofstream list(platform::VirtualDriveListPath(), std::ios::trunc);
    list << "[VirtualDrives]\nRealDrives=0\n\n";
    for (char d : present) list << kDevices.at(d) << "\n";
}

struct Step {
    const char* what;
    std::string present;             // devices on the list
    std::map<char, int> numbers;     // expected number of each
};

TEST(DriveNumbersThroughTheService, StayWithTheirDeviceAsDrivesComeAndGo) {
    CareRoot root;
    WriteList("ABC");
    ServiceProcess service;
    ASSERT_TRUE(service.Start());

    const Step steps[] = {
        {"first listing", "ABC", {{'A', 0}, {'B', 1}, {'C', 2}}},
        {"B taken off: C keeps 2", "AC", {{'A', 0}, {'C', 2}}},
        {"D added: the lowest free number", "ACD", {{'A', 0}, {'D', 1}, {'C', 2}}},
        {"B back: a new device at the end", "ABCD", {{'A', 0}, {'D', 1}, {'C', 2}, {'B', 3}}},
        {"A and D taken off", "BC", {{'C', 2}, {'B', 3}}},
        {"A back in the first gap", "ABC", {{'A', 0}, {'C', 2}, {'B', 3}}},
    };
    std::map<char, _DRIVE_INFO> records;   // each device's record when first seen
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        WriteList(s.present);
        std::set<int> held;
        for (const auto& [device, number] : s.numbers) {
            held.insert(number);
            _DRIVE_INFO_REPLY reply{};
            ASSERT_EQ(SSDSVCGetDriveInfo(number, &reply), 0) << device;
            const _DRIVE_INFO& info = reply.info;
            EXPECT_EQ(info.diskNumber, number);
            EXPECT_EQ(std::string(info.serial), std::string("NUMBER-") + device);
            if (!records.count(device)) records[device] = info;
            // The same record, except for the number a returning device gets.
            _DRIVE_INFO first = records[device];
            first.diskNumber = number;
            EXPECT_EQ(std::memcmp(&first, &info, sizeof info), 0) << device << " record changed";
        }
        for (int n = 0; n < 6; ++n) {
            if (held.count(n)) continue;
            _DRIVE_INFO_REPLY reply{};
            EXPECT_EQ(SSDSVCGetDriveInfo(n, &reply), 5) << "number " << n << " is free";
        }
        std::set<int> listed;
        for (const auto& d : platform::EnumeratePhysicalDrives()) listed.insert(static_cast<int>(d.number));
        EXPECT_EQ(listed, held) << "this process numbers as the service does";
    }
    EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace care::test
