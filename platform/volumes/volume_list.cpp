// Mounted volumes and their letters.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/volumes/drive_letters.h"
#include "platform/volumes/medium_id.h"
#include "platform/volumes/volume_device.h"
#include "platform/volumes/volume_mounts.h"
#include "platform/volumes/volume_place.h"
#include "platform/volumes/volume_table.h"
#include "platform/volumes/volumes.h"

namespace care::platform {

namespace {

struct MountedDevice {
    MountEntry mount;   // the mount that shows the whole file system, else the first
    DevicePlace place;
};

// One entry per mounted block device that lies on a physical drive.
std::vector<MountedDevice> MountedDevices(const std::vector<PhysicalDriveEntry>& drives) {
    std::vector<MountedDevice> out;
    for (const auto& m : ReadMountTable()) {
        if (m.major == 0) continue;  // no block device behind it
        auto same = std::find_if(out.begin(), out.end(), [&](const MountedDevice& d) {
            return d.mount.major == m.major && d.mount.minor == m.minor;
        });
        if (same != out.end()) {
            if (same->mount.root != "/" && m.root == "/") same->mount = m;
            continue;
        }
        if (auto place = LocateBlockDevice(m.major, m.minor, drives)) out.push_back({m, std::move(*place)});
    }
    return out;
}

// The partition of the disk that starts at `offset`. No partition starts at
// 0, where the partition table lives: a file system there spans the disk (a
// stick formatted as a whole), whatever its boot sector looks like as a table.
std::optional<PartitionInfo> PartitionAt(StorageDevice& disk, uint64_t offset) {
    if (offset != 0) {
        for (const auto& p : disk.GetPartitionTable())
            if (p.recognized && p.startingOffset == offset && p.partitionLength != 0) return p;
        return std::nullopt;
    }
    const auto length = disk.GetLength();
    if (!length) return std::nullopt;
    PartitionInfo whole;
    whole.partitionLength = *length;
    whole.partitionNumber = 0;
    return whole;
}

// Partitions found for mounts seen before. A mount keeps its device and its
// place on the drive for its whole life, so the drive (slow to open: its
// settings are read each time) is asked only for mounts it has not seen;
// the device-change poll lists the volumes many times a second. The kernel
// hands a freed mount id and a freed disk name to the next comers, so a
// different stick mounted where a pulled one was can match on all of those;
// the disk's sequence number tells the two attachments apart.
class PartitionMemo {
public:
    // mount id, device, drive, offset, disk sequence number
    using Key = std::tuple<int, uint32_t, uint32_t, std::string, uint64_t, std::string>;

    struct Known {
        PartitionInfo partition;
        std::string medium;   // MediumVolumeId, read once per mount
    };

    std::optional<Known> Find(const Key& key) {
        std::lock_guard lock(mutex_);
        const auto it = known_.find(key);
        return it == known_.end() ? std::nullopt : std::optional(it->second);
    }
    void Store(const Key& key, const Known& p) {
        std::lock_guard lock(mutex_);
        if (known_.size() >= kLimit) known_.clear();
        known_[key] = p;
    }

private:
    static constexpr std::size_t kLimit = 256;
    std::mutex mutex_;
    std::map<Key, Known> known_;
};

PartitionMemo& Memo() {
    static PartitionMemo memo;
    return memo;
}

std::string VolumeId(const std::string& diskPath, uint64_t offset) { return diskPath + "@" + std::to_string(offset); }

// The volumes on `found`, as ListVolumes.
std::vector<Volume> ListVolumesOn(const PhysicalDrives& found) {
    const auto drives = found.Entries();
    std::map<uint32_t, std::unique_ptr<StorageDevice>> disks;  // each disk opened once
    std::vector<Volume> volumes;
    for (auto& d : MountedDevices(drives)) {
        const PartitionMemo::Key key{d.mount.mountId, d.mount.major, d.mount.minor,
                                     d.place.diskPath, d.place.offset, d.place.diskSeq};
        auto known = Memo().Find(key);
        if (!known) {
            auto& disk = disks[d.place.diskNumber];
            if (!disk) disk = found.Open(d.place.diskNumber);
            if (!disk) continue;
            const auto partition = PartitionAt(*disk, d.place.offset);
            if (!partition) continue;
            known = PartitionMemo::Known{*partition, MediumVolumeId(d.place.diskPath, d.place.offset)};
            Memo().Store(key, *known);
        }
        const PartitionInfo* partition = &known->partition;
        Volume v;
        // The medium names the volume; the disk's name only when it cannot.
        v.formerId = VolumeId(d.place.diskPath, d.place.offset);
        v.id = known->medium.empty() ? v.formerId : known->medium;
        v.mountPoint = d.mount.mountPoint;
        v.devicePath = "/dev/" + d.place.name;
        v.major = d.mount.major;
        v.minor = d.mount.minor;
        v.mountType = d.mount.fsType;
        v.diskNumber = d.place.diskNumber;
        v.diskPath = d.place.diskPath;
        v.partition = *partition;
        volumes.push_back(std::move(v));
    }

    // Stable order: by disk, then by place on the disk; one volume per place.
    std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) {
        return std::tie(a.diskNumber, a.partition.startingOffset) < std::tie(b.diskNumber, b.partition.startingOffset);
    });
    volumes.erase(std::unique(volumes.begin(), volumes.end(),
                              [](const Volume& a, const Volume& b) { return a.formerId == b.formerId; }),
                  volumes.end());

