// Trusted ATA commands carried as SECURITY PROTOCOL IN/OUT: the command block
// made from the task file, and the registers made from the answer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/storage/trusted_translation.h"

namespace care::platform {
namespace {

// This builds a trusted ATA request. The two SEND commands, 0x5E and 0x5F, set the data-out
// direction and every other command sets data-in. In current[], the protocol goes in byte 0, the
// block count low and high in bytes 1 and 2, the SP specific value low and high in bytes 3 and 4,
// and the command in byte 6.
AtaPassThrough Trusted(uint8_t command, uint8_t protocol, uint16_t blocks, uint16_t spSpecific, std::vector<uint8_t>& data) {
    AtaPassThrough req;
    req.flags = command == 0x5E || command == 0x5F ? kAtaDataOut : kAtaDataIn;
    // Each 16-bit value is split low byte first. For example, 258 blocks becomes 0x02 then 0x01,
    // and 0x1234 becomes 0x34 then 0x12.
    req.current = {protocol, static_cast<uint8_t>(blocks), static_cast<uint8_t>(blocks >> 8),
                   static_cast<uint8_t>(spSpecific), static_cast<uint8_t>(spSpecific >> 8), 0xE0, command, 0};
    req.timeoutSeconds = 7;
    req.data = data;
    return req;
}

TEST(TrustedTranslation, CommandBlockFromTheTaskFile) {
    struct Case {
        uint8_t command, protocol;
        uint16_t blocks, spSpecific;
        std::vector<uint8_t> cdb;
        ScsiDirection direction;
    };
    // In each expected block, byte 0 is the opcode (0xB5 for out, 0xA2 for in), byte 1 is the
    // protocol, and bytes 2 and 3 are the SP specific value high byte first. Bytes 6 to 9 are a
    // big-endian byte count: one block gives 0x200 = 512, and 258 blocks give 0x20400 = 132096.
    const Case cases[] = {
        // IEEE 1667 probe: TRUSTED SEND, protocol EEh, one block, SP specific 0001h.
        {0x5E, 0xEE, 1, 0x0001, {0xB5, 0xEE, 0x00, 0x01, 0, 0, 0x00, 0x00, 0x02, 0x00, 0, 0}, ScsiDirection::Out},
        // TCG level 0 discovery: TRUSTED RECEIVE, protocol 01h, ComID 0001h.
        {0x5C, 0x01, 1, 0x0001, {0xA2, 0x01, 0x00, 0x01, 0, 0, 0x00, 0x00, 0x02, 0x00, 0, 0}, ScsiDirection::In},
        // The DMA form, 258 blocks (Count and LBA Low), SP specific high byte.
        {0x5D, 0x02, 258, 0x1234, {0xA2, 0x02, 0x12, 0x34, 0, 0, 0x00, 0x02, 0x04, 0x00, 0, 0}, ScsiDirection::In},
    };
    for (const Case& c : cases) {
        // The buffer holds exactly blocks × 512 bytes, so the size check below shows the whole
        // buffer is passed on.
        std::vector<uint8_t> data(c.blocks * 512u);
        const ScsiPassThrough s = SecurityProtocolFor(Trusted(c.command, c.protocol, c.blocks, c.spSpecific, data));
        EXPECT_EQ(std::vector<uint8_t>(s.cdb.begin(), s.cdb.begin() + s.cdbLength), c.cdb) << int(c.command);
        EXPECT_EQ(s.direction, c.direction);
        EXPECT_EQ(s.data.size(), data.size());
        EXPECT_EQ(s.timeoutSeconds, 7u);
    }
    std::vector<uint8_t> empty;
    // Only the command byte decides the result: 0x5F with no blocks and an empty buffer still
    // counts as trusted, while 0xEC does not.
    EXPECT_FALSE(IsTrustedAtaCommand(Trusted(0xEC, 0, 0, 0, empty)));
    EXPECT_TRUE(IsTrustedAtaCommand(Trusted(0x5F, 0, 0, 0, empty)));
}

TEST(TrustedTranslation, RegistersFromTheAnswer) {
    using K = PassThroughKind;
    struct Case {
        const char* what;
        K sent;
        uint8_t senseKey;
        K result;
        uint8_t status, error;
    };
    // A refusal with sense key 0x0B turns into an ATA answer with status 0x51 and error 0x04.
    // Sense key 0x05 becomes NotSupported. For NotSupported and DeviceGone, both registers are
    // expected to be cleared to 0.
    const Case cases[] = {
        {"completed", K::Answered, 0, K::Answered, 0x50, 0x00},
        {"the device aborted it", K::Refused, 0x0B, K::Answered, 0x51, 0x04},
        {"no trusted computing behind it (ILLEGAL REQUEST)", K::Refused, 0x05, K::NotSupported, 0, 0},
        {"the device went away", K::DeviceGone, 0, K::DeviceGone, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(512);
        AtaPassThrough req = Trusted(0x5C, 0x01, 1, 0x0001, data);
        // The lambda stands in for the SCSI transport. For refused cases it reports status 0x02
        // with fixed-format sense: response code 0x70, the key in byte 2, and a length of 18.
        const auto r = SendTrustedAsSecurityProtocol(req, [&](ScsiPassThrough& s) {
            if (c.sent == K::Refused) {
                s.scsiStatus = 0x02;
                s.sense[0] = 0x70;
                s.sense[2] = c.senseKey;
                s.senseLength = 18;
            }
            return PassThroughResult::Of(c.sent);
        });
        EXPECT_EQ(r.kind, c.result);
        // The answer is written back into the request's task file: status replaces the command in
        // byte 6, and error replaces the protocol in byte 0.
        EXPECT_EQ(req.current[6], c.status);
        EXPECT_EQ(req.current[0], c.error);
    }
    // A buffer shorter than the blocks asked for is never sent.
    std::vector<uint8_t> shortBuffer(100);
    AtaPassThrough req = Trusted(0x5C, 0x01, 1, 0x0001, shortBuffer);
    bool sent = false;
    // A 100-byte buffer is shorter than the one 512-byte block asked for. The call is expected to
    // fail before the transport is ever called.
    EXPECT_EQ(SendTrustedAsSecurityProtocol(req, [&](ScsiPassThrough&) {
                  sent = true;
                  return PassThroughResult::Of(K::Answered);
              }).kind,
              K::Failed);
    EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace care::platform
