#include "platform/storage/virtual/drive_list_cache.h"

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "platform/objects/roots.h"

namespace care::platform::vdrive {

namespace {

namespace fs = std::filesystem;

constexpr long kSettleSeconds = 2;

using Stamp = std::tuple<bool, dev_t, ino_t, off_t, long, long, long, long, bool>;

Stamp StampOf(const fs::path& file) {
    struct stat st{};
    // The default of RealDrives depends on CARE_ROOT, so it is part of the stamp.
    const bool rooted = CareRoot().has_value();
    if (::stat(file.c_str(), &st) != 0) return {false, 0, 0, 0, 0, 0, 0, 0, rooted};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec, rooted};
}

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
    auto list = Load(listFile);
    if (StampOf(listFile) != stamp) return list;   // rewritten while it was read
    // File times tick with the kernel's coarse clock, so two writes in one
    // tick can leave the same stamp: a list changed in the last seconds is
    // read again until it has settled.
    const bool settled = std::get<4>(stamp) + kSettleSeconds <= std::time(nullptr);
    std::lock_guard lock(mutex);
    cache[listFile] = Cached{stamp, settled, list};
    return list;
}

}  // namespace care::platform::vdrive
