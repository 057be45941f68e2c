#include "agent/command/ata_sanitize.h"

#include "agent/command/ata_response_info.h"
#include "common/trace_point.h"

namespace care {

namespace {

constexpr uint8_t kSanitizeDevice = 0xB4;
constexpr uint8_t kSanitizeFrozenBit = 0x20;  // bit 13 of the Count

_ATA_REQUEST SanitizeRequest(const AtaRegisters& regs, uint8_t keyHigh, uint32_t timeoutSeconds, uint8_t satByte2) {
    _ATA_REQUEST r = MakeAtaRequest(regs, kDataNone, nullptr, 0, timeoutSeconds, satByte2);
    r.command48Bit = 1;
    r.previousTaskFile[kRegLbaLow] = keyHigh;
    r.satPrevious[kRegLbaLow] = keyHigh;
    return r;
}

int SendErase(CDriveAccess& access, const _ATA_REQUEST& request) {
    _ATA_REQUEST r = request;
    const int code = access.driveHandle.AtaPassThrough(r);
    AtaSendSanitizeStatus(access);
    return code;
}

}  // namespace

_ATA_REQUEST SanitizeStatusRequest(uint32_t timeoutSeconds, bool returnRegisters) {
    return SanitizeRequest({0, 0, 0, 0, 0, 0, kSanitizeDevice}, 0, timeoutSeconds,
                           returnRegisters ? kSatCheckCondition : kSatNoData);
}

_ATA_REQUEST SanitizeBlockEraseRequest(uint32_t timeoutSeconds) {
    return SanitizeRequest({kSanitizeBlockErase, 0, 0x72, 0x45, 0x6B, 0, kSanitizeDevice}, 0x42, timeoutSeconds,
                           kSatNoData);
}

_ATA_REQUEST SanitizeCryptoEraseRequest(uint32_t timeoutSeconds) {
    return SanitizeRequest({kSanitizeCryptoScramble, 0, 0x70, 0x79, 0x72, 0, kSanitizeDevice}, 0x43, timeoutSeconds,
                           kSatNoData);
}

int AtaSanitizeStatus(CDriveAccess& access, int& frozen, CDriveHandle* handle) {
    uint8_t statusByte = 0;
    const int code = AtaSanitizeStatusCount(access, statusByte, handle);
    frozen = (statusByte & kSanitizeFrozenBit) ? 1 : 0;
    return code;
}

int AtaSanitizeStatusCount(CDriveAccess& access, uint8_t& countHigh, CDriveHandle* handle) {
    CDriveHandle& h = access.Handle(handle);
    _ATA_REQUEST r = SanitizeStatusRequest(access.commandTimeout, true);
    const int code = h.AtaPassThrough(r);

    uint8_t statusByte = r.previousTaskFileOut[kRegCount];
    if (h.BehindUsbBridge()) {
        TracePoint();
        const ReturnedRegisters fetched = FetchReturnedRegisters(h, access.commandTimeout);
        TracePoint();
        if (fetched.registers) statusByte = fetched.registers->previous[kRegCount];
    }
    countHigh = statusByte;
    return code;
}

int AtaSanitizeBlockErase(CDriveAccess& access, uint32_t timeoutSeconds) {
    return SendErase(access, SanitizeBlockEraseRequest(timeoutSeconds));
}

int AtaSanitizeCryptoErase(CDriveAccess& access, uint32_t timeoutSeconds) {
    return SendErase(access, SanitizeCryptoEraseRequest(timeoutSeconds));
}

void AtaSendSanitizeStatus(CDriveAccess& access, CDriveHandle* handle) {
    _ATA_REQUEST r = SanitizeStatusRequest(access.commandTimeout, false);
    access.Handle(handle).AtaPassThrough(r);
}

}  // namespace care
