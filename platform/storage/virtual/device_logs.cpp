/*
 * Builds each device log page when it is read, from the config and the persisted drive state, and
 * applies host writes to the host-specific logs and to the SCT command log. LogPages is the one
 * size table: reads, writes and the directory page all consult it, so a log the directory lists is
 * also readable, and a range past its length is refused. A read zeroes the buffer and then fills
 * each 512-byte page by log address. Only the host logs and the SCT selection come from earlier
 * writes, so reading E1h depends on a successful E0h write before it.
 */
#include "platform/storage/virtual/device_logs.h"

#include <algorithm>

#include "platform/storage/virtual/byte_fields.h"
#include "platform/storage/virtual/self_test.h"
#include "platform/storage/virtual/smart_data.h"

namespace care::platform::vdrive {
namespace {

constexpr std::size_t kPage = 512;
constexpr uint16_t kHostLogPages = 16;
constexpr uint16_t kStatisticsPages = 8;
// 128 history bytes from offset 34 end at byte 161, well inside the page.
constexpr std::size_t kTempHistoryEntries = 128;
constexpr uint16_t kSctUnsupportedAction = 0x0003;   // SCT extended status: action code not supported
constexpr uint16_t kSctInvalidField = 0x0004;        // SCT extended status: invalid parameter

bool IsHostLog(uint8_t address) { return address >= 0x80 && address <= 0x9F; }

// Clamps to the signed byte range and keeps the two's complement byte: -5 becomes FBh, and 200
// becomes 7Fh.
uint8_t TempByte(int t) { return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(t, -128, 127))); }

// A device statistic: supported and valid flags over the value.
void PutStatistic(std::span<uint8_t> page, std::size_t at, uint64_t value) {
    // Keeps the low 56 bits of the value and sets bits 63 and 62: 5 is stored as
    // C000000000000005h.
    PutLe64(page, at, (value & 0x00FFFFFFFFFFFFFFull) | 0xC000000000000000ull);
}

// Word 0 is the directory version and word N is the page count of log N under the same access
// method, so the directory differs between SMART and general purpose access.
void BuildDirectory(const DriveConfig& config, LogAccess access, std::span<uint8_t> page) {
    PutLe16(page, 0, 0x0001);
    for (int address = 1; address < 256; ++address)
        PutLe16(page, 2 * static_cast<std::size_t>(address), LogPages(config, access, static_cast<uint8_t>(address)));
}

// Page 00h lists pages 00h, 01h, 05h and 07h; pages 02h, 03h, 04h and 06h are inside the 8-page
// log but fall to the default and stay zero.
void BuildStatisticsPage(const DriveConfig& config, const DriveState& state, int64_t nowMs, uint16_t number,
                         std::span<uint8_t> page) {
    auto header = [&] {
        PutLe16(page, 0, 0x0001);
        page[2] = static_cast<uint8_t>(number);
    };
    switch (number) {
    case 0x00: {
        static constexpr uint8_t kPages[] = {0x00, 0x01, 0x05, 0x07};
        header();
        page[8] = sizeof kPages;
        std::copy(std::begin(kPages), std::end(kPages), page.begin() + 9);
        break;
    }
    case 0x01:   // general statistics
        header();
        // Reports one more than the stored power cycle count.
        PutStatistic(page, 8, state.powerCycles + 1ull);
        PutStatistic(page, 16, PowerOnHours(config, state, nowMs));
        PutStatistic(page, 24, state.sectorsWritten);
        PutStatistic(page, 32, state.writeCommands);
        PutStatistic(page, 40, state.sectorsRead);
        PutStatistic(page, 48, state.readCommands);
        break;
    case 0x05:   // temperature statistics (signed degrees in bits 7:0)
        header();
        PutStatistic(page, 8, TempByte(config.temperature));
        PutStatistic(page, 32, TempByte(config.maxTemp));
        PutStatistic(page, 40, TempByte(config.minTemp));
        PutStatistic(page, 88, TempByte(config.maxOperatingTemp));
        PutStatistic(page, 104, TempByte(config.minOperatingTemp));
        break;
    case 0x07:   // solid state device statistics: percentage used
        header();
        PutStatistic(page, 8, config.percentageUsed);
        break;
    default: break;   // pages not offered read as zeros
    }
}

}  // namespace

