#include "agent/command/ata_response_info.h"

#include <algorithm>
#include <array>

namespace care {

_ATA_REQUEST ResponseInformationRequest(std::span<uint8_t, 512> data, uint32_t timeoutSeconds) {
    _ATA_REQUEST r = MakeAtaRequest({}, kDataIn, data.data(), 512, timeoutSeconds, kSatNoData);
    r.command48Bit = 1;
    r.satProtocol = kSatReturnResponseInfo;
    return r;
}

std::optional<platform::AtaSenseRegisters> RecordRegisters(const _ATA_REQUEST& r) {
    const auto zero = [](uint8_t b) { return b == 0; };
    if (std::all_of(std::begin(r.currentTaskFileOut), std::end(r.currentTaskFileOut), zero) &&
        std::all_of(std::begin(r.previousTaskFileOut), std::end(r.previousTaskFileOut), zero))
        return std::nullopt;
    platform::AtaSenseRegisters regs;
    std::copy(std::begin(r.currentTaskFileOut), std::end(r.currentTaskFileOut), regs.current.begin());
    std::copy(std::begin(r.previousTaskFileOut), std::end(r.previousTaskFileOut), regs.previous.begin());
    return regs;
}

ReturnedRegisters FetchReturnedRegisters(CDriveHandle& handle, uint32_t timeoutSeconds) {
    std::array<uint8_t, 512> data{};
    _ATA_REQUEST r = ResponseInformationRequest(data, timeoutSeconds);
    ReturnedRegisters out;
    out.result = handle.AtaPassThrough(r);
    const uint8_t* d = data.data();
    if (d[0] == 0x09 && d[1] >= 0x0C) {
        platform::AtaSenseRegisters regs;
        regs.extend = d[2] & 0x01;
        regs.current = {d[3], d[5], d[7], d[9], d[11], d[12], d[13], 0};
        regs.previous = {0, d[4], d[6], d[8], d[10], 0, 0, 0};
        out.registers = regs;
    } else {
        out.registers = RecordRegisters(r);
    }
    return out;
}

}  // namespace care
