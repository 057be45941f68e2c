#include "agent/command/ata_dsm.h"

#include "common/result_codes.h"

namespace care {

namespace {
constexpr uint8_t kDataSetManagement = 0x06;
constexpr uint8_t kTrimBit = 0x01;
constexpr uint32_t kMaxCount = 0xFFFF;
constexpr uint32_t kDefaultTrimBlocks = 8;
}  // namespace

std::optional<_ATA_REQUEST> DataSetManagementTrimRequest(std::span<const uint8_t> payload, uint32_t timeoutSeconds) {
    const std::size_t blocks = payload.size() / 512;
    if (payload.empty() || payload.size() % 512 != 0 || blocks > kMaxCount) return std::nullopt;
    const auto low = static_cast<uint8_t>(blocks & 0xFF);
    const auto high = static_cast<uint8_t>(blocks >> 8);
    _ATA_REQUEST r = MakeAtaRequest({kTrimBit, low, 0, 0, 0, 0x40, kDataSetManagement}, kDataOut,
                                    const_cast<uint8_t*>(payload.data()), static_cast<uint32_t>(payload.size()),
                                    timeoutSeconds, kSatBlocksOut);
    r.useDma = 1;
    r.command48Bit = 1;
    r.noMultiple = 1;
    r.previousTaskFile[kRegCount] = high;
    r.satPrevious[kRegCount] = high;
    return r;
}

int AtaDataSetManagementTrim(CDriveAccess& access, std::span<const uint8_t> payload) {
    auto r = DataSetManagementTrimRequest(payload, access.commandTimeout);
    if (!r) return result::kRefused;
    return access.driveHandle.AtaPassThrough(*r);
}

uint32_t GetMaxTrimBlocks(std::span<const uint8_t, 512> identify) {
    const uint32_t word105 = identify[210] | identify[211] << 8;
    return word105 == 0 ? kDefaultTrimBlocks : word105;
}

}  // namespace care
