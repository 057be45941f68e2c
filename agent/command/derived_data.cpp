#include "agent/command/derived_data.h"

namespace care {

namespace {

constexpr std::size_t kPage = 512;

constexpr std::size_t kSctTemperatureOffset = 200;

constexpr std::size_t kSmartAttributeOffset = 2;
constexpr std::size_t kSmartAttributeSize = 12;
constexpr std::size_t kSmartAttributeCount = 30;

constexpr std::size_t kIeee1667StatusOffset = 7;
constexpr std::size_t kIeee1667LengthOffset = 12;
constexpr std::size_t kIeee1667SilosOffset = 42;
constexpr std::size_t kIeee1667SiloSize = 36;

constexpr std::size_t kTcgFirstFeature = 48;
constexpr std::size_t kTcgFeatureHeader = 4;
constexpr uint16_t kTcgFeatureOpal1 = 0x0200;
constexpr uint16_t kTcgFeatureOpal2 = 0x0203;

uint16_t Le16(std::span<const uint8_t> d, std::size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
uint16_t Be16(std::span<const uint8_t> d, std::size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }
uint32_t Be32(std::span<const uint8_t> d, std::size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// Percentage Used from one Device Statistics page, when its header says page 7.
std::optional<uint8_t> PercentageUsedOfPage(std::span<const uint8_t> page) {
    // Some drives put the page header at an offset; it is the first non-zero
    // word whose third byte (the page number) is non-zero.
    std::size_t j = 0;
    uint8_t number = page[2];
    if (Le16(page, 0) == 0) {
        number = page[101];  // no header found: the last byte examined
        for (std::size_t k = 0; k < 100; ++k) {
            if (page[k + 2] != 0 && Le16(page, k) != 0) {
                j = k;
                number = page[k + 2];
                break;
            }
        }
    }
    if (number != kStatisticsSolidStatePage) return std::nullopt;
    return page[j + 8];
}

}  // namespace

uint16_t LogDirectoryPages(std::span<const uint8_t> directory, uint8_t log) {
    const std::size_t at = 2 * std::size_t{log};
    return at + 2 <= directory.size() ? Le16(directory, at) : 0;
}

std::optional<int8_t> SctStatusTemperature(std::span<const uint8_t> status) {
    if (status.size() <= kSctTemperatureOffset || status[kSctTemperatureOffset] == kNoTemperature) return std::nullopt;
    return static_cast<int8_t>(status[kSctTemperatureOffset]);
}

std::optional<uint8_t> FindPercentageUsed(std::span<const uint8_t> statistics) {
    // Read from page 0, page 7 must also sit at index 7: only that page can match.
    const std::size_t at = kStatisticsSolidStatePage * kPage;
    if (statistics.size() < at + kPage) return std::nullopt;
    return PercentageUsedOfPage(statistics.subspan(at, kPage));
}

LifeAttributes ScanLifeAttributes(std::span<const uint8_t> smartData, bool solidState) {
    LifeAttributes found;
    for (std::size_t n = 0; n < kSmartAttributeCount; ++n) {
        const std::size_t at = kSmartAttributeOffset + n * kSmartAttributeSize;
        if (at + kSmartAttributeSize > smartData.size()) break;
        const auto entry = smartData.subspan(at, kSmartAttributeSize);
        if (entry[0] == kAttrFailing) found.failingRaw = entry[5];
        if (entry[0] == kAttrWear && solidState) found.wearCurrent = entry[3];
    }
    return found;
}

std::optional<int32_t> LifeValueFromWear(uint8_t current) {
    if (current > 200) return std::nullopt;
    const auto value = static_cast<int32_t>((200 - current) * 2.13);
    return value > kLifeMax ? kLifeMax : value;
}

std::array<uint8_t, 512> SctTempHistoryCommand() {
    std::array<uint8_t, 512> block{};
    block[0] = 5;  // action: data table
    block[2] = 1;  // function: read table
    block[4] = 2;  // table: temperature history
    return block;
}

bool SctHistoryLimitsValid(const _SCT_TEMP_HISTORY& history) {
    const int8_t limits[] = {history.maxOperatingLimit, history.overTemperatureLimit, history.minOperatingLimit,
                             history.underTemperatureLimit};
    for (int8_t limit : limits)
        if (static_cast<uint8_t>(limit) == kNoTemperature) return false;
    return true;
}

int32_t ParseIeee1667Silos(std::span<const uint8_t> answer) {
    if (answer.size() < kIeee1667LengthOffset + 2 || answer[kIeee1667StatusOffset] != 1) return 0;
    const uint16_t length = Be16(answer, kIeee1667LengthOffset);
    if (length == 0) return 0;
    const std::size_t count = (length - 1u) / kIeee1667SiloSize + 1;
    int32_t flags = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = kIeee1667SilosOffset + n * kIeee1667SiloSize;
        if (at + kIeee1667SiloSize > answer.size()) break;
        switch (Be32(answer, at)) {
        case 0x0100: flags |= kSiloType0100; break;
        case 0x0101: flags |= kSiloType0101; break;
        case 0x0102: flags |= kSiloType0102; break;
        case 0x0104: flags |= kSiloType0104; break;
        default: break;
        }
    }
    return flags;
}

int ParseTcgOpalLevel(std::span<const uint8_t> discovery) {
    bool opal1 = false;
    for (std::size_t at = kTcgFirstFeature; at + kTcgFeatureHeader <= discovery.size();
         at += discovery[at + 3] + kTcgFeatureHeader) {
        const uint16_t code = Be16(discovery, at);
        if (code == 0) break;
        if (code == kTcgFeatureOpal2) return kTcgOpal2;
        if (code == kTcgFeatureOpal1) opal1 = true;
    }
    return opal1 ? kTcgOpal1 : kTcgNone;
}

}  // namespace care
