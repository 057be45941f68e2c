#include "agent/command/ata_dma.h"

#include "common/result_codes.h"

namespace care {

namespace {

constexpr uint8_t kReadDmaExt = 0x25;
constexpr uint8_t kWriteDmaExt = 0x35;
constexpr uint64_t kMaxLba = (uint64_t{1} << 48) - 1;

std::optional<_ATA_REQUEST> DmaExtRequest(uint8_t command, int32_t direction, uint64_t lba, uint8_t* data,
                                          std::size_t size, uint32_t timeoutSeconds) {
    const std::size_t blocks = size / 512;
    if (size == 0 || size % 512 != 0 || blocks > 0xFFFF || lba > kMaxLba) return std::nullopt;
    const auto b = [lba](int i) { return static_cast<uint8_t>(lba >> (8 * i)); };
    _ATA_REQUEST r = MakeAtaRequest({0, static_cast<uint8_t>(blocks), b(0), b(1), b(2), 0x40, command}, direction,
                                    data, static_cast<uint32_t>(size), timeoutSeconds,
                                    direction == kDataIn ? kSatBlocksIn : kSatBlocksOut);
    const uint8_t previous[5] = {0, static_cast<uint8_t>(blocks >> 8), b(3), b(4), b(5)};
    for (int i = 0; i < 5; ++i) r.previousTaskFile[i] = r.satPrevious[i] = previous[i];
    r.useDma = 1;
    r.command48Bit = 1;
    return r;
}

}  // namespace

std::optional<_ATA_REQUEST> ReadDmaExtRequest(uint64_t lba, std::span<uint8_t> data, uint32_t timeoutSeconds) {
    return DmaExtRequest(kReadDmaExt, kDataIn, lba, data.data(), data.size(), timeoutSeconds);
}

std::optional<_ATA_REQUEST> WriteDmaExtRequest(uint64_t lba, std::span<const uint8_t> data, uint32_t timeoutSeconds) {
    return DmaExtRequest(kWriteDmaExt, kDataOut, lba, const_cast<uint8_t*>(data.data()), data.size(), timeoutSeconds);
}

int AtaReadDmaExt(CDriveAccess& access, uint64_t lba, std::span<uint8_t> data, CDriveHandle* handle) {
    auto r = ReadDmaExtRequest(lba, data, access.commandTimeout);
    return r ? access.Handle(handle).AtaPassThrough(*r) : result::kRefused;
}

int AtaWriteDmaExt(CDriveAccess& access, uint64_t lba, std::span<const uint8_t> data, CDriveHandle* handle) {
    auto r = WriteDmaExtRequest(lba, data, access.commandTimeout);
    return r ? access.Handle(handle).AtaPassThrough(*r) : result::kRefused;
}

}  // namespace care
