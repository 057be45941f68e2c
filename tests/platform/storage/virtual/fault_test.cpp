// Fault injection from the list file and the command log that shows what
// reached the drive.
#include <chrono>
#include <fstream>
#include <sstream>

#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

// Reads the file one line at a time. If the file cannot be opened, the first getline already
// fails, so a missing log yields an empty vector rather than an error.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream f(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

class Faults : public VDriveTest {};

// FailAfter=2 lets two counted commands through and fails the third. Here the counted calls are
// the first 0x25, then the 0x25 after the reopen, then the failing one; the 0x24 in between is not
// counted. All three spellings of FailCommand select opcode 0x25, and FailError=40 shows up as
// 0x40. Without FailError the error register is 0x04, and FailMode=transport makes the
// pass-through call itself fail.
TEST_F(Faults, CommandFailsAfterTheGivenNumberOfCalls) {
    struct Case {
        const char* keys;
        bool carried;      // the pass-through call itself succeeds
        uint8_t error;     // error register when it does
    };
    for (const Case& c : {Case{"FailCommand=25\nFailAfter=2\n", true, 0x04},
                          Case{"FailCommand=0x25\nFailAfter=2\nFailError=40\n", true, 0x40},
                          Case{"FailCommand=25h\nFailAfter=2\nFailMode=transport\n", false, 0}}) {
        // The fault count is kept beside the image, so the state left by the previous case is
        // removed first; otherwise that case's count would carry over and the fault would fire
        // early.
        std::filesystem::remove(dir_ / "d.img.state");
        WriteList(std::string("Image=d.img\nSectors=2048\n") + c.keys);
        auto disk = Open();
        std::vector<uint8_t> sector(512);
        EXPECT_TRUE(Ata(*disk, {0x25, 0, 1, 0}, &sector).Ok()) << c.keys;
        EXPECT_TRUE(Ata(*disk, {0x24, 0, 1, 0}, &sector).Ok()) << "other commands do not count";
        // The count lives in the drive state: a reopened drive goes on.
        disk = Open();
        EXPECT_TRUE(Ata(*disk, {0x25, 0, 1, 0}, &sector).Ok()) << c.keys;
        // This is the third counted call, the one FailAfter=2 fails. The status 0x51 checked below
        // is the ready bits with ERR set.
        auto r = Ata(*disk, {0x25, 0, 1, 0}, &sector);
        EXPECT_EQ(r.carried, c.carried) << c.keys;
        if (c.carried) {
            EXPECT_EQ(r.status, 0x51) << c.keys;
            EXPECT_EQ(r.error, c.error) << c.keys;
        }
        // No FailTimes key is given, so the fault does not wear off, unlike in the next test.
        EXPECT_FALSE(Ata(*disk, {0x25, 0, 1, 0}, &sector).Ok()) << "and stays failed";
    }
}

// FailAfter=1 and FailTimes=2: call 1 succeeds, calls 2 and 3 fail, and from call 4 on the command
// works again.
TEST_F(Faults, TransientFaultEndsAfterTheGivenNumberOfFailures) {
    WriteList("Image=d.img\nSectors=2048\nFailCommand=25\nFailAfter=1\nFailTimes=2\n");
    auto disk = Open();
    std::vector<uint8_t> sector(512);
    std::vector<bool> ok;
    for (int i = 0; i < 5; ++i) ok.push_back(Ata(*disk, {0x25, 0, 1, 0}, &sector).Ok());
    EXPECT_EQ(ok, (std::vector<bool>{true, false, false, true, true}));
}

TEST_F(Faults, ASlowDriveAnswersIdentifyOnlyAfterItsDelay) {
    WriteList("Image=d.img\nSectors=2048\nIdentifyDelayMs=300\n");
    auto disk = Open();
    std::vector<uint8_t> page(512);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Ata(*disk, {0xEC, 0, 1, 0}, &page).Ok());
    // Only a lower bound is checked, so a slow machine cannot make this fail.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(page[0] & 0x80, 0) << "still an ATA device's identify data";
}

