// Builders that do more than one send or read the answer: SMART status, the
// SMART read retry, sanitize status, READ CAPACITY fallback, sense keeping.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "agent/command/ata_dsm.h"
#include "agent/command/ata_sanitize.h"
#include "agent/command/ata_security.h"
#include "agent/command/ata_smart.h"
#include "agent/command/ata_trusted.h"
#include "common/erase_password.h"
#include "agent/command/scsi_commands.h"
#include "fake_device.h"

namespace care::test {
namespace {

class Commands : public ::testing::Test {
protected:
    void SetUp() override { TestRoot(); }

    std::unique_ptr<CDriveAccess> Open(uint32_t bus, bool removable = false) {
        state->property = Property(bus, removable);
        auto access = std::make_unique<CDriveAccess>(FakeEnvironment(state, 1));
        EXPECT_EQ(access->driveHandle.Open(true, 0), 0);
        return access;
    }

    std::shared_ptr<FakeDeviceState> state = std::make_shared<FakeDeviceState>();
};

TEST_F(Commands, SmartReturnStatusOnTheDirectPath) {
    struct Row {
        uint8_t mid, high;
        int result, status;
    };
    for (const Row row : {Row{0x4F, 0xC2, 0, 0}, Row{0xF4, 0x2C, 0, 255}, Row{0x00, 0x00, 255, 0}}) {
        SCOPED_TRACE(row.mid);
        auto access = Open(platform::kBusSata);
        state->ataCurrentOut = {0, 0, 0, row.mid, row.high, 0xA0, 0x50, 0};
        int status = -1;
        EXPECT_EQ(AtaSmartReturnStatus(*access, status), row.result);
        EXPECT_EQ(status, row.status);
    }
}

TEST_F(Commands, SmartReturnStatusBehindABridgeAsksForTheRegisters) {
    auto access = Open(platform::kBusUsb);
    // A bridge that returns the status descriptor in the data of protocol 15.
    state->scsiAnswer = [](platform::ScsiPassThrough& req, std::size_t call) {
        req.scsiStatus = 0;
        req.transferred = static_cast<uint32_t>(req.data.size());
        if (call == 1) {
            const uint8_t d[14] = {0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0xF4, 0, 0x2C, 0xA0, 0x50};
            std::copy(std::begin(d), std::end(d), req.data.begin());
        }
    };
    int status = -1;
    EXPECT_EQ(AtaSmartReturnStatus(*access, status), 0);
    EXPECT_EQ(status, 255);
    ASSERT_EQ(state->scsi.size(), 2u);
    EXPECT_EQ(state->scsi[0].cdb[0], 0xA1);
    EXPECT_EQ(state->scsi[0].cdb[2], 0x20);  // CK_COND
    EXPECT_EQ(state->scsi[1].cdb[0], 0x85);
    EXPECT_EQ(state->scsi[1].cdb[1], 0x1F);  // protocol 15 with EXTEND
    EXPECT_EQ(state->scsi[1].length, 512u);
}

TEST_F(Commands, SmartReturnStatusUsesRegistersABridgeReturnsInSense) {
    auto access = Open(platform::kBusUsb);
    // CK_COND honoured: CHECK CONDITION with the registers; protocol 15 refused.
    state->scsiAnswer = [](platform::ScsiPassThrough& req, std::size_t call) {
        req.scsiStatus = 0x02;
        const auto sense = call == 0 ? DescriptorSense(0x01, 0x00, 0x1D, {0, 0, 0, 0x4F, 0xC2, 0xA0, 0x50, 0})
                                     : FixedSense(0x05, 0x24, 0x00);
        std::copy(sense.begin(), sense.end(), req.sense.begin());
        req.senseLength = static_cast<uint8_t>(sense.size());
    };
    int status = -1;
    EXPECT_EQ(AtaSmartReturnStatus(*access, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(state->scsi.size(), 2u);
}

TEST_F(Commands, SmartReadRetryNeverWritesPastTheCallersBuffer) {
    auto access = Open(platform::kBusSata);
    // The first attempt fails; the second at twice the length succeeds.
    state->ataAnswer = [](platform::AtaPassThrough& req, std::size_t call) {
        if (call == 0) req.current[kRegStatus] = 0x51;
    };
    state->fill = 0xAB;
    std::vector<uint8_t> memory(1024 + 16, 0xEE);
    std::span<uint8_t> asked(memory.data(), 1024);
    EXPECT_EQ(AtaSmartRead(*access, asked, kSmartReadLog, 0xA2), 0);
    ASSERT_EQ(state->ata.size(), 2u);
    EXPECT_EQ(state->ata[0].length, 1024u);
    EXPECT_EQ(state->ata[1].length, 2048u);
    EXPECT_EQ(state->ata[1].current[kRegCount], 2);  // Sector Count unchanged
    EXPECT_EQ(memory[1023], 0xAB);
    EXPECT_EQ(memory[1024], 0xEE);  // past the asked length: untouched
}

TEST_F(Commands, SmartReadRetryOnlyWhereItApplies) {
    struct Row {
        const char* name;
        uint32_t bus;
        std::size_t length;
        std::size_t sends;
    };
    const Row rows[] = {
        {"one block is never retried", platform::kBusSata, 512, 1},
        {"behind a bridge no retry", platform::kBusUsb, 1024, 1},
        {"two blocks direct: retried", platform::kBusSata, 1024, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state = std::make_shared<FakeDeviceState>();
        state->ataCurrentOut[kRegStatus] = 0x51;
        state->scsiStatus = 0x02;
        auto access = Open(row.bus);
        std::vector<uint8_t> buf(row.length);
        EXPECT_EQ(AtaSmartRead(*access, buf, kSmartReadData, 0), 4);
        EXPECT_EQ(state->ata.size() + state->scsi.size(), row.sends);
    }
}

TEST_F(Commands, SanitizeStatusReportsFrozen) {
    struct Row {
        uint8_t countHigh;
        int frozen;
    };
    for (const Row row : {Row{0x20, 1}, Row{0x80, 0}, Row{0x60, 1}}) {
        SCOPED_TRACE(row.countHigh);
        auto access = Open(platform::kBusSata);
        state->ataPreviousOut = {0, row.countHigh, 0, 0, 0, 0, 0, 0};
        int frozen = -1;
        EXPECT_EQ(AtaSanitizeStatus(*access, frozen), 0);
        EXPECT_EQ(frozen, row.frozen);
    }
    // Behind a bridge: byte 4 of the protocol-15 answer.
    auto access = Open(platform::kBusUsb);
    state->scsiAnswer = [](platform::ScsiPassThrough& req, std::size_t call) {
        req.scsiStatus = 0;
        req.transferred = static_cast<uint32_t>(req.data.size());
        if (call == 1) {
            req.data[0] = 0x09;
            req.data[1] = 0x0C;
            req.data[4] = 0x20;
        }
    };
    int frozen = -1;
    EXPECT_EQ(AtaSanitizeStatus(*access, frozen), 0);
    EXPECT_EQ(frozen, 1);
}

TEST_F(Commands, SanitizeEraseIsFollowedByAStatusCommand) {
    auto access = Open(platform::kBusSata);
    EXPECT_EQ(AtaSanitizeBlockErase(*access, 600), 0);
    ASSERT_EQ(state->ata.size(), 2u);
    EXPECT_EQ(state->ata[0].timeout, 600u);
    EXPECT_EQ(state->ata[0].current[kRegFeatures], 0x12);
    EXPECT_EQ(state->ata[1].current[kRegFeatures], 0x00);
    EXPECT_EQ(state->ata[1].current[kRegCommand], 0xB4);
}

TEST_F(Commands, TrimUsesTheAccessorTimeoutAndRefusesWhatItCannotDescribe) {
    auto access = Open(platform::kBusSata);
    access->commandTimeout = 42;
    std::vector<uint8_t> payload(512);
    EXPECT_EQ(AtaDataSetManagementTrim(*access, payload), 0);
    ASSERT_EQ(state->ata.size(), 1u);
    EXPECT_EQ(state->ata[0].timeout, 42u);
    std::vector<uint8_t> odd(100);
    EXPECT_EQ(AtaDataSetManagementTrim(*access, odd), 255);
    EXPECT_EQ(state->ata.size(), 1u);
}

TEST_F(Commands, EraseUnitSendsTheErasePasswordAndTheControlByte) {
    auto access = Open(platform::kBusSata);
    const std::string password = ErasePassword();
    EXPECT_FALSE(password.empty());
    EXPECT_EQ(AtaSecurityEraseUnit(*access, 0x0302, 7200), 0);
    ASSERT_EQ(state->ata.size(), 1u);
    const auto& data = state->ata[0].data;
    EXPECT_EQ(data[0], 0x02);  // low byte only: enhanced erase
    EXPECT_EQ(data[1], 0x00);
    EXPECT_EQ(std::string(data.begin() + 2, data.begin() + 2 + password.size()), password);
    EXPECT_EQ(state->ata[0].timeout, 7200u);
}

TEST_F(Commands, TrustedReceiveRefusesAShortBuffer) {
    auto access = Open(platform::kBusSata);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(AtaTrustedReceive(*access, buf, 2, 0x01), 255);
    EXPECT_TRUE(state->ata.empty());
    EXPECT_EQ(AtaTrustedReceive(*access, buf, 1, 0x00), 0);
}

TEST_F(Commands, ReadCapacityDecodingAndFallback) {
    auto access = Open(platform::kBusUsb, true);
    // READ CAPACITY(16) rejected; READ CAPACITY(10) answers.
    state->scsiAnswer = [](platform::ScsiPassThrough& req, std::size_t) {
        if (req.cdb[0] == 0x9E) {
            req.scsiStatus = 0x02;
            const auto s = FixedSense(0x05, 0x20, 0x00);
            std::copy(s.begin(), s.end(), req.sense.begin());
            return;
        }
        const uint8_t cap10[8] = {0x00, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00};
        std::copy(std::begin(cap10), std::end(cap10), req.data.begin());
        req.scsiStatus = 0;
        req.transferred = 8;
    };
    uint64_t last = 0;
    uint32_t blockLength = 0;
    EXPECT_EQ(ScsiReadCapacity16(*access, last, blockLength), 0);
    EXPECT_EQ(last, 0x7FFFFFu);
    EXPECT_EQ(blockLength, 512u);
    EXPECT_EQ(access->senseData[12], 0x20);  // the rejection's sense was kept

    // Both answer: the 16-byte command's 64-bit value wins.
    state->scsiAnswer = [](platform::ScsiPassThrough& req, std::size_t) {
        std::fill(req.data.begin(), req.data.end(), 0);
        req.data[3] = 0x01;  // last LBA 0x0000000100000000 - 1 + 1
        req.data[10] = 0x10;  // block length 4096
        req.scsiStatus = 0;
        req.transferred = static_cast<uint32_t>(req.data.size());
    };
    EXPECT_EQ(ScsiReadCapacity16(*access, last, blockLength), 0);
    EXPECT_EQ(last, 0x100000000ull);
    EXPECT_EQ(blockLength, 4096u);
}

TEST_F(Commands, InquiryAndWriteClearStaleSense) {
    auto access = Open(platform::kBusUsb, true);
    access->senseData.fill(0xCC);
    std::array<uint8_t, 44> inquiry{};
    EXPECT_EQ(ScsiInquiry(*access, inquiry), 0);
    EXPECT_EQ(access->senseData[0], 0);
    access->senseData.fill(0xCC);
    std::vector<uint8_t> block(512);
    EXPECT_EQ(ScsiWrite10(*access, 1, 5, block), 0);
    EXPECT_EQ(access->senseData[0], 0);
    EXPECT_EQ(ScsiWrite10(*access, 2, 5, block), 255);  // buffer shorter than two blocks
}

}  // namespace
}  // namespace care::test
