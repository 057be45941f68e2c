// The security feature set state machine across commands, power cycles and
// openers.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/settings/file_stamp.h"
#include "support/service_process.h"
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

constexpr uint8_t kSetPassword = 0xF1, kUnlock = 0xF2, kErasePrepare = 0xF3, kEraseUnit = 0xF4, kFreeze = 0xF5,
                  kDisable = 0xF6;
// Bits of IDENTIFY word 128; Status() keeps only the low five bits, so other bits such as 0x0100
// are read from the word directly.
constexpr uint16_t kSupported = 0x01, kEnabled = 0x02, kLocked = 0x04, kFrozen = 0x08, kExpired = 0x10;

// Builds the 512-byte security data block: bytes 0–1 hold the control word little-endian, with bit
// 0 for master and extra OR-ed in, and the password starts at byte 2, cut at 32 bytes and
// zero-padded; e.g. Block("pw", false, 0x0002) gives 02 00 'p' 'w' then zeros.
std::vector<uint8_t> Block(const std::string& password, bool master = false, uint16_t extra = 0) {
    std::vector<uint8_t> b(512);
    uint16_t control = static_cast<uint16_t>((master ? 1 : 0) | extra);
    b[0] = static_cast<uint8_t>(control);
    b[1] = static_cast<uint8_t>(control >> 8);
    std::memcpy(b.data() + 2, password.data(), std::min<std::size_t>(password.size(), 32));
    return b;
}

class Security : public VDriveTest {
protected:
    // MasterPassword=factory is the master the unlock tests try; the image is filled with pattern
    // 9 so an erase shows as DataExtents becoming empty.
    void SetUp() override {
        VDriveTest::SetUp();
        WriteList("Image=d.img\nSectors=4096\nMasterPassword=factory\n");
        disk_ = Open();
        ASSERT_EQ(disk_->Write(0, Pattern(4096 * 512, 9)), IoError::None);
    }
    // The block is copied because Ata takes a non-const data pointer.
    AtaReply Send(uint8_t command, const std::vector<uint8_t>& block) {
        auto data = block;
        return Ata(*disk_, {command, 0, 1, 0, 0xA0}, &data, true);
    }
    AtaReply Plain(uint8_t command) { return Ata(*disk_, {command, 0, 0, 0, 0xA0}); }
    uint16_t Status() { return Word(Identify(*disk_), 128) & 0x1F; }
    // A one-sector READ DMA EXT at LBA 0 stands for "the medium is accessible".
    bool ReadWorks() {
        std::vector<uint8_t> sector(512);
        return Ata(*disk_, {0x25, 0, 1, 0}, &sector).Ok();
    }
    std::unique_ptr<VirtualDisk> disk_;
};

TEST_F(Security, PasswordLocksAtPowerOnUntilUnlocked) {
    EXPECT_EQ(Status(), kSupported);
    ASSERT_TRUE(Send(kSetPassword, Block("secret")).Ok());
    // Setting a password only enables security; IDENTIFY word 85 bit 1 also reports it as enabled.
    EXPECT_EQ(Status(), kSupported | kEnabled);
    EXPECT_TRUE(ReadWorks()) << "setting the password does not lock yet";
    EXPECT_EQ(Word(Identify(*disk_), 85) & 0x0002, 0x0002);

    // The lock takes effect at power-on: after the cycle ATA reads and writes, the raw path,
    // FREEZE LOCK and a new SET PASSWORD are all refused.
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Status(), kSupported | kEnabled | kLocked);
    EXPECT_FALSE(ReadWorks());
    std::vector<uint8_t> sector(512);
    EXPECT_TRUE(Ata(*disk_, {0x35, 0, 1, 0}, &sector, true).Aborted()) << "writes abort";
    EXPECT_NE(disk_->Read(0, sector), IoError::None) << "the raw path is shut too";
    EXPECT_TRUE(Plain(kFreeze).Aborted()) << "a locked drive cannot freeze";
    EXPECT_TRUE(Send(kSetPassword, Block("other")).Aborted());

    // A wrong password is refused and leaves the drive locked; only the right one opens both the
    // ATA and the raw path.
    EXPECT_TRUE(Send(kUnlock, Block("wrong")).Aborted());
    ASSERT_TRUE(Send(kUnlock, Block("secret")).Ok());
    EXPECT_TRUE(ReadWorks());
    EXPECT_EQ(disk_->Read(0, sector), IoError::None);

    // DISABLE PASSWORD also checks the password, and once it succeeds a power cycle no longer
    // locks.
    EXPECT_TRUE(Send(kDisable, Block("wrong")).Aborted());
    ASSERT_TRUE(Send(kDisable, Block("secret")).Ok());
    EXPECT_EQ(Status(), kSupported);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Status(), kSupported) << "no password: no lock";
}

