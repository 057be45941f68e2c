// Requests of the request road that reach a drive: what the service lets
// through to a virtual drive (its command log tells what arrived), and the
// two steps of the device-log request told apart by the record's fields.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/query_fixture.h"

namespace care {
namespace {

constexpr char kLoggedDrive[] = R"([VirtualDrives]
RealDrives=0

[Drive0]
Flavour=SataSsd
Model=SSDCare Demo SATA SSD 256GB
CapacityBytes=67108864
Image=ssd.img
CommandLog=cmd.log
)";

class RequestRoadDrive : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(platform::VirtualDriveListPath()) << kLoggedDrive;
        ASSERT_TRUE(service.Start());
    }

    // SMART commands (B0h) with `feature` that reached the drive.
    int SmartCommands(int feature) const {
        char needle[32];
        std::snprintf(needle, sizeof needle, "cmd=B0 fea=%04X", feature);
        std::ifstream in(root.Path() / "cmd.log");
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
        return n;
    }

    test::CareRoot root;
    test::ServiceProcess service;
};

// Only the reading features reach the drive; every other value (disable
// SMART, self-tests, write log, return status...) is refused unsent.
TEST_F(RequestRoadDrive, SmartRequestPassesOnlyTheReadingFeatures) {
    std::vector<uint8_t> data(512);
    for (int feature = 0; feature < 256; ++feature) {
        SCOPED_TRACE(feature);
        const bool reads = feature == 0xD0 || feature == 0xD1 || feature == 0xD5;
        const int before = SmartCommands(feature);
        const int rc = SSDSVCGetSMART(test::kSsd, data.data(), 512, static_cast<unsigned char>(feature), 0);
        if (reads) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(SmartCommands(feature), before + 1);
        } else {
            EXPECT_EQ(rc, 255);
            EXPECT_EQ(SmartCommands(feature), before) << "sent to the drive";
        }
    }
    // SMART is still enabled and no self-test was started.
    EXPECT_EQ(SSDSVCGetSMART(test::kSsd, data.data(), 512, 0xD0, 0), 0);
    EXPECT_EQ(data[363] & 0xF0, 0) << "self-test execution status";
}

// The one-page self-test log (06h) read with buffers around its size: a
// one-byte buffer makes a record as long as the length query's, and must
// still be treated as a read.
TEST_F(RequestRoadDrive, DeviceLogBufferLengthsAroundTheLog) {
    int needed = 0;
    ASSERT_EQ(SSDSVCGetLog(test::kSsd, 0x06, &needed, nullptr), 0);
    ASSERT_EQ(needed, 512);
    const std::vector<uint8_t> log = test::RawSmartRead(test::kSsd, 0xD5, 0x06);
    ASSERT_EQ(log.size(), 512u);

    struct Case {
        int length;
        int expected;
    } cases[] = {{0, 255}, {1, 255}, {511, 255}, {512, 0}, {513, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> buffer(static_cast<std::size_t>(std::max(c.length, 1)), 0xEE);
        int length = c.length;
        EXPECT_EQ(SSDSVCGetLog(test::kSsd, 0x06, &length, buffer.data()), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(length, 512);
            EXPECT_TRUE(std::equal(log.begin(), log.end(), buffer.begin()));
        } else {
            EXPECT_EQ(length, c.length) << "the length is stored only on success";
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

}  // namespace
}  // namespace care
