#include "platform/storage/virtual/drive_list_cache.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/objects/roots.h"
#include "platform/settings/file_stamp.h"

namespace care::platform::vdrive {

namespace {

namespace fs = std::filesystem;

// Commands of one open drive before its presence is watched.
constexpr int kWatchAfter = 4;

// Counts the lists stored in the cache: a presence answer is kept only
// while it stays the same.
std::atomic<uint64_t> gGeneration{0};

// One version of the list: the file's stamp (none when there is no list),
// and whether CARE_ROOT is set, since the default of RealDrives depends on it.
struct Stamp {
    std::optional<FileStamp> file;
    bool rooted = false;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const fs::path& file) { return Stamp{StampFile(file), CareRoot().has_value()}; }

std::string KeyOf(const VirtualDriveEntry& e) {
    std::error_code ec;
    fs::path image = fs::weakly_canonical(e.image, ec);
    if (ec) image = e.image;
    return "virtual:" + e.section + ":" + image.string();
}

std::shared_ptr<const DriveListSnapshot> Load(const fs::path& listFile) {
    auto list = std::make_shared<DriveListSnapshot>();
    list->realDrives = RealDrivesEnabled(listFile);
    for (auto& e : ListVirtualDrives(listFile)) {
        ListedDrive d;
        d.config = LoadDriveConfig(listFile, e.section, &d.error);
        if (d.config && !e.image.empty()) d.config->image = e.image;
        d.key = KeyOf(e);
        d.entry = std::move(e);
        list->drives.push_back(std::move(d));
    }
    return list;
}

}  // namespace

const ListedDrive* DriveListSnapshot::Find(const std::string& key) const {
    for (const auto& d : drives)
        if (d.key == key) return &d;
    return nullptr;
}

std::shared_ptr<const DriveListSnapshot> CurrentDriveList(const fs::path& listFile, bool trustRecentStamp) {
    struct Cached {
        Stamp stamp;
        bool settled = false;
        std::shared_ptr<const DriveListSnapshot> list;
    };
    static std::mutex mutex;
    static std::map<fs::path, Cached> cache;

    const Stamp stamp = StampOf(listFile);
    {
        std::lock_guard lock(mutex);
        auto it = cache.find(listFile);
        if (it != cache.end() && it->second.stamp == stamp && (it->second.settled || trustRecentStamp))
            return it->second.list;
    }
    const int64_t readStart = FileClockNowNs();
    auto list = Load(listFile);
    if (StampOf(listFile) != stamp) return list;   // rewritten while it was read
    // A list changed in the clock tick this reading began in is read again
    // next time; any later reading is kept until the file changes.
    const bool settled = !stamp.file || StampSettled(*stamp.file, readStart);
    std::lock_guard lock(mutex);
    cache[listFile] = Cached{stamp, settled, list};
    gGeneration.fetch_add(1);
    return list;
}

bool DrivePresence::operator()() {
    // Set up only for a drive that keeps taking commands: a drive opened
    // for a look or two costs no watch.
    if (!watch_ && ++asked_ == kWatchAfter) watch_ = FileWatch::Of(listFile_);
    // All read before the list is asked: a change after them shows as a
    // difference next time.
    const uint64_t generation = gGeneration.load();
    const std::optional<uint64_t> changes = watch_ ? std::optional(watch_->Changes()) : std::nullopt;
    if (known_ && changes && changes == changes_ && generation == generation_) return present_;
    const std::optional<FileStamp> stamp = StampFile(listFile_);
    changes_ = changes;
    if (known_ && stamp == stamp_ && generation == generation_) return present_;
    present_ = CurrentDriveList(listFile_, true)->Find(key_) != nullptr;
    stamp_ = stamp;
    generation_ = generation;
    known_ = true;
    return present_;
}

}  // namespace care::platform::vdrive
