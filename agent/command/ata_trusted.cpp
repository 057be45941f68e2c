#include "agent/command/ata_trusted.h"

#include <algorithm>

#include "common/result_codes.h"

namespace care {

namespace {
constexpr uint8_t kTrustedReceive = 0x5C;
constexpr uint8_t kTrustedSend = 0x5E;
}  // namespace

std::array<uint8_t, 512> Ieee1667ProbeBlock() {
    static constexpr uint8_t kProbe[36] = {
        0x00, 0x00, 0x00, 0x20,                                      // length of what follows
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // reserved
        0x01, 0x10, 0x00, 0x01,                                      // probe command
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
        0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x00, 0x00, 0x00,
    };
    std::array<uint8_t, 512> block{};
    std::copy(std::begin(kProbe), std::end(kProbe), block.begin());
    return block;
}

_ATA_REQUEST TrustedSendIeee1667Request(std::span<const uint8_t, 512> block, uint32_t timeoutSeconds) {
    _ATA_REQUEST r = MakeAtaRequest({kSecurityProtocolIeee1667, 1, 0, 1, 0, 0xE0, kTrustedSend}, kDataOut,
                                    const_cast<uint8_t*>(block.data()), 512, timeoutSeconds, kSatBlocksOut);
    r.satCurrent[kRegDevice] = 0;
    return r;
}

_ATA_REQUEST TrustedReceiveRequest(std::span<uint8_t> data, uint8_t blocks, uint8_t protocol,
                                   uint32_t timeoutSeconds) {
    return MakeAtaRequest({protocol, blocks, 0, 1, 0, 0xE0, kTrustedReceive}, kDataIn, data.data(),
                          uint32_t{blocks} * 512, timeoutSeconds, kSatBlocksIn);
}

int AtaTrustedSendIeee1667Probe(CDriveAccess& access, CDriveHandle* handle) {
    const auto block = Ieee1667ProbeBlock();
    _ATA_REQUEST r = TrustedSendIeee1667Request(block, access.commandTimeout);
    return access.Handle(handle).AtaPassThrough(r);
}

int AtaTrustedReceive(CDriveAccess& access, std::span<uint8_t> data, uint8_t blocks, uint8_t protocol,
                      CDriveHandle* handle) {
    if (data.size() < std::size_t{blocks} * 512) return result::kRefused;
    _ATA_REQUEST r = TrustedReceiveRequest(data, blocks, protocol, access.commandTimeout);
    return access.Handle(handle).AtaPassThrough(r);
}

}  // namespace care
