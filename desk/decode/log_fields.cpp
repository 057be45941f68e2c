/*
 * Turns 512-byte device log pages into the text rows of the log viewer, and picks the statistics
 * pages out of a received log. Each table page kind has a fixed array of byte and bit ranges.
 * BuildLogRows reads every range with GetLogFieldValue, prints it as hex cut to the bit width, and
 * takes its description from the text lookup at the kind's base id plus the row index. The
 * self-test log has no table: its descriptors are computed from their 24-byte stride.
 */
#include "desk/decode/log_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "desk/decode/printf_text.h"

namespace care::desk {

namespace {

// Each entry reads eight bytes, but a high bit of 31 or 47 limits the shown value to its low four
// or six bytes: {24, 31, 0, 47} prints 12 hex digits.
constexpr _LOG_FIELD kGeneral[] = {
    {8, 15, 0, 31}, {16, 23, 0, 31}, {24, 31, 0, 47}, {32, 39, 0, 47}, {40, 47, 0, 47}, {48, 55, 0, 47}, {56, 63, 0, 47},
};

// Thirteen eight-byte statistics; the two time counters are 32 bits wide,
// the temperatures signed bytes.
constexpr _LOG_FIELD kTemperature[] = {
    {8, 15, 0, 7},   {16, 23, 0, 7},  {24, 31, 0, 7},   {32, 39, 0, 7},  {40, 47, 0, 7},
    {48, 55, 0, 7},  {56, 63, 0, 7},  {64, 71, 0, 7},   {72, 79, 0, 7},  {80, 87, 0, 31},
    {88, 95, 0, 7},  {96, 103, 0, 31}, {104, 111, 0, 7},
};

constexpr _LOG_FIELD kSolidState[] = {{8, 15, 0, 7}};

// A lastByte of 0 reads one byte: {6, 0, 0, 7} is byte 6 alone, printed "6" in the Byte column.
constexpr _LOG_FIELD kSctHistory[] = {
    {2, 3, 0, 15}, {4, 5, 0, 15}, {6, 0, 0, 7}, {7, 0, 0, 7}, {8, 0, 0, 7}, {9, 0, 0, 7},
};

// Self-test log: 21 descriptors of 24 bytes from byte 2, then the index byte.
constexpr int kSelfTestDescriptors = 21;
constexpr int kSelfTestFirst = 2, kSelfTestSize = 24, kSelfTestIndexByte = 508;
// Self-test descriptor r takes description id kSelfTestEntryBase + r, and the index byte row takes
// kSelfTestEntryBase + 21.
constexpr uint32_t kSelfTestEntryBase = 3240;

// Headers are looked for in the first 100 bytes of a page.
constexpr std::size_t kHeaderSearch = 100;

std::string ByteText(const _LOG_FIELD& f) {
    // Byte column text: "8-15" for a range, and just the first byte when lastByte is 0.
    return f.lastByte == 0 ? Printf("%d", f.firstByte) : Printf("%d-%d", f.firstByte, f.lastByte);
}

// The value as 16 hex digits, cut to two per shown byte.
std::string HexDigits(uint64_t value, int bytes) {
    // Printing all 16 digits and keeping the right end keeps the low bytes: 6 bytes of
    // 0x1122334455667788 give "334455667788". A negative count gives "", and more than 8 bytes
    // give all 16 digits.
    const std::string all = Printf("%016llX", static_cast<unsigned long long>(value));
    const std::size_t keep = std::clamp<std::size_t>(2 * static_cast<std::size_t>(std::max(bytes, 0)), 0, all.size());
    return all.substr(all.size() - keep);
}

std::string FieldHex(std::span<const uint8_t, kLogPageBytes> page, const _LOG_FIELD& f) {
    // (highBit - lowBit + 1) / 8 bytes are shown: 31:0 shows four bytes and 7:0 one. A width under
    // 8 bits shows an empty cell.
    return HexDigits(GetLogFieldValue(page, f), (f.highBit - f.lowBit + 1) / 8);
}

// Little-endian word at `at`; the caller must keep at + 1 inside the span.
uint16_t Le16(std::span<const uint8_t> bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

uint64_t GetLogFieldValue(std::span<const uint8_t, kLogPageBytes> page, const _LOG_FIELD& field) {
    // A first byte outside the page reads as 0. The last byte is clamped to at most seven past the
    // first and to the page end, so no more than eight bytes ever fill the 64-bit value.
    if (field.firstByte < 0 || field.firstByte >= static_cast<int32_t>(kLogPageBytes)) return 0;
    const int32_t last = field.lastByte == 0 ? field.firstByte
                                             : std::clamp(field.lastByte, field.firstByte,
                                                          std::min<int32_t>(field.firstByte + 7, kLogPageBytes - 1));
    uint64_t value = 0;
    // The loop runs from the last byte down, so firstByte ends as the lowest byte: byte 2 = 0x34
    // and byte 3 = 0x12 give 0x1234.
    for (int32_t i = last; i >= field.firstByte; --i) value = (value << 8) | page[static_cast<std::size_t>(i)];
    // Shifting a uint64_t by 64 or more is undefined in C++, so such a shift gives 0 instead.
    if (field.lowBit > 0) value = field.lowBit < 64 ? value >> field.lowBit : 0;
    return value;
}

// SelfTest has no fixed table and gets an empty span; BuildLogRows builds its rows separately.
std::span<const _LOG_FIELD> LogFieldTable(LogPageKind kind) {
    switch (kind) {
    case LogPageKind::GeneralStatistics: return kGeneral;
    case LogPageKind::TemperatureStatistics: return kTemperature;
    case LogPageKind::SolidStateStatistics: return kSolidState;
    case LogPageKind::SctHistory: return kSctHistory;
    case LogPageKind::SelfTest: break;
    }
    return {};
}

uint32_t LogDescriptionBase(LogPageKind kind) {
    switch (kind) {
    case LogPageKind::GeneralStatistics: return 3200;
    case LogPageKind::TemperatureStatistics: return 3210;
    case LogPageKind::SolidStateStatistics: return 3230;
    case LogPageKind::SctHistory: return 3270;
    case LogPageKind::SelfTest: break;
    }
    return 0;
}

std::vector<std::vector<std::string>> BuildLogRows(LogPageKind kind, std::span<const uint8_t, kLogPageBytes> page,
                                                   const TextLookup& text) {
    std::vector<std::vector<std::string>> rows;
    // Table kinds: one four-cell row per table entry, with description id base + row index.
    if (kind != LogPageKind::SelfTest) {
        const auto table = LogFieldTable(kind);
        const uint32_t base = LogDescriptionBase(kind);
        for (std::size_t r = 0; r < table.size(); ++r) {
            const auto& f = table[r];
            rows.push_back({ByteText(f), Printf("%d:%d", f.highBit, f.lowBit), text(base + static_cast<uint32_t>(r)),
                            FieldHex(page, f)});
        }
        return rows;
    }
    // Descriptor r spans bytes 2 + 24r to 25 + 24r, so r = 20 ends at byte 505, below the index
    // byte at 508.
    for (int r = 0; r < kSelfTestDescriptors; ++r) {
        const int d = kSelfTestFirst + kSelfTestSize * r;
        const _LOG_FIELD whole{d, d + kSelfTestSize - 1, 0, 0};
        // Subcommand, execution status, life timestamp, failure checkpoint, failing LBA.
        const _LOG_FIELD parts[] = {{d, 0, 0, 7}, {d + 1, 0, 0, 7}, {d + 2, d + 3, 0, 15}, {d + 4, 0, 0, 7},
                                    {d + 5, d + 8, 0, 31}};
        // The Byte cell covers the whole descriptor (e.g. "2-25"), followed by its description and
        // then the five part values as hex.
        std::vector<std::string> row{ByteText(whole), text(kSelfTestEntryBase + static_cast<uint32_t>(r))};
        for (const auto& p : parts) row.push_back(FieldHex(page, p));
        rows.push_back(std::move(row));
    }
    const _LOG_FIELD index{kSelfTestIndexByte, 0, 0, 7};
    // Four empty cells keep the index row as wide as the seven-cell descriptor rows.
    rows.push_back({ByteText(index), text(kSelfTestEntryBase + kSelfTestDescriptors), FieldHex(page, index), "", "", "",
                    ""});
    return rows;
}

std::array<std::optional<std::array<uint8_t, kLogPageBytes>>, 3> FindStatisticsPages(std::span<const uint8_t> log) {
    std::array<std::optional<std::array<uint8_t, kLogPageBytes>>, 3> found;
    // A trailing partial page is ignored.
    const std::size_t pages = log.size() / kLogPageBytes;
    for (std::size_t j = 0; j < pages; ++j) {
        const auto page = log.subspan(j * kLogPageBytes, kLogPageBytes);
        std::optional<std::size_t> header;
        // A non-zero first word puts the header at byte 0. Otherwise the first offset under 100
        // with a non-zero word followed by a non-zero byte counts as the header.
        if (Le16(page, 0) != 0) {
            header = 0;
        } else {
            // The header is looked for inside this page only, never past the data received.
            for (std::size_t i = 0; i < kHeaderSearch && i + 2 < page.size(); ++i) {
                if (Le16(page, i) != 0 && page[i + 2] != 0) {
                    header = i;
                    break;
                }
            }
        }
        if (!header) continue;
        // The page number is the byte right after the header's word.
        const uint8_t number = page[*header + 2];
        for (std::size_t k = 0; k < kStatisticsPageNumbers.size(); ++k) {
            // A page is kept only when its number matches and it sits at the index equal to that
            // number: page 05h must be page j = 5.
            if (number != kStatisticsPageNumbers[k] || j != kStatisticsPageNumbers[k]) continue;
            // Data from the header on, as far as the data received reaches.
            std::array<uint8_t, kLogPageBytes> data{};
            // Up to 512 bytes are copied from the header on in the whole log, so a header past
            // byte 0 brings in bytes of the following page. A shorter remainder leaves the rest of
            // the page zero.
            const auto from = log.subspan(j * kLogPageBytes + *header);
            std::memcpy(data.data(), from.data(), std::min(from.size(), data.size()));
            found[k] = data;
        }
    }
    return found;
}

}  // namespace care::desk
