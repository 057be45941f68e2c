#include "agent/volume/ntfs_records.h"

#include <cstring>

namespace care::host {

namespace {

constexpr std::size_t kFixupStride = 512;

uint64_t Le(const uint8_t* p, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::optional<std::vector<DataRun>> DecodeRunList(std::span<const uint8_t> bytes) {
    std::vector<DataRun> runs;
    int64_t lcn = 0;
    std::size_t i = 0;
    while (true) {
        if (i >= bytes.size()) return std::nullopt;
        const uint8_t header = bytes[i++];
        if (header == 0) return runs;
        const std::size_t lenSize = header & 0x0F, offSize = header >> 4;
        if (lenSize == 0 || lenSize > 8 || offSize > 8 || bytes.size() - i < lenSize + offSize) return std::nullopt;
        DataRun run;
        run.clusters = Le(&bytes[i], lenSize);
        i += lenSize;
        if (run.clusters == 0 || run.clusters > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        if (offSize == 0) {
            run.sparse = true;
        } else {
            uint64_t raw = Le(&bytes[i], offSize);
            if (offSize < 8 && (raw >> (8 * offSize - 1)) & 1) raw |= ~uint64_t{0} << (8 * offSize);   // sign
            int64_t delta;
            std::memcpy(&delta, &raw, sizeof delta);
            if (__builtin_add_overflow(lcn, delta, &lcn) || lcn < 0) return std::nullopt;
            run.lcn = lcn;
        }
        i += offSize;
        runs.push_back(run);
    }
}

bool ApplyRecordFixup(std::span<uint8_t> record) {
    if (record.size() < 48 || std::memcmp(record.data(), "FILE", 4) != 0) return false;
    const std::size_t usaOffset = Le(&record[4], 2), usaCount = Le(&record[6], 2);
    if (usaCount == 0 || usaCount - 1 > record.size() / kFixupStride) return false;
    if (usaOffset + 2 * usaCount > record.size()) return false;
    const uint8_t* usa = &record[usaOffset];
    for (std::size_t k = 1; k < usaCount; ++k) {
        uint8_t* tail = &record[k * kFixupStride - 2];
        if (tail[0] != usa[0] || tail[1] != usa[1]) return false;
        tail[0] = usa[2 * k];
        tail[1] = usa[2 * k + 1];
    }
    return true;
}

std::optional<RecordAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type) {
    if (record.size() < 24) return std::nullopt;
    std::size_t at = Le(&record[20], 2);
    while (true) {
        if (at + 8 > record.size()) return std::nullopt;
        const uint32_t t = static_cast<uint32_t>(Le(&record[at], 4));
        if (t == 0xFFFFFFFF) return RecordAttribute{};
        const std::size_t length = Le(&record[at + 4], 4);
        if (length == 0) return RecordAttribute{};
        if (length < 16 || length > record.size() - at) return std::nullopt;
        const auto attr = record.subspan(at, length);
        const uint8_t nameLength = attr[9];
        if (t == type && nameLength == 0) {
            RecordAttribute a;
            a.found = true;
            a.resident = attr[8] == 0;
            if (a.resident) {
                if (length < 24) return std::nullopt;
                const std::size_t size = Le(&attr[16], 4), offset = Le(&attr[20], 2);
                if (offset > length || size > length - offset) return std::nullopt;
                a.value = attr.subspan(offset, size);
                a.dataSize = size;
            } else {
                if (length < 64) return std::nullopt;
                const std::size_t runs = Le(&attr[32], 2);
                if (runs >= length) return std::nullopt;
                a.runList = attr.subspan(runs);
                a.dataSize = Le(&attr[48], 8);
            }
            return a;
        }
        at += length;
    }
}

}  // namespace care::host
