// Real disk images with real file systems for the volume tests: images
// partitioned by sfdisk, virtual drive lists naming them, loop devices at
// partition offsets, and file systems formatted and mounted by the real
// tools (mkntfs + ntfs-3g, mkfs.ext4 + mount). Every loop device and mount is
// released by its owner's destructor, also when a test fails midway.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace care::test {

struct ToolRun {
    int status = -1;   // exit status; -1 when it could not run
    std::string out;   // standard output when captured
};

// Runs a program (no shell) and waits for it. Standard error is dropped;
// standard output is captured only on request (a daemonising tool such as
// ntfs-3g would hold the pipe open).
ToolRun RunTool(const std::vector<std::string>& argv, bool captureOutput = true);

bool HaveTool(const std::string& name);

// Why mounting test volumes cannot work here (not root, no loop devices, no
// FUSE, a tool missing); std::nullopt when it can.
std::optional<std::string> MountSkipReason();

struct PartitionSpec {
    uint64_t startSector = 0;
    uint64_t sectors = 0;
    std::string type;   // MBR type in hex: "7", "c", "83"...
    bool boot = false;
};

// A sparse image of `bytes` with an MBR holding `parts` (512-byte sectors).
bool MakePartitionedImage(const std::filesystem::path& image, uint64_t bytes, const std::vector<PartitionSpec>& parts);

struct VirtualDriveSpec {
    std::string flavour = "SataSsd";
    std::string model;
    std::filesystem::path image;
    uint64_t capacity = 0;
    std::vector<std::string> extra;   // further "Key=Value" lines; a "Serial=" replaces "VOL<n>"
};

// Writes the virtual drive list (real disks hidden) with one [Drive<n>] per drive described.
void WriteVirtualDriveList(const std::filesystem::path& list, const std::vector<VirtualDriveSpec>& drives);

// losetup over a byte range of a file.
class LoopDevice {
public:
    LoopDevice(const std::filesystem::path& file, uint64_t offset, uint64_t size);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file system mounted on a fresh folder (or, Bind, a second mount of the
// folder `device` names); unmounted (and the folder removed) on destruction
// unless it is gone already.
class TestMount {
public:
    enum class Kind { Ntfs, Ext4, Btrfs, Bind };
    TestMount(const std::filesystem::path& device, const std::filesystem::path& mountPoint, Kind kind);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool ok() const { return ok_; }
    const std::filesystem::path& path() const { return mountPoint_; }

private:
    std::filesystem::path mountPoint_;
    bool ok_ = false;
};

// True while `mountPoint` is a mount point of this process.
bool IsMounted(const std::filesystem::path& mountPoint);

// mkntfs (quick, with the partition's start as hidden sectors) / mkfs.ext4.
bool FormatNtfs(const std::filesystem::path& device, uint64_t hiddenSectors);
bool FormatExt4(const std::filesystem::path& device);
bool FormatBtrfs(const std::filesystem::path& device);

// Bytes of a file at an offset.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file, uint64_t offset, std::size_t size);

}  // namespace care::test

namespace care::test {

// One partition as `sfdisk -J` lists it.
struct ListedPartition {
    uint64_t start = 0, size = 0;   // sectors
    unsigned type = 0;
    bool bootable = false;
};
std::vector<ListedPartition> SfdiskPartitions(const std::filesystem::path& image);

// Per cluster of the partition of `sectors` 512-byte sectors from
// `startSector` of `image`: whether it lies wholly in a hole of the image
// (a trimmed virtual drive punches holes; written data reaches the image).
std::vector<bool> HoleClusters(const std::filesystem::path& image, uint64_t startSector, uint64_t sectors,
                               uint64_t clusterBytes);

// Clusters that are holes in `after` but were not in `before`, in runs, that
// ntfscluster on the unmounted `device` reports in use: one message per run.
std::vector<std::string> NewHolesInUse(const std::filesystem::path& device, const std::vector<bool>& before,
                                       const std::vector<bool>& after);

// `df -B1` of a mount point: total and available bytes.
struct DfSpace {
    uint64_t total = 0, available = 0;
};
std::optional<DfSpace> DfBytes(const std::filesystem::path& mountPoint);

// "Cluster Size" of `ntfsinfo -m` on an unmounted NTFS device; 0 when unknown.
uint64_t NtfsClusterSize(const std::filesystem::path& device);

}  // namespace care::test

namespace care::test {

// Virtual drives with partitioned images in a test's CARE_ROOT, and volumes
// formatted and mounted from their partitions on loop devices. Declare it
// after the CareRoot so that it unmounts and detaches first.
class VolumeBench {
public:
    explicit VolumeBench(std::filesystem::path root) : root_(std::move(root)) {}
    ~VolumeBench();
    VolumeBench(const VolumeBench&) = delete;
    VolumeBench& operator=(const VolumeBench&) = delete;

    // Creates the drive's image with its partitions and rewrites the list.
    bool AddDrive(VirtualDriveSpec spec, uint64_t bytes, std::vector<PartitionSpec> parts);

    struct Mounted {
        std::filesystem::path device;       // the loop device
        std::filesystem::path mountPoint;
        uint64_t clusterBytes = 0;          // NTFS: as ntfsinfo reports it after formatting
    };
    enum class Format { Ntfs, Ext4 };
    // Attaches a loop device over partition `part` of drive `drive` (or over
    // `offset`/`size` of its image), formats it and mounts it.
    std::optional<Mounted> MountPartition(std::size_t drive, std::size_t part, Format format);
    std::optional<Mounted> MountRange(const std::filesystem::path& file, uint64_t offset, uint64_t size, Format format,
                                      uint64_t hiddenSectors);

    // Unmounts a mount made here (no-op when it is gone already).
    void Unmount(const std::filesystem::path& mountPoint);

    const std::filesystem::path& image(std::size_t drive) const { return drives_.at(drive).image; }
    const PartitionSpec& partition(std::size_t drive, std::size_t part) const { return parts_.at(drive).at(part); }
    std::filesystem::path ListPath() const { return root_ / "vdrives.ini"; }

private:
    std::filesystem::path root_;
    std::vector<VirtualDriveSpec> drives_;
    std::vector<std::vector<PartitionSpec>> parts_;
    std::vector<std::unique_ptr<LoopDevice>> loops_;
    std::vector<std::unique_ptr<TestMount>> mounts_;   // released before the loops
    int mountCount_ = 0;
};

}  // namespace care::test

