/*
 * Decides whether a device event may change the drive list. Events without a disk name and real
 * disks always pass, other non-loop disks never do, and a loop device passes while its backing
 * file is a listed virtual drive's image. The constructor seeds the set of such loops from sysfs
 * and Concerns keeps it current, so a loop's detach still passes after its image is gone.
 */
#include "platform/storage/drive_event_filter.h"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "platform/settings/locations.h"
#include "platform/storage/virtual/drive_list_cache.h"

namespace care::platform {

namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsLoop(const std::string& disk) { return StartsWith(disk, "loop"); }

// Disks the drive numbering takes as real drives.
bool IsRealDisk(const std::string& disk) {
    // Needs an 'n' after the "nvme" prefix, as in nvme0n1 or nvme0n1p2; a controller name like
    // nvme0 has none and is left out.
    return StartsWith(disk, "sd") || (StartsWith(disk, "nvme") && disk.find('n', 4) != std::string::npos);
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    // Compares device and inode, so two different paths to one image match; a file that cannot be
    // stat'ed never matches.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

DriveEventFilter::DriveEventFilter(fs::path sysBlock) : sysBlock_(std::move(sysBlock)) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysBlock_, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsLoop(name) && BacksListedImage(name)) loops_.insert(name);
    }
}

bool DriveEventFilter::BacksListedImage(const std::string& loop) const {
    std::ifstream in(sysBlock_ / loop / "loop" / "backing_file");
    std::string backing;
    // An unreadable or empty backing_file means the loop is not over any image.
    if (!std::getline(in, backing) || backing.empty()) return false;
    const auto list = vdrive::CurrentDriveList(VirtualDriveListPath(), true);
    for (const auto& d : list->drives)
        if (!d.entry.image.empty() && SameFile(d.entry.image, backing)) return true;
    return false;
}

bool DriveEventFilter::Concerns(const DeviceEvent& e) {
    if (e.disk.empty()) return true;   // a USB device, or messages lost
    if (IsRealDisk(e.disk)) return true;
    if (!IsLoop(e.disk)) return false;
    if (BacksListedImage(e.disk)) {
        loops_.insert(e.disk);
        return true;
    }
    // Not over a listed image now: the event concerns us only if the loop was over one before, as
    // when it detaches, and the loop is forgotten either way.
    return loops_.erase(e.disk) != 0;
}

}  // namespace care::platform
