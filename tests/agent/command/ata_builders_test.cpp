// Every ATA builder as a table: the task file and flags that reach a directly
// attached drive, and the ATA PASS-THROUGH command block that reaches a drive
// behind a USB bridge. Expected values are those of the ATA command set and
// the SCSI/ATA translation standard, written out byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "agent/command/ata_dma.h"
#include "agent/command/ata_dsm.h"
#include "agent/command/ata_features.h"
#include "agent/command/ata_identify.h"
#include "agent/command/ata_logs.h"
#include "agent/command/ata_response_info.h"
#include "agent/command/ata_sanitize.h"
#include "agent/command/ata_security.h"
#include "agent/command/ata_smart.h"
#include "agent/command/ata_trusted.h"
#include "fake_device.h"

namespace care::test {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::kAta48Bit;
using platform::kAtaDataIn;
using platform::kAtaDataOut;
using platform::kAtaDrdyRequired;
using platform::kAtaNoMultiple;
using platform::kAtaUseDma;

std::array<uint8_t, 512> g_block{};
std::vector<uint8_t> g_twoBlocks(1024);
std::vector<uint8_t> g_trim300(300 * 512);

struct BuilderCase {
    std::string name;
    std::function<_ATA_REQUEST()> build;
    TaskFile direct;       // registers on the direct path (bytes 0-6)
    TaskFile previous;     // high-order bytes on the direct path
    uint16_t flags;        // direct pass-through flags
    std::size_t length;    // bytes moved
    Bytes cdb;             // SAT command block
};

const uint16_t kIn = kAtaDrdyRequired | kAtaDataIn;
const uint16_t kOut = kAtaDrdyRequired | kAtaDataOut;
const uint16_t kNone = kAtaDrdyRequired;

std::vector<BuilderCase> Cases() {
    return {
        {"IdentifyDevice", [] { return IdentifyDeviceRequest(g_block); },
         {0, 0, 0, 0, 0, 0x40, 0xEC}, {}, kIn | kAtaNoMultiple, 512,
         {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0xEC, 0x00, 0x00}},
        {"TrimOneBlock", [] { return *DataSetManagementTrimRequest(g_block, 10); },
         {0x01, 0x01, 0, 0, 0, 0x40, 0x06}, {}, kOut | kAtaUseDma | kAta48Bit | kAtaNoMultiple, 512,
         {0x85, 0x0D, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x06, 0x00}},
        {"Trim300Blocks", [] { return *DataSetManagementTrimRequest(g_trim300, 10); },
         {0x01, 0x2C, 0, 0, 0, 0x40, 0x06}, {0, 0x01, 0, 0, 0, 0, 0}, kOut | kAtaUseDma | kAta48Bit | kAtaNoMultiple,
         300 * 512,
         {0x85, 0x0D, 0x06, 0x00, 0x01, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x06, 0x00}},
        {"SmartShortSelfTest", [] { return SmartExecuteOfflineRequest(kSelfTestShort, 10); },
         {0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kNone, 0,
         {0xA1, 0x06, 0x00, 0xD4, 0x00, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartExtendedSelfTest", [] { return SmartExecuteOfflineRequest(kSelfTestExtended, 10); },
         {0xD4, 0, 0x02, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kNone, 0,
         {0xA1, 0x06, 0x00, 0xD4, 0x00, 0x02, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartAbortSelfTest", [] { return SmartExecuteOfflineRequest(kSelfTestAbort, 10); },
         {0xD4, 0, 0x7F, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kNone, 0,
         {0xA1, 0x06, 0x00, 0xD4, 0x00, 0x7F, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartReadData", [] { return SmartReadRequest(g_block, kSmartReadData, 0, 10); },
         {0xD0, 0x01, 0, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kIn, 512,
         {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartReadThresholds", [] { return SmartReadRequest(g_block, kSmartReadThresholds, 0, 10); },
         {0xD1, 0x01, 0, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kIn, 512,
         {0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartReadLogTwoBlocks", [] { return SmartReadRequest(g_twoBlocks, kSmartReadLog, 0x06, 10); },
         {0xD5, 0x02, 0x06, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kIn, 1024,
         {0xA1, 0x08, 0x0E, 0xD5, 0x02, 0x06, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartWriteSctCommand", [] { return SmartWriteSctRequest(g_block, 10); },
         {0xD6, 0x01, 0xE0, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kOut, 512,
         {0xA1, 0x0A, 0x06, 0xD6, 0x01, 0xE0, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"SmartReturnStatus", [] { return SmartReturnStatusRequest(10); },
         {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}, {}, kNone, 0,
         {0xA1, 0x06, 0x20, 0xDA, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
        {"ReadSctStatus", [] { return ReadSctStatusRequest(g_block, 10); },
         {0, 0x01, 0xE0, 0, 0, 0xE0, 0x2F}, {}, kIn | kAta48Bit, 512,
         {0x85, 0x09, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x2F, 0x00}},
        {"SecuritySetPassword", [] { return SecurityDataRequest(kSecuritySetPassword, g_block, 10); },
         {0, 0, 0, 0, 0, 0xA0, 0xF1}, {}, kOut, 512,
         {0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xF1, 0x00, 0x00}},
        {"SecurityUnlock", [] { return SecurityDataRequest(kSecurityUnlock, g_block, 10); },
         {0, 0, 0, 0, 0, 0xA0, 0xF2}, {}, kOut, 512,
         {0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xF2, 0x00, 0x00}},
        {"SecurityErasePrepare", [] { return SecurityErasePrepareRequest(10); },
         {0, 0, 0, 0, 0, 0xA0, 0xF3}, {}, kNone, 0,
         {0xA1, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xF3, 0x00, 0x00}},
        {"SecurityEraseUnit", [] { return SecurityDataRequest(kSecurityEraseUnit, g_block, 10); },
         {0, 0, 0, 0, 0, 0xA0, 0xF4}, {}, kOut, 512,
         {0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xF4, 0x00, 0x00}},
        {"SecurityDisablePassword", [] { return SecurityDataRequest(kSecurityDisablePassword, g_block, 10); },
         {0, 0, 0, 0, 0, 0xA0, 0xF6}, {}, kOut, 512,
         {0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xF6, 0x00, 0x00}},
        {"SanitizeStatus", [] { return SanitizeStatusRequest(10, true); },
         {0, 0, 0, 0, 0, 0, 0xB4}, {}, kNone | kAta48Bit, 0,
         {0x85, 0x07, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB4, 0x00}},
        {"SanitizeBlockErase", [] { return SanitizeBlockEraseRequest(10); },
         {0x12, 0, 0x72, 0x45, 0x6B, 0, 0xB4}, {0, 0, 0x42, 0, 0, 0, 0}, kNone | kAta48Bit, 0,
         {0x85, 0x07, 0x00, 0x00, 0x12, 0x00, 0x00, 0x42, 0x72, 0x00, 0x45, 0x00, 0x6B, 0x00, 0xB4, 0x00}},
        {"SanitizeCryptoScramble", [] { return SanitizeCryptoEraseRequest(10); },
         {0x11, 0, 0x70, 0x79, 0x72, 0, 0xB4}, {0, 0, 0x43, 0, 0, 0, 0}, kNone | kAta48Bit, 0,
         {0x85, 0x07, 0x00, 0x00, 0x11, 0x00, 0x00, 0x43, 0x70, 0x00, 0x79, 0x00, 0x72, 0x00, 0xB4, 0x00}},
        {"TrustedSendIeee1667", [] { return TrustedSendIeee1667Request(g_block, 10); },
         {0xEE, 0x01, 0, 0x01, 0, 0xE0, 0x5E}, {}, kOut, 512,
         {0xA1, 0x0A, 0x06, 0xEE, 0x01, 0x00, 0x01, 0x00, 0x00, 0x5E, 0x00, 0x00}},
        {"TrustedReceiveTwoBlocks", [] { return TrustedReceiveRequest(g_twoBlocks, 2, 0x01, 10); },
         {0x01, 0x02, 0, 0x01, 0, 0xE0, 0x5C}, {}, kIn, 1024,
         {0xA1, 0x08, 0x0E, 0x01, 0x02, 0x00, 0x01, 0x00, 0xE0, 0x5C, 0x00, 0x00}},
        {"SetFeaturesDipmOn", [] { return SetSataFeatureDipmRequest(true, 10); },
         {0x10, 0x03, 0, 0, 0, 0xE0, 0xEF}, {}, kNone, 0,
         {0xA1, 0x06, 0x00, 0x10, 0x03, 0x00, 0x00, 0x00, 0xE0, 0xEF, 0x00, 0x00}},
        {"SetFeaturesDipmOff", [] { return SetSataFeatureDipmRequest(false, 10); },
         {0x90, 0x03, 0, 0, 0, 0xE0, 0xEF}, {}, kNone, 0,
         {0xA1, 0x06, 0x00, 0x90, 0x03, 0x00, 0x00, 0x00, 0xE0, 0xEF, 0x00, 0x00}},
        {"ReadDmaExt", [] { return *ReadDmaExtRequest(0x123456789ABCull, g_twoBlocks, 10); },
         {0, 0x02, 0xBC, 0x9A, 0x78, 0x40, 0x25}, {0, 0, 0x56, 0x34, 0x12, 0, 0}, kIn | kAtaUseDma | kAta48Bit, 1024,
         {0x85, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x02, 0x56, 0xBC, 0x34, 0x9A, 0x12, 0x78, 0x40, 0x25, 0x00}},
        {"WriteDmaExt", [] { return *WriteDmaExtRequest(0x10, g_block, 10); },
         {0, 0x01, 0x10, 0, 0, 0x40, 0x35}, {}, kOut | kAtaUseDma | kAta48Bit, 512,
         {0x85, 0x0D, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x40, 0x35, 0x00}},
        {"ReturnResponseInformation", [] { return ResponseInformationRequest(g_block, 10); },
         {}, {}, kIn | kAta48Bit, 512,
         {0x85, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
}

TaskFile Seven(const TaskFile& t) { return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], 0}; }

TEST(AtaBuilders, DirectPathReceivesTheTaskFileAndFlagsOfEachCommand) {
    TestRoot();
    for (const BuilderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<FakeDeviceState>();
        CDriveHandle handle(FakeEnvironment(state));
        ASSERT_EQ(handle.Open(true, 0), 0);
        _ATA_REQUEST r = c.build();
        handle.AtaPassThrough(r);
        ASSERT_EQ(state->ata.size(), 1u);
        const AtaCall& call = state->ata[0];
        EXPECT_EQ(Seven(call.current), c.direct);
        EXPECT_EQ(Seven(call.previous), c.previous);
        EXPECT_EQ(call.flags, c.flags);
        EXPECT_EQ(call.length, c.length);
        EXPECT_EQ(call.timeout, 10u);
    }
}

TEST(AtaBuilders, UsbBridgeReceivesTheAtaPassThroughBlockOfEachCommand) {
    TestRoot();
    for (const BuilderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<FakeDeviceState>();
        state->property = Property(platform::kBusUsb, false);
        CDriveHandle handle(FakeEnvironment(state, 1));
        ASSERT_EQ(handle.Open(true, 0), 0);
        ASSERT_TRUE(handle.BehindUsbBridge());
        _ATA_REQUEST r = c.build();
        handle.AtaPassThrough(r);
        ASSERT_EQ(state->scsi.size(), 1u);
        EXPECT_TRUE(state->ata.empty());
        EXPECT_EQ(state->scsi[0].cdb, c.cdb);
        EXPECT_EQ(state->scsi[0].length, c.length);
        const auto expectDir = c.length == 0                   ? platform::ScsiDirection::Unspecified
                               : (c.flags & kAtaDataIn) != 0 ? platform::ScsiDirection::In
                                                               : platform::ScsiDirection::Out;
        EXPECT_EQ(state->scsi[0].direction, expectDir);
    }
}

TEST(AtaBuilders, DataBlocksOfSecurityAndTrustedCommands) {
    const auto set = SecurityBlock(kSetPasswordControl, "pw");
    EXPECT_EQ(set[0], 0x00);
    EXPECT_EQ(set[1], 0x01);  // master password capability Maximum
    EXPECT_EQ(std::string(set.begin() + 2, set.begin() + 4), "pw");
    EXPECT_EQ(set[4], 0);

    // The password field holds 32 bytes; longer text is cut, never overruns.
    const auto longer = SecurityBlock(0, std::string(40, 'x'));
    EXPECT_EQ(std::count(longer.begin(), longer.end(), 'x'), 32);
    EXPECT_EQ(longer[34], 0);

    const auto probe = Ieee1667ProbeBlock();
    const Bytes head(probe.begin(), probe.begin() + 36);
    const Bytes want = {0x00, 0x00, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10, 0x00, 0x01, 0x11, 0x22,
                        0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(head, want);
    EXPECT_TRUE(std::all_of(probe.begin() + 36, probe.end(), [](uint8_t b) { return b == 0; }));
}

TEST(AtaBuilders, RequestsThatCannotBeDescribedAreRefused) {
    std::vector<uint8_t> odd(700), huge(0x10000 * 512);
    EXPECT_FALSE(DataSetManagementTrimRequest({}, 10));
    EXPECT_FALSE(DataSetManagementTrimRequest(odd, 10));
    EXPECT_FALSE(DataSetManagementTrimRequest(huge, 10));   // 65536 blocks: the count holds 65535
    EXPECT_TRUE(DataSetManagementTrimRequest(std::span(huge).first(0xFFFF * 512), 10));
    EXPECT_FALSE(ReadDmaExtRequest(1ull << 48, g_block, 10));
    EXPECT_FALSE(ReadDmaExtRequest(0, std::span<uint8_t>{}, 10));
}

TEST(AtaBuilders, MaxTrimBlocksComesFromWord105AndAlwaysFitsTheCount) {
    struct Row { uint16_t word105; uint32_t want; };
    for (const Row row : {Row{0, 8}, Row{1, 1}, Row{16, 16}, Row{300, 300}, Row{0xFFFF, 0xFFFF}}) {
        std::array<uint8_t, 512> id{};
        id[210] = row.word105 & 0xFF;
        id[211] = row.word105 >> 8;
        const uint32_t blocks = GetMaxTrimBlocks(id);
        EXPECT_EQ(blocks, row.want);
        std::vector<uint8_t> payload(std::size_t{blocks} * 512);
        EXPECT_TRUE(DataSetManagementTrimRequest(payload, 10)) << blocks;
    }
}

}  // namespace
}  // namespace care::test
