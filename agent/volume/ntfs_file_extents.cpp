#include "agent/volume/ntfs_file_extents.h"

#include <algorithm>
#include <memory>

#include "agent/volume/mft_records.h"
#include "agent/volume/ntfs_records.h"
#include "agent/volume/volume_reader.h"

namespace care::host {

namespace {

constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint16_t kCompressedOrEncrypted = 0x00FF | 0x4000;
constexpr std::size_t kReadUnit = 512;               // volume devices read whole sectors
constexpr uint64_t kAttributeListMostBytes = 1 << 20;

uint64_t Le(std::span<const uint8_t> b, std::size_t at, std::size_t n) { return LeField(&b[at], n); }

bool SameName(std::span<const uint8_t> utf16, std::u16string_view name) {
    if (utf16.size() != 2 * name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Le(utf16, 2 * i, 2) != name[i]) return false;
    return true;
}

// The value of the attribute list: resident, or in clusters of its own.
std::optional<std::vector<uint8_t>> AttributeListBytes(MftRecords& mft, const RecordAttribute& list) {
    if (list.resident) return std::vector<uint8_t>(list.value.begin(), list.value.end());
    if (list.dataSize > kAttributeListMostBytes) return std::nullopt;
    const auto runs = DecodeRunList(list.runList);
    if (!runs) return std::nullopt;
    std::vector<uint8_t> bytes((list.dataSize + kReadUnit - 1) / kReadUnit * kReadUnit);
    if (!mft.ReadRuns(*runs, 0, bytes)) return std::nullopt;
    bytes.resize(list.dataSize);
    return bytes;
}

// One unnamed attribute of the file and the record that holds its bytes.
struct Piece {
    RecordAttribute attribute;
    std::shared_ptr<const std::vector<uint8_t>> record;
};

// The file's records: its base record, and the extension records its
// attribute list names when its attributes outgrew one record.
class FileRecords {
public:
    FileRecords(MftRecords& mft, std::vector<uint8_t> base, uint64_t reference)
        : mft_(mft), base_(std::make_shared<const std::vector<uint8_t>>(std::move(base))), reference_(reference) {}

    // Reads the attribute list, if any; false when it cannot be read.
    bool Open() {
        const auto list = FindAttribute(*base_, kAttributeList);
        if (!list) return false;
        if (!list->found) return true;
        listed_ = true;
        const auto bytes = AttributeListBytes(mft_, *list);
        if (!bytes) return false;
        // Entries: type at 0, length at 4, name length at 6, first cluster
        // at 8, the reference of the record holding the attribute at 16.
        for (std::size_t at = 0; at + 26 <= bytes->size();) {
            const std::span<const uint8_t> entry(bytes->data() + at, bytes->size() - at);
            const std::size_t length = Le(entry, 4, 2);
            if (length < 26 || length > entry.size()) return false;
            if (entry[6] == 0)
                entries_.push_back({static_cast<uint32_t>(Le(entry, 0, 4)), Le(entry, 8, 8), Le(entry, 16, 8)});
            at += length;
        }
        return true;
    }

    // The unnamed attributes of `type`: non-resident ones in cluster order.
    // std::nullopt when a record the list names cannot be read or does not
    // belong to the file.
    std::optional<std::vector<Piece>> Find(uint32_t type) {
        std::vector<Piece> pieces;
        if (!listed_) {
            if (!Add(base_, type, std::nullopt, pieces)) return std::nullopt;
        } else {
            for (const Entry& e : entries_) {
                if (e.type != type) continue;
                const auto record = Holder(e.holder);
                if (!record || !Add(record, type, e.vcn, pieces)) return std::nullopt;
            }
        }
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.attribute.lowestVcn < b.attribute.lowestVcn;
        });
        return pieces;
    }

private:
    struct Entry {
        uint32_t type;
        uint64_t vcn;
        uint64_t holder;
    };

    std::shared_ptr<const std::vector<uint8_t>> Holder(uint64_t holder) {
        if (holder == reference_) return base_;
        auto record = std::make_shared<std::vector<uint8_t>>();
        // An extension record belongs to the file when it names the file's
        // record, sequence and all, as its base.
        if (!mft_.Read(holder & kNtfsRecordMask, *record) || RecordSequence(*record) != holder >> 48 ||
            (RecordFlags(*record) & kRecordInUse) == 0 || RecordBase(*record) != reference_)
            return nullptr;
        return record;
    }

    // The attributes of `type` in `record`; with `vcn`, only the
    // non-resident piece starting there, which must be present.
    static bool Add(const std::shared_ptr<const std::vector<uint8_t>>& record, uint32_t type,
                    std::optional<uint64_t> vcn, std::vector<Piece>& pieces) {
        const auto all = FindAttributes(*record, type);
        if (!all) return false;
        bool found = !vcn;
        for (const RecordAttribute& a : *all) {
            if (vcn && (a.resident ? *vcn != 0 : a.lowestVcn != *vcn)) continue;
            pieces.push_back({a, record});
            found = true;
            if (vcn && !a.resident) break;
        }
        return found;
    }

    MftRecords& mft_;
    std::shared_ptr<const std::vector<uint8_t>> base_;
    uint64_t reference_;
    bool listed_ = false;
    std::vector<Entry> entries_;
};