// Drive0 fails SCSI READ(10) after one success. Drive1 has sectors 100 and 200 to 203 marked bad.
TEST_F(Faults, ScsiCommandsAndBadSectors) {
    WriteList("Flavour=UsbStick\nImage=s.img\nSectors=2048\nFailScsiCommand=28\nFailAfter=1\n",
              "[Drive1]\nImage=b.img\nSectors=2048\nBadSectors=100,200-203\n");
    auto stick = Open();
    ScsiPassThrough req;
    // READ(10) of one block, the transfer length in byte 8, from LBA 0.
    req.cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    req.cdbLength = 10;
    req.direction = ScsiDirection::In;
    std::vector<uint8_t> block(512);
    req.data = block;
    ASSERT_TRUE(stick->ScsiPassThroughDirect(req));
    EXPECT_EQ(req.scsiStatus, 0);
    ASSERT_TRUE(stick->ScsiPassThroughDirect(req));
    // CHECK CONDITION; the sense key is in the low nibble of byte 2.
    EXPECT_EQ(req.scsiStatus, 2);
    EXPECT_EQ(req.sense[2] & 0x0F, 0x0B) << "ABORTED COMMAND";

    auto disk = Open("Drive1");
    std::vector<uint8_t> data(8 * 512);
    // Sectors 90..97 hold no bad sector. Start 96 covers 96..103 and hits 100; start 198 covers
    // 198..205 and hits 200. The reported LBA is the first bad one, not the start.
    EXPECT_TRUE(Ata(*disk, {0x25, 0, 8, 90}, &data).Ok());
    for (uint64_t start : {96ull, 198ull}) {
        auto r = Ata(*disk, {0x25, 0, 8, start}, &data);
        EXPECT_EQ(r.status, 0x51);
        EXPECT_EQ(r.error, 0x40) << "uncorrectable";
        EXPECT_EQ(r.lba, start == 96 ? 100u : 200u) << "first bad LBA";
    }
    EXPECT_EQ(Ata(*disk, {0x42, 0, 8, 198}).error, 0x40) << "verify finds it too";
    EXPECT_TRUE(Ata(*disk, {0x35, 0, 8, 96}, &data, true).Ok()) << "writes go through";
    // With 2048 sectors the last LBA is 2047, so LBA 2048 is the first one past the end.
    EXPECT_EQ(Ata(*disk, {0x25, 0, 1, 2048}, &data).error, 0x10) << "beyond capacity: ID not found";
}

TEST_F(Faults, CommandLogShowsWhatArrived) {
    WriteList("Flavour=UsbBridgeSsd\nImage=d.img\nSectors=2048\nCommandLog=logs/commands.txt\n");
    std::filesystem::create_directories(dir_ / "logs");
    auto disk = Open();
    std::vector<uint8_t> id(512);
    ASSERT_TRUE(Sat(*disk, {0xEC, 0, 1, 0, 0xA0}, &id).Ok());
    ScsiPassThrough req;
    // The default CDB bytes are all zero, and six zero bytes make opcode 00h.
    req.cdbLength = 6;   // TEST UNIT READY
    ASSERT_TRUE(disk->ScsiPassThroughDirect(req));
    auto lines = Lines(dir_ / "logs/commands.txt");
    // The SAT IDENTIFY is logged twice, first as the ATA command it carried and then as the
    // 16-byte SCSI wrapper. Its sense 01/00/1D is RECOVERED ERROR with ATA pass-through
    // information available. The third line is the six-byte CDB.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ATA sat cmd=EC fea=0000 cnt=0001 lba=000000000000 dev=A0 -> sts=50 err=00");
    EXPECT_EQ(lines[1], "SCSI cdb=85092E00000001000000000000A0EC00 -> sts=02 sense=01/00/1D");
    EXPECT_EQ(lines[2], "SCSI cdb=000000000000 -> sts=00");
}

}  // namespace
}  // namespace care::platform::vdrive::test
