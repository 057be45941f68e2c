// SANITIZE: operations that run over time, wipe the image, and report
// through SANITIZE STATUS EXT; the freeze lock.
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

constexpr uint8_t kSanitize = 0xB4;
constexpr uint16_t kStatus = 0x0000, kCrypto = 0x0011, kBlockErase = 0x0012, kOverwrite = 0x0014, kFreeze = 0x0020;
constexpr uint64_t kCryptoKey = 0x43727970, kBlockKey = 0x426B4572, kFreezeKey = 0x46724C6B;
constexpr uint16_t kDone = 0x8000, kRunning = 0x4000, kFrozen = 0x2000;

class Sanitize : public VDriveTest {
protected:
    // Builds a 4096-sector drive whose sanitize runs for 20 clock seconds, then fills every byte
    // (4096 × 512) with a pattern so DataExtents starts non-empty and a wipe can be seen; extra is
    // appended to the list so a test can add keys such as CryptoScramble=0.
    void Make(const std::string& extra = "") {
        WriteList("Image=d.img\nSectors=4096\nSanitizeSeconds=20\n" + extra);
        disk_ = Open();
        ASSERT_EQ(disk_->Write(0, Pattern(4096 * 512, 4)), IoError::None);
    }
    // The feature picks the sanitize function and the key travels in the LBA field; Status is the
    // same call with feature and key zero.
    AtaReply Op(uint16_t feature, uint64_t key) { return Ata(*disk_, {kSanitize, feature, 0, key}); }
    AtaReply Status() { return Op(kStatus, 0); }
    std::unique_ptr<VirtualDisk> disk_;
};

struct EraseCase {
    const char* name;
    uint16_t feature;
    uint64_t key;
};

// Names the case in the test's name.
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class SanitizeErase : public Sanitize, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(SanitizeErase, RunsReportsProgressAndWipes) {
    Make();
    auto idle = Status();
    ASSERT_TRUE(idle.Ok());
    // With nothing started, none of the three status bits is set in the COUNT output.
    EXPECT_EQ(idle.count & (kDone | kRunning | kFrozen), 0);
    EXPECT_EQ(idle.lba & 0xFFFF, 0xFFFFu) << "no operation: no progress value";

    ASSERT_TRUE(Op(GetParam().feature, GetParam().key).Ok());
    // 5 of the 20 configured seconds is a quarter, and a quarter of 65536 is 16384 = 0x4000 in LBA
    // (15:0).
    clock_.AdvanceSeconds(5);
    auto quarter = Status();
    EXPECT_EQ(quarter.count & (kDone | kRunning), kRunning);
    EXPECT_EQ(quarter.lba & 0xFFFF, 0x4000u) << "a quarter of 65536";
    std::vector<uint8_t> sector(512);
    // Both the READ DMA EXT path and the raw Read path must refuse while the operation runs.
    EXPECT_TRUE(Ata(*disk_, {0x25, 0, 1, 0}, &sector).Aborted()) << "medium closed while sanitizing";
    EXPECT_NE(disk_->Read(0, sector), IoError::None);
    EXPECT_TRUE(Op(GetParam().feature, GetParam().key).Aborted()) << "one operation at a time";
    EXPECT_EQ(Word(Identify(*disk_), 217), 1) << "IDENTIFY still answers";

    // 15 seconds have now passed; the cycle must not cancel the operation, which is still running
    // afterwards.
    clock_.AdvanceSeconds(10);
    ASSERT_TRUE(Cycle());   // the operation survives a power cycle
    EXPECT_EQ(Status().count & kRunning, kRunning);
    // 5 more seconds reach the full 20, so the running bit clears and the done bit is set.
    clock_.AdvanceSeconds(5);
    auto done = Status();
    EXPECT_EQ(done.count & (kDone | kRunning), kDone);
    // After the wipe the image has no data extents, and a read at LBA 7 returns zeros.
    EXPECT_TRUE(DataExtents(dir_ / "d.img").empty());
    ASSERT_TRUE(Ata(*disk_, {0x25, 0, 1, 7}, &sector).Ok());
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));
}

INSTANTIATE_TEST_SUITE_P(Operations, SanitizeErase,
                         ::testing::Values(EraseCase{"BlockErase", kBlockErase, kBlockKey},
                                           EraseCase{"CryptoScramble", kCrypto, kCryptoKey}));

// With CryptoScramble=0 the crypto function is refused, so each case expects an abort and its
// reason code in LBA (7:0).
TEST_F(Sanitize, RefusalsLeaveTheDataAndSayWhy) {
    Make("CryptoScramble=0\n");
    struct Case {
        const char* what;
        uint16_t feature;
        uint64_t key;
        uint8_t reason;   // LBA (7:0) of the error output
    };
    for (const Case& c : {Case{"wrong key", kBlockErase, kCryptoKey, 0x00},
                          Case{"crypto scramble not offered", kCrypto, kCryptoKey, 0x02},
                          Case{"overwrite not offered", kOverwrite, 0x4F5700000000, 0x02}}) {
        auto r = Op(c.feature, c.key);
        EXPECT_TRUE(r.Aborted()) << c.what;
        EXPECT_EQ(r.lba & 0xFF, c.reason) << c.what;
    }
    // No refused request may touch the pattern written by Make.
    EXPECT_FALSE(DataExtents(dir_ / "d.img").empty());

    // After a freeze, an otherwise valid block erase is refused with reason 3; a power cycle
    // clears the freeze and the same request then succeeds.
    ASSERT_TRUE(Op(kFreeze, kFreezeKey).Ok());
    EXPECT_EQ(Status().count & kFrozen, kFrozen);
    auto frozen = Op(kBlockErase, kBlockKey);
    EXPECT_TRUE(frozen.Aborted());
    EXPECT_EQ(frozen.lba & 0xFF, 0x03u) << "sanitize frozen";
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Status().count & kFrozen, 0) << "power-on clears the freeze";
    EXPECT_TRUE(Op(kBlockErase, kBlockKey).Ok());
}

TEST_F(Sanitize, DrivesWithoutItRefuseEveryFunction) {
    WriteList("Flavour=SataHdd\nImage=h.img\nSectors=4096\n");
    disk_ = Open();
    // IDENTIFY word 59 bits 15:12 are zero for this flavour, and even the status query is refused.
    EXPECT_EQ(Word(Identify(*disk_), 59) & 0xF000, 0);
    EXPECT_TRUE(Status().Aborted());
    EXPECT_TRUE(Op(kBlockErase, kBlockKey).Aborted());
}

}  // namespace
}  // namespace care::platform::vdrive::test
