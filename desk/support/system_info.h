// What the system-information report prints about the computer: operating
// system, board, processor and firmware texts, the memory figures, the
// mounted volumes and every device on the machine's buses with its driver.
// Everything is read from files under a root folder ("/" on the machine,
// a fake tree in tests), so collecting needs no rights; the sizes of the
// volumes, and which volumes lie on removable disks that the kernel's tree
// does not show as such (the virtual drives), come through seams. The
// record holds values only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace care::desk {

// Kinds of logical disk, as the report numbers them.
enum LogicalDiskType : int32_t {
    kDiskUnknown = 0,
    kDiskRemovable = 2,
    kDiskFixed = 3,
    kDiskNetwork = 4,
    kDiskCdRom = 5,
    kDiskRam = 6,
};

struct LogicalDiskEntry {
    std::string name;         // where it is mounted
    int32_t driveType = kDiskUnknown;
    std::string fileSystem;   // the kernel's name of the file system
    std::string volumeName;   // its label, when the machine knows one
    uint64_t size = 0;        // bytes
    uint64_t freeSpace = 0;   // bytes available to users
};

struct DeviceEntry {
    std::string deviceClass;      // the bus it sits on
    std::string name;
    std::string driver;           // empty when no driver is bound
    uint64_t driverDate = 0;      // never known on this system: 0
    // Four 16-bit parts, most significant first: the version of the driver's
    // kernel module, else the first 64 bits of its source checksum, else
    // (built into the kernel) the kernel's release; 0 without a driver.
    uint64_t driverVersion = 0;
};

struct _SYSTEM_REPORT_INFO {
    std::string boardManufacturer, boardProduct;
    std::string processorName, processorDescription;
    int32_t numberOfCores = 0;
    int32_t maxClockSpeed = 0;   // MHz
    std::string osCaption, osServicePack, osBuildNumber, osArchitecture, osVersion;
    std::string biosVersion, biosReleaseDate;
    uint64_t totalPhysical = 0, availablePhysical = 0;
    uint64_t totalPageFile = 0, availablePageFile = 0;
    uint64_t totalVirtual = 0, availableVirtual = 0, availableExtendedVirtual = 0;
    std::vector<LogicalDiskEntry> logicalDisks;
    std::vector<DeviceEntry> devices;
};

struct VolumeSpace {
    uint64_t size = 0, available = 0;
};

struct SystemSources {
    std::filesystem::path root = "/";
    // The size of the file system mounted at a path; nothing when unknown.
    std::function<std::optional<VolumeSpace>(const std::string& mountPoint)> space;
    // Mount points of volumes the drive layer reports on a removable disk;
    // nothing known when unset.
    std::function<std::set<std::string>()> removableMounts;
};

// The machine itself: sizes through std::filesystem::space, removable
// volumes through the drive layer.
SystemSources MachineSources();

// Fills `info` (emptied first) from `sources`; true when the machine's
// operating-system facts could be read at all.
bool CollectSystemInfo(_SYSTEM_REPORT_INFO& info, const SystemSources& sources = MachineSources());

// Empties every field.
void FreeSystemInfo(_SYSTEM_REPORT_INFO& info);

// "a.b.c.d" (missing parts 0, each cut to 16 bits) as four 16-bit parts.
uint64_t PackDriverVersion(const std::string& text);

// A module's source checksum (hex digits): its first 16 digits as the four
// parts, so two builds of a module without a version still read apart.
uint64_t PackSourceVersion(const std::string& hex);

}  // namespace care::desk
