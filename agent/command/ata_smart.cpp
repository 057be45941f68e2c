#include "agent/command/ata_smart.h"

#include <algorithm>
#include <new>
#include <vector>

#include "agent/command/ata_response_info.h"
#include "common/result_codes.h"
#include "common/trace_point.h"

namespace care {

namespace {

constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kSctCommandLog = 0xE0;

AtaRegisters SmartRegisters(uint8_t feature, uint8_t count, uint8_t lbaLow) {
    return {feature, count, lbaLow, 0x4F, 0xC2, 0xA0, kSmart};
}

int SelfTest(CDriveAccess& access, uint8_t subcommand) {
    _ATA_REQUEST r = SmartExecuteOfflineRequest(subcommand, access.commandTimeout);
    return access.driveHandle.AtaPassThrough(r);
}

uint16_t StatusValue(const platform::AtaSenseRegisters& regs) {
    return static_cast<uint16_t>(regs.current[kRegLbaHigh] << 8 | regs.current[kRegLbaMid]);
}

}  // namespace

_ATA_REQUEST SmartExecuteOfflineRequest(uint8_t subcommand, uint32_t timeoutSeconds) {
    return MakeAtaRequest(SmartRegisters(kSmartExecuteOffline, 0, subcommand), kDataNone, nullptr, 0, timeoutSeconds,
                          kSatNoData);
}

_ATA_REQUEST SmartReadRequest(std::span<uint8_t> data, uint8_t feature, uint8_t logAddress, uint32_t timeoutSeconds) {
    const auto length = static_cast<uint32_t>(data.size());
    return MakeAtaRequest(SmartRegisters(feature, static_cast<uint8_t>(length / 512), logAddress), kDataIn,
                          data.data(), length, timeoutSeconds, kSatBlocksIn);
}

_ATA_REQUEST SmartWriteSctRequest(std::span<const uint8_t, 512> data, uint32_t timeoutSeconds) {
    return MakeAtaRequest(SmartRegisters(kSmartWriteLog, 1, kSctCommandLog), kDataOut,
                          const_cast<uint8_t*>(data.data()), 512, timeoutSeconds, kSatBlocksOut);
}

_ATA_REQUEST SmartReturnStatusRequest(uint32_t timeoutSeconds) {
    return MakeAtaRequest(SmartRegisters(kSmartReturnStatus, 0, 0), kDataNone, nullptr, 0, timeoutSeconds,
                          kSatCheckCondition);
}

int AtaSmartShortSelfTest(CDriveAccess& access) { return SelfTest(access, kSelfTestShort); }
int AtaSmartExtendedSelfTest(CDriveAccess& access) { return SelfTest(access, kSelfTestExtended); }
int AtaSmartAbortSelfTest(CDriveAccess& access) { return SelfTest(access, kSelfTestAbort); }

int AtaSmartRead(CDriveAccess& access, std::span<uint8_t> data, uint8_t feature, uint8_t logAddress,
                 CDriveHandle* handle) {
    CDriveHandle& h = access.Handle(handle);
    _ATA_REQUEST r = SmartReadRequest(data, feature, logAddress, access.commandTimeout);
    const int first = h.AtaPassThrough(r);
    if (Succeeded(first) || data.size() / 512 == 1 || h.BehindUsbBridge()) return first;

    // Same record, twice the length, Sector Count unchanged.
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(data.size() * 2);
    } catch (const std::bad_alloc&) {
        return result::kDriveNoMemory;
    }
    r.dataBuffer = scratch.data();
    r.dataLength = static_cast<uint32_t>(scratch.size());
    const int second = h.AtaPassThrough(r);
    if (Succeeded(second)) std::copy_n(scratch.begin(), data.size(), data.begin());
    return second;
}

int AtaSmartWriteSctCommand(CDriveAccess& access, std::span<const uint8_t, 512> data, CDriveHandle* handle) {
    _ATA_REQUEST r = SmartWriteSctRequest(data, access.commandTimeout);
    return access.Handle(handle).AtaPassThrough(r);
}

int AtaSmartReturnStatus(CDriveAccess& access, int& status, CDriveHandle* handle) {
    CDriveHandle& h = access.Handle(handle);
    _ATA_REQUEST r = SmartReturnStatusRequest(access.commandTimeout);
    int code = h.AtaPassThrough(r);
    status = 0;

    uint16_t value = 0;
    if (!h.BehindUsbBridge()) {
        value = static_cast<uint16_t>(r.currentTaskFileOut[kRegLbaHigh] << 8 | r.currentTaskFileOut[kRegLbaMid]);
    } else {
        TracePoint();
        const ReturnedRegisters fetched = FetchReturnedRegisters(h, access.commandTimeout);
        TracePoint();
        if (fetched.registers) {
            code = fetched.result;
            value = StatusValue(*fetched.registers);
        } else if (const auto first = RecordRegisters(r)) {
            // The bridge answered the first command with its registers already.
            value = StatusValue(*first);
        } else {
            code = fetched.result;
        }
    }
    if (value == kSmartStatusGood) {
        status = 0;
    } else if (value == kSmartStatusExceeded) {
        status = 255;
    } else {
        return result::kRefused;
    }
    return code;
}

}  // namespace care