// Whether one of the file's names is `name` in the directory of record
// `directory`.
bool HasName(const std::vector<Piece>& names, uint64_t directory, std::u16string_view name) {
    for (const Piece& p : names) {
        const RecordAttribute& a = p.attribute;
        // $FILE_NAME: the parent's reference at 0, the name's length in
        // characters at 64, the name from 66.
        if (!a.resident || a.value.size() < 66) continue;
        const std::size_t chars = a.value[64];
        if (a.value.size() - 66 < 2 * chars) continue;
        if ((Le(a.value, 0, 8) & kNtfsRecordMask) == directory && SameName(a.value.subspan(66, 2 * chars), name))
            return true;
    }
    return false;
}

}  // namespace

std::optional<uint64_t> FindNtfsDirectoryEntry(VolumeReader& reader, uint64_t directoryRecord,
                                               std::u16string_view name) {
    MftRecords mft(reader);
    std::vector<uint8_t> record;
    if (!mft.Open() || !mft.Read(directoryRecord, record)) return std::nullopt;
    if ((RecordFlags(record) & (kRecordInUse | kRecordIsDirectory)) != (kRecordInUse | kRecordIsDirectory) ||
        RecordBase(record) != 0)
        return std::nullopt;
    const auto roots = FindAttributes(record, kIndexRoot, u"$I30");
    if (!roots || roots->size() != 1 || !roots->front().resident) return std::nullopt;
    const auto root = roots->front().value;
    // The root's header (16 bytes), then the node header: the entries'
    // offset and end, both counted from the node header.
    if (root.size() < 32) return std::nullopt;
    const uint64_t first = 16 + Le(root, 16, 4), end = 16 + Le(root, 20, 4);
    if (end > root.size()) return std::nullopt;
    // Entries: the file's reference at 0, the entry's length at 8, its key's
    // length at 10, flags at 12 (2: the last entry, which names no file), the
    // key (the file's $FILE_NAME value) from 16.
    for (uint64_t at = first; at + 16 <= end;) {
        const auto entry = root.subspan(at, end - at);
        const std::size_t length = Le(entry, 8, 2), keyLength = Le(entry, 10, 2);
        if ((Le(entry, 12, 2) & 2) != 0) break;
        if (length < 16 || length > entry.size() || keyLength > length - 16 || keyLength < 66) return std::nullopt;
        const auto key = entry.subspan(16, keyLength);
        const std::size_t chars = key[64];
        if (keyLength - 66 >= 2 * chars && SameName(key.subspan(66, 2 * chars), name)) return Le(entry, 0, 8);
        at += length;
    }
    return std::nullopt;
}

std::optional<std::vector<platform::FileExtent>> ReadNtfsFileExtents(VolumeReader& reader, const NtfsFile& file) {
    MftRecords mft(reader);
    std::vector<uint8_t> base;
    if (!mft.Open() || !mft.Read(file.reference & kNtfsRecordMask, base)) return std::nullopt;
    if ((RecordFlags(base) & (kRecordInUse | kRecordIsDirectory)) != kRecordInUse || RecordBase(base) != 0 ||
        RecordSequence(base) != file.reference >> 48)
        return std::nullopt;
    FileRecords records(mft, std::move(base), file.reference);
    if (!records.Open()) return std::nullopt;
    const auto names = records.Find(kFileName);
    if (!names || !HasName(*names, file.directoryRecord, file.name)) return std::nullopt;
    const auto pieces = records.Find(kData);
    if (!pieces || pieces->empty()) return std::nullopt;
    const RecordAttribute& head = pieces->front().attribute;
    if (head.resident || head.lowestVcn != 0 || head.dataSize != file.size || (head.flags & kCompressedOrEncrypted) != 0)
        return std::nullopt;

    // As the mount lists them: up to the end of the cluster of the last byte.
    const NtfsGeometry& g = mft.Geometry();
    const uint64_t clustersWanted = (file.size + g.clusterBytes - 1) / g.clusterBytes;
    std::vector<platform::FileExtent> out;
    uint64_t vcn = 0;
    for (const Piece& piece : *pieces) {
        if (vcn >= clustersWanted) break;
        // A gap or an overlap between the pieces.
        if (piece.attribute.resident || piece.attribute.lowestVcn != vcn) return std::nullopt;
        const auto runs = DecodeRunList(piece.attribute.runList);
        if (!runs) return std::nullopt;
        for (const DataRun& run : *runs) {
            if (vcn >= clustersWanted) break;
            const uint64_t clusters = std::min(run.clusters, clustersWanted - vcn);
            if (!run.sparse && (static_cast<uint64_t>(run.lcn) > g.clusterCount ||
                                clusters > g.clusterCount - static_cast<uint64_t>(run.lcn)))
                return std::nullopt;
            // The sizes are checked against the volume above; the file's
            // clusters fit 64 bits since its size does.
            const uint64_t physical =
                run.sparse ? platform::kExtentUnmapped : static_cast<uint64_t>(run.lcn) * g.clusterBytes;
            platform::AppendFileExtent(out, vcn * g.clusterBytes, physical, clusters * g.clusterBytes);
            vcn += clusters;
        }
    }
    if (vcn < clustersWanted) return std::nullopt;
    return out;
}

}  // namespace care::host