// The raw path of an open drive keeps its answer while the state file is
// unchanged; a lock made elsewhere (a power cycle with a password) is a new
// version of that file and must shut it at once.
TEST_F(Security, AnOpenDrivesRawPathSeesALockMadeElsewhere) {
    // The password is set before the wait so that the later power cycle is the change to the state
    // file the open drive must notice.
    ASSERT_TRUE(Send(kSetPassword, Block("secret")).Ok());
    const auto state = StateFilePath(dir_ / "d.img");
    // Until the file clock has ticked past the last write, no answer is kept:
    // wait for that, so the reads below are the kept kind.
    ASSERT_TRUE(care::test::WaitUntil([&] { return StampSettled(*StampFile(state), FileClockNowNs()); },
                                      std::chrono::seconds(10)));
    std::vector<uint8_t> sector(512);
    // Three successful reads make sure the raw path has kept its answer, which the lock made by
    // the cycle must then override for both reads and writes.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(disk_->Read(0, sector), IoError::None);
    ASSERT_TRUE(Cycle());
    EXPECT_NE(disk_->Read(0, sector), IoError::None);
    EXPECT_NE(disk_->Write(0, sector), IoError::None);
}

TEST_F(Security, MasterPasswordUnlocksOnlyAtHighCapability) {
    // A control word with bit 8 clear sets high capability, where the master password can unlock.
    ASSERT_TRUE(Send(kSetPassword, Block("user")).Ok());   // high
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(Send(kUnlock, Block("factory", true)).Ok());

    // Control 0x0100 selects maximum capability, shown in word 128 bit 8; after the cycle the
    // master is refused and only the user password unlocks.
    ASSERT_TRUE(Send(kSetPassword, Block("user", false, 0x0100)).Ok());   // maximum
    EXPECT_EQ(Word(Identify(*disk_), 128) & 0x0100, 0x0100);
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(Send(kUnlock, Block("factory", true)).Aborted());
    EXPECT_TRUE(Send(kUnlock, Block("user")).Ok());
}

TEST_F(Security, EraseUnitWipesAndClearsThePassword) {
    ASSERT_TRUE(Send(kSetPassword, Block("pw")).Ok());
    // ERASE UNIT needs ERASE PREPARE right before it.
    EXPECT_TRUE(Send(kEraseUnit, Block("pw")).Aborted());
    ASSERT_TRUE(Plain(kErasePrepare).Ok());
    ASSERT_TRUE(Plain(0xE5).Ok());   // anything in between cancels the preparation
    EXPECT_TRUE(Send(kEraseUnit, Block("pw")).Aborted());
    ASSERT_TRUE(Plain(kErasePrepare).Ok());
    EXPECT_TRUE(Send(kEraseUnit, Block("bad")).Aborted());
    EXPECT_FALSE(DataExtents(dir_ / "d.img").empty()) << "a refused erase leaves the data";

    ASSERT_TRUE(Plain(kErasePrepare).Ok());
    // Control bit 1 (0x0002) requests the enhanced erase; on success the whole image is
    // deallocated.
    ASSERT_TRUE(Send(kEraseUnit, Block("pw", false, 0x0002)).Ok()) << "enhanced";
    EXPECT_TRUE(DataExtents(dir_ / "d.img").empty()) << "the whole image is deallocated";
    // The buffer starts as 0xFF so the zeros seen afterwards must come from the read of the last
    // sector, LBA 4095.
    std::vector<uint8_t> sector(512, 0xFF);
    ASSERT_TRUE(Ata(*disk_, {0x25, 0, 1, 4095}, &sector).Ok());
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));
    // The erase also removes the password, so the status is back to supported only and stays
    // unlocked across a cycle.
    EXPECT_EQ(Status(), kSupported);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Status(), kSupported) << "no lock after the erase";
}