uint16_t LogPages(const DriveConfig& config, LogAccess access, uint8_t address) {
    bool smart = access == LogAccess::Smart;
    // The SCT logs need SMART and SctStatus both enabled.
    bool sct = config.smart && config.sctStatus;
    // Checked before the switch: all 32 host log addresses have 16 pages under either access
    // method.
    if (IsHostLog(address)) return kHostLogPages;
    switch (address) {
    case kLogDirectory: return 1;
    case kLogSummaryError: return smart ? 1 : 0;
    case kLogDeviceStatistics: return kStatisticsPages;
    case kLogSelfTest: return smart ? 1 : 0;
    case kLogExtSelfTest: return !smart && config.smart ? 1 : 0;
    case kLogSctCommand:
    case kLogSctData: return sct ? 1 : 0;
    default: return 0;
    }
}

void BuildSctStatus(const DriveConfig& config, const DriveState& state, std::span<uint8_t, 512> page) {
    std::fill(page.begin(), page.end(), 0);
    PutLe16(page, 0, 0x0003);                 // format version
    PutLe16(page, 2, 0x0001);                 // SCT version
    PutLe16(page, 4, 0x0001);                 // SCT standard level
    // A nonzero self-test number in the state reports device state 3.
    page[10] = state.selfTestNumber ? 0x03 : 0x00;   // device state: self-test, else active/idle
    PutLe16(page, 14, state.sctStatusCode);
    PutLe16(page, 16, state.sctAction);
    PutLe16(page, 18, state.sctFunction);
    page[200] = TempByte(config.temperature);   // current temperature
    // Capped at the lifetime maximum: temperature 60 with MaxTemp 55 reports 55.
    page[201] = TempByte(std::min(config.temperature, config.maxTemp));   // power-cycle minimum
    page[202] = TempByte(config.temperature);   // power-cycle maximum
    page[203] = TempByte(config.minTemp);       // lifetime minimum
    page[204] = TempByte(config.maxTemp);       // lifetime maximum
    // Over/under limit counts (206-209, 210-213) stay zero.
}

void BuildTemperatureHistory(const DriveConfig& config, std::span<uint8_t, 512> page) {
    std::fill(page.begin(), page.end(), 0);
    PutLe16(page, 0, 0x0002);                         // format version
    PutLe16(page, 2, 1);                              // sampling period, minutes
    PutLe16(page, 4, config.tempHistoryInterval);     // logging interval, minutes
    page[6] = TempByte(config.maxOperatingTemp);
    // MaxOperatingTemp 70 gives an over-limit of 75; TempByte clamps the sum to 127.
    page[7] = TempByte(config.maxOperatingTemp + 5);  // over-limit
    page[8] = TempByte(config.minOperatingTemp);
    page[9] = TempByte(config.minOperatingTemp - 5);  // under-limit
    PutLe16(page, 30, kTempHistoryEntries);
    // Circular buffer from the oldest slot; 80h marks a slot never written.
    std::fill(page.begin() + 34, page.begin() + 34 + kTempHistoryEntries, uint8_t{0x80});
    const auto& h = config.tempHistory;
    // Keeps only the newest 128 readings: with 130 readings, h[2] to h[129] fill slots 0 to 127
    // and the newest index is 127; with none, every slot stays 80h and the index is 0.
    std::size_t n = std::min(h.size(), kTempHistoryEntries);
    for (std::size_t i = 0; i < n; ++i) page[34 + i] = TempByte(h[h.size() - n + i]);
    PutLe16(page, 32, static_cast<uint16_t>(n ? n - 1 : 0));   // index of the newest entry
}

