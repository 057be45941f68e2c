/*
 * Reads master-file-table records by number. Open must run first: it takes the geometry from the
 * boot sector and decodes the data runlist of record 0, the table's own record. Read turns a
 * record number into a byte offset within that runlist and reads it through ReadRuns, which maps
 * offsets of a run-mapped value to device offsets.
 */
#include "agent/volume/mft_records.h"

#include <algorithm>

#include "agent/volume/volume_reader.h"

namespace care::host {

namespace {
constexpr std::size_t kReadUnit = 512;   // volume devices read whole sectors
constexpr uint32_t kData = 0x80;
}  // namespace

bool MftRecords::Open() {
    uint8_t boot[kReadUnit];
    if (!reader_.ReadBytes(0, boot)) return false;
    const auto g = ReadNtfsGeometry(boot, kReadUnit);
    // Records must be whole read units, since every read here is made in whole sectors.
    if (!g || g->recordBytes % kReadUnit != 0) return false;
    geometry_ = *g;
    std::vector<uint8_t> zero(geometry_.recordBytes);
    if (!reader_.ReadBytes(geometry_.mftOffset, zero) || !ApplyRecordFixup(zero)) return false;
    const auto data = FindAttribute(zero, kData);
    // The data attribute of record 0 must be non-resident and start at cluster 0 to map the table
    // from its beginning.
    if (!data || !data->found || data->resident || data->lowestVcn != 0) return false;
    auto runs = DecodeRunList(data->runList);
    if (!runs) return false;
    mftRuns_ = std::move(*runs);
    return true;
}

bool MftRecords::Read(uint64_t number, std::vector<uint8_t>& record) {
    record.resize(geometry_.recordBytes);
    uint64_t offset;
    if (number > kNtfsRecordMask || __builtin_mul_overflow(number, geometry_.recordBytes, &offset)) return false;
    if (!ReadRuns(mftRuns_, offset, record) || !ApplyRecordFixup(record)) return false;
    // Records of NTFS 3.1 carry their own number (their sequence array
    // starts at 48 or later).
    return LeField(&record[4], 2) < 48 || LeField(&record[44], 4) == (number & 0xFFFFFFFF);
}

bool MftRecords::ReadRuns(const std::vector<DataRun>& runs, uint64_t offset, std::span<uint8_t> out) {
    const uint64_t cluster = geometry_.clusterBytes;
    uint64_t runStart = 0;   // byte of the value where the run starts
    std::size_t done = 0;
    for (const DataRun& run : runs) {
        if (done == out.size()) break;
        uint64_t runBytes;
        if (__builtin_mul_overflow(run.clusters, cluster, &runBytes)) return false;
        const uint64_t at = offset + done;
        // With 4096-byte clusters, runs of 2 and 3 clusters, offset 10240 and 1024 bytes: the
        // first run (bytes 0-8191) is skipped, and the second is read from its lcn times 4096 plus
        // 2048.
        if (at < runStart + runBytes) {
            if (run.sparse) return false;
            const uint64_t piece = std::min<uint64_t>(out.size() - done, runStart + runBytes - at);
            uint64_t from;
            if (__builtin_mul_overflow(static_cast<uint64_t>(run.lcn), cluster, &from)) return false;
            from += at - runStart;
            if (piece % kReadUnit != 0 || !reader_.ReadBytes(from, out.subspan(done, piece))) return false;
            done += piece;
        }
        runStart += runBytes;
    }
    return done == out.size();
}

}  // namespace care::host