    // Two media that say the same (a cloned disk beside its source) are told
    // apart by their places.
    std::vector<std::string> ids, former;
    for (auto& v : volumes) {
        if (std::find(ids.begin(), ids.end(), v.id) != ids.end()) v.id = v.formerId;
        ids.push_back(v.id);
        former.push_back(v.formerId);
    }
    const auto letters = GiveDriveLetters(ids, &former);
    for (std::size_t i = 0; i < volumes.size(); ++i) volumes[i].letter = letters[i];
    std::erase_if(volumes, [](const Volume& v) { return v.letter == 0; });
    std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) { return a.letter < b.letter; });
    return volumes;
}

}  // namespace

std::vector<Volume> ListVolumes() { return ListVolumesOn(*PhysicalDrives::Find()); }

std::optional<Volume> FindVolume(char letter) {
    const VolumeTable table = VolumeTable::Read();
    const Volume* v = table.Find(letter);
    return v ? std::optional<Volume>(*v) : std::nullopt;
}

uint32_t GetLogicalDrives() { return VolumeTable::Read().LogicalDrives(); }

std::unique_ptr<StorageDevice> OpenVolumeByLetter(char letter, IoError* error) {
    return VolumeTable::Read().Open(letter, error);
}

uint32_t GetDriveType(char letter) { return VolumeTable::Read().DriveType(letter); }

VolumeTable VolumeTable::Read(std::shared_ptr<const PhysicalDrives> drives) {
    if (!drives) drives = PhysicalDrives::Find();
    auto volumes = ListVolumesOn(*drives);
    return VolumeTable(std::move(volumes), std::move(drives));
}

std::unique_ptr<StorageDevice> VolumeTable::OpenDisk(uint32_t number, IoError* error) const {
    return drives_ ? drives_->Open(number, error) : OpenPhysicalDrive(number, error);
}

const Volume* VolumeTable::Find(char letter) const {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& v : volumes_)
        if (v.letter == letter) return &v;
    return nullptr;
}

uint32_t VolumeTable::LogicalDrives() const {
    uint32_t mask = 0;
    for (const auto& v : volumes_) mask |= 1u << (v.letter - 'A');
    return mask;
}

std::unique_ptr<StorageDevice> VolumeTable::Open(char letter, IoError* error) const {
    const Volume* volume = Find(letter);
    if (!volume) {
        if (error) *error = IoError::NotFound;
        return nullptr;
    }
    auto disk = OpenDisk(volume->diskNumber, error);
    if (!disk) return nullptr;
    if (error) *error = IoError::None;
    return std::make_unique<VolumeDevice>(*volume, std::move(disk));
}

uint32_t VolumeTable::DriveType(char letter) const {
    const Volume* volume = Find(letter);
    if (!volume) return kDriveNoRootDir;
    auto disk = OpenDisk(volume->diskNumber);
    const auto property = disk ? disk->QueryDeviceProperty() : std::nullopt;
    return property && property->removableMedia ? kDriveRemovable : kDriveFixed;
}

}  // namespace care::platform