bool ReadDeviceLog(const DriveConfig& config, const DriveState& state, int64_t nowMs, LogAccess access,
                   uint8_t address, uint16_t page, std::span<uint8_t> out) {
    uint16_t pages = LogPages(config, access, address);
    std::size_t count = out.size() / kPage;
    // A log with 0 pages refuses every read; with 1 page, page 0 and a 1024-byte buffer fails
    // because 0 + 2 > 1.
    if (count == 0 || out.size() % kPage || page + count > pages) return false;
    // Pages with no builder, and host pages never written, therefore read as zeros.
    std::fill(out.begin(), out.end(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        auto p = out.subspan(i * kPage, kPage);
        // Fixed-extent view for the builders that take exactly 512 bytes.
        auto fixed = std::span<uint8_t, 512>(p.data(), 512);
        uint16_t number = static_cast<uint16_t>(page + i);
        switch (address) {
        case kLogDirectory: BuildDirectory(config, access, p); break;
        case kLogSummaryError:
            // Version 1 and no entries, then the checksum byte.
            p[0] = 0x01;
            SealPageChecksum(p);
            break;
        case kLogDeviceStatistics: BuildStatisticsPage(config, state, nowMs, number, p); break;
        case kLogSelfTest: BuildSelfTestLog(state, fixed); break;
        case kLogExtSelfTest: BuildExtendedSelfTestLog(state, fixed); break;
        case kLogSctCommand: BuildSctStatus(config, state, fixed); break;
        case kLogSctData:
            // The data transfer log holds what the last SCT command selected.
            if (state.sctAction != kSctActionDataTable || state.sctTableId != kSctTableTemperatureHistory)
                return false;
            BuildTemperatureHistory(config, fixed);
            break;
        default: {
            // Reached only for host logs, since LogPages offers no other address without a case
            // here; a page past what was stored stays zero.
            auto it = state.hostLogs.find(address);
            if (it != state.hostLogs.end() && it->second.size() >= (number + 1u) * kPage)
                std::copy_n(it->second.begin() + number * kPage, kPage, p.begin());
            break;
        }
        }
    }
    return true;
}

bool WriteDeviceLog(const DriveConfig& config, DriveState& state, LogAccess access, uint8_t address, uint16_t page,
                    std::span<const uint8_t> data) {
    std::size_t count = data.size() / kPage;
    if (count == 0 || data.size() % kPage || page + count > LogPages(config, access, address)) return false;
    if (IsHostLog(address)) {
        // The first write creates the log, and it grows to cover the highest page written; pages
        // skipped below it read as zeros after resize.
        auto& pages = state.hostLogs[address];
        if (pages.size() < (page + count) * kPage) pages.resize((page + count) * kPage);
        std::copy(data.begin(), data.end(), pages.begin() + page * kPage);
        return true;
    }
    // Apart from host logs, only a single-page write to E0h is accepted; the directory, statistics
    // and other readable logs refuse writes.
    if (address != kLogSctCommand || count != 1) return false;
    // SCT command: action code, function code, then action-specific words.
    uint16_t action = GetLe16(data, 0), function = GetLe16(data, 2);
    // Stored before validation so that a following SCT status read reports even a rejected
    // command; clearing the table id makes E1h unreadable until a command succeeds.
    state.sctAction = action;
    state.sctFunction = function;
    state.sctTableId = 0;
    if (action != kSctActionDataTable) {
        state.sctStatusCode = kSctUnsupportedAction;
        return false;
    }
    // The table id is the word at byte 4 of the command.
    uint16_t table = GetLe16(data, 4);
    if (function != kSctFunctionReadTable || table != kSctTableTemperatureHistory) {
        state.sctStatusCode = kSctInvalidField;
        return false;
    }
    state.sctTableId = table;
    state.sctStatusCode = 0;
    return true;
}

}  // namespace care::platform::vdrive