TEST_F(Security, FiveFailedUnlocksExpireUntilPowerCycle) {
    ASSERT_TRUE(Send(kSetPassword, Block("pw")).Ok());
    ASSERT_TRUE(Cycle());
    // Four failures leave the expired bit clear; the fifth sets it.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Status() & kExpired, 0) << "attempt " << i;
        EXPECT_TRUE(Send(kUnlock, Block("nope")).Aborted());
    }
    EXPECT_EQ(Status(), kSupported | kEnabled | kLocked | kExpired);
    // Once expired, both UNLOCK and ERASE UNIT are refused even with the right password; a power
    // cycle clears only the expired bit and leaves the drive locked.
    EXPECT_TRUE(Send(kUnlock, Block("pw")).Aborted()) << "even the right password";
    ASSERT_TRUE(Plain(kErasePrepare).Ok());
    EXPECT_TRUE(Send(kEraseUnit, Block("pw")).Aborted());
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Status(), kSupported | kEnabled | kLocked);
    EXPECT_TRUE(Send(kUnlock, Block("pw")).Ok());
}

TEST_F(Security, FrozenRefusesSecurityCommandsUntilPowerCycle) {
    // A frozen drive refuses SET PASSWORD, ERASE PREPARE and DISABLE PASSWORD until a power cycle.
    ASSERT_TRUE(Plain(kFreeze).Ok());
    EXPECT_EQ(Status(), kSupported | kFrozen);
    EXPECT_TRUE(Send(kSetPassword, Block("pw")).Aborted());
    EXPECT_TRUE(Plain(kErasePrepare).Aborted());
    EXPECT_TRUE(Send(kDisable, Block("factory", true)).Aborted());
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Status(), kSupported);

    // A drive whose host freezes it at every power-on.
    WriteList("Image=f.img\nSectors=4096\nSecurityFrozen=1\n");
    auto frozen = Open();
    EXPECT_EQ(Word(Identify(*frozen), 128) & 0x1F, kSupported | kFrozen);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Word(Identify(*frozen), 128) & 0x1F, kSupported | kFrozen);
}

TEST_F(Security, StateIsSharedWithOtherProcesses) {
    // A child process sets the password and power-cycles the drive, as the
    // service and a test would.
    disk_.reset();
    pid_t pid = ::fork();
    if (pid == 0) {
        auto disk = Open();
        auto data = Block("child");
        bool ok = disk && Ata(*disk, {kSetPassword, 0, 1, 0, 0xA0}, &data, true).Ok() && Cycle();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A fresh open in the parent must see the lock the child made and accept the child's password.
    disk_ = Open();
    EXPECT_EQ(Status(), kSupported | kEnabled | kLocked);
    EXPECT_TRUE(Send(kUnlock, Block("child")).Ok());
}

TEST_F(Security, DriveWithoutTheFeatureSetRefusesIt) {
    // With Security=0 the whole of word 128 is zero and every security command is refused.
    WriteList("Image=n.img\nSectors=4096\nSecurity=0\n");
    disk_ = Open();
    EXPECT_EQ(Word(Identify(*disk_), 128), 0);
    EXPECT_TRUE(Send(kSetPassword, Block("pw")).Aborted());
    EXPECT_TRUE(Plain(kFreeze).Aborted());
}

}  // namespace
}  // namespace care::platform::vdrive::test
