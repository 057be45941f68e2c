// Self-test outcomes injected through the drive list: the status a finished
// test ends with, a test that never ends, and values the list refuses. The
// drive reports them only through its SMART data and self-test logs, as a
// real drive would.
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

constexpr uint8_t kReadData = 0xD0, kExecuteOffline = 0xD4, kReadLog = 0xD5;

class SelfTestFaults : public VDriveTest {
protected:
    uint8_t StatusByte(VirtualDisk& d) { return SmartPage(d, kReadData)[363]; }
    // Status of the newest entry of the SMART self-test log; 0xFF when empty.
    uint8_t NewestLogStatus(VirtualDisk& d) {
        auto page = SmartPage(d, kReadLog, 0x06);
        return page[508] ? page[2 + 24 * (page[508] - 1) + 1] : 0xFF;
    }
};

TEST_F(SelfTestFaults, FinishedTestReportsTheConfiguredOutcome) {
    struct Case {
        const char* key;
        uint8_t status;
    };
    for (const Case& c : {Case{"", 0x00}, Case{"SelfTestResult=73\n", 0x73}, Case{"SelfTestResult=0x25\n", 0x25},
                          Case{"SelfTestResult=EFh\n", 0xEF}}) {
        SCOPED_TRACE(c.key);
        WriteList(std::string("Image=d.img\nSectors=2048\nSelfTestSeconds=10\nExtendedSelfTestSeconds=20\n") + c.key);
        auto disk = Open();
        ASSERT_TRUE(disk);
        for (uint8_t test : {1, 2}) {
            ASSERT_TRUE(SmartCommand(*disk, kExecuteOffline, test).Ok());
            clock_.AdvanceSeconds(5);
            EXPECT_EQ(StatusByte(*disk) >> 4, 0xF) << "still running half way";
            clock_.AdvanceSeconds(20);
            EXPECT_EQ(StatusByte(*disk), c.status);
            EXPECT_EQ(NewestLogStatus(*disk), c.status);
        }
    }
}

TEST_F(SelfTestFaults, StuckTestRunsUntilAborted) {
    WriteList("Image=d.img\nSectors=2048\nSelfTestSeconds=10\nSelfTestStuck=1\n");
    auto disk = Open();
    ASSERT_TRUE(disk);
    ASSERT_TRUE(SmartCommand(*disk, kExecuteOffline, 1).Ok());
    clock_.AdvanceSeconds(3600);
    EXPECT_EQ(StatusByte(*disk), 0xF1) << "10 % left, for ever";
    EXPECT_EQ(NewestLogStatus(*disk), 0xFF) << "nothing logged while it runs";
    ASSERT_TRUE(SmartCommand(*disk, kExecuteOffline, 0x7F).Ok());
    EXPECT_EQ(StatusByte(*disk), 0x10) << "aborted by the host";
    EXPECT_EQ(NewestLogStatus(*disk), 0x11) << "aborted with 10 % left";
}

TEST_F(SelfTestFaults, ListRefusesOutcomesThatAreNotFinished) {
    for (const char* value : {"F0", "FF", "100", "zz"}) {
        SCOPED_TRACE(value);
        WriteList(std::string("Image=d.img\nSectors=2048\nSelfTestResult=") + value + "\n");
        IoError error = IoError::None;
        EXPECT_FALSE(LoadDriveConfig(list_, "Drive0", &error));
        EXPECT_EQ(error, IoError::InvalidArgument);
    }
}

}  // namespace
}  // namespace care::platform::vdrive::test
