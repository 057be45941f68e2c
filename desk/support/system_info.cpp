/*
 * Gathers the report's facts about the machine from the proc, sys, dev and etc files, all read
 * below src.root so that another root directory can be given. CollectSystemInfo resets the record,
 * then fills memory, devices, OS, board, processor, firmware and volumes in turn. src.space and
 * src.removableMounts are optional hooks, and MachineSources supplies the ones for this machine. A
 * file that is missing reads as empty text, so its fields stay empty or zero instead of failing.
 * Driver versions are packed into four 16-bit parts of 64 bits, the form the report unpacks.
 */
#include "desk/support/system_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/volumes/volume_table.h"

namespace care::desk {

namespace {

namespace fs = std::filesystem;

// The user part of the address space of an x86-64 process (47 bits less a page).
constexpr uint64_t kUserAddressSpace = (uint64_t{1} << 47) - 4096;

// relative_path drops the leading '/', e.g. root "/tmp/r" and "/proc/meminfo" give
// "/tmp/r/proc/meminfo"; a plain root / absolute would replace the root.
fs::path Under(const fs::path& root, const fs::path& absolute) { return root / absolute.relative_path(); }

std::string ReadText(const fs::path& file) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Text made only of blanks gives an empty string.
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string ReadLine(const fs::path& file) {
    std::string text = ReadText(file);
    const auto end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    // Only the first line is kept, trimmed.
    return Trimmed(text);
}

// "key : value" lines up to the first blank line (the first processor).
std::map<std::string, std::string> FirstBlock(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines before the first key are skipped; the first blank line after one ends the
        // block.
        if (Trimmed(line).empty()) {
            if (!out.empty()) break;
            continue;
        }
        const auto colon = line.find(':');
        // Splits at the first colon only; emplace keeps the first value of a repeated key.
        if (colon != std::string::npos) out.emplace(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
    }
    return out;
}

// Reads leading digits and stops at the first other character: "4096 kB" gives 4096, while "" and
// " 12" give 0.
uint64_t Number(const std::string& text) {
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// KEY="value" or KEY=value of os-release.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The rfind at position 0 is a prefix test, so the key must start the line.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = Trimmed(line.substr(key.size() + 1));
        // Quotes of either kind are stripped only when the same quote closes the value.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

void ReadProcessor(_SYSTEM_REPORT_INFO& info, const SystemSources& src) {
    const auto cpu = FirstBlock(ReadText(Under(src.root, "/proc/cpuinfo")));
    auto get = [&](const char* key) {
        const auto it = cpu.find(key);
        return it == cpu.end() ? std::string() : it->second;
    };
    // Keys come from the first processor's block only; a missing key gives empty text or 0.
    info.processorName = get("model name");
    if (!get("vendor_id").empty())
        info.processorDescription = get("vendor_id") + " Family " + get("cpu family") + " Model " + get("model") +
                                    " Stepping " + get("stepping");
    info.numberOfCores = static_cast<int32_t>(Number(get("cpu cores")));
    const std::string maxKhz = ReadLine(Under(src.root, "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    // The cpufreq maximum in kHz is preferred, e.g. 3600000 gives 3600 MHz; without it "cpu MHz"
    // is used, whose digits stop at the decimal point, so "2400.000" gives 2400.
    info.maxClockSpeed = static_cast<int32_t>(maxKhz.empty() ? Number(get("cpu MHz")) : Number(maxKhz) / 1000);
}

void ReadMemory(_SYSTEM_REPORT_INFO& info, const SystemSources& src) {
    std::map<std::string, uint64_t> kib;
    std::istringstream in(ReadText(Under(src.root, "/proc/meminfo")));
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        // Each value is in kB; Number drops the unit.
        if (colon != std::string::npos) kib[line.substr(0, colon)] = Number(Trimmed(line.substr(colon + 1)));
    }
    auto bytes = [&](const char* key) {
        const auto it = kib.find(key);
        // A key missing from meminfo counts as 0 bytes.
        return it == kib.end() ? uint64_t{0} : it->second * 1024;
    };
    info.totalPhysical = bytes("MemTotal");
    info.availablePhysical = bytes("MemAvailable");
    // The page file's counterpart: the commit limit and what is left of it.
    info.totalPageFile = bytes("CommitLimit");
    const uint64_t committed = bytes("Committed_AS");
    // Never negative: when more is committed than the limit, 0 is available.
    info.availablePageFile = info.totalPageFile > committed ? info.totalPageFile - committed : 0;
    // Without a total from meminfo both virtual figures stay 0.
    if (info.totalPhysical == 0) return;
    info.totalVirtual = kUserAddressSpace;
    const std::string status = ReadText(Under(src.root, "/proc/self/status"));
    const auto at = status.find("VmSize:");
    // This process's VmSize in kB, e.g. "VmSize:  123456 kB" gives 126418944 bytes used; missing
    // gives 0.
    const uint64_t used = at == std::string::npos ? 0 : Number(Trimmed(status.substr(at + 7))) * 1024;
    info.availableVirtual = kUserAddressSpace > used ? kUserAddressSpace - used : 0;
}

// Mount-table fields escape blanks and the like as \ooo.
std::string UnescapeOctal(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs three octal digits after the backslash, e.g. "/mnt/my\040disk" gives "/mnt/my
        // disk"; any other backslash is copied.
        const bool escape = s[i] == '\\' && i + 3 < s.size() &&
                            std::all_of(s.begin() + static_cast<long>(i) + 1, s.begin() + static_cast<long>(i) + 4,
                                        [](char c) { return c >= '0' && c <= '7'; });
        if (escape) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Labels in /dev/disk/by-label escape bytes as \xHH.
std::string UnescapeHex(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // e.g. "My\x20Disk" gives "My Disk"; a backslash without 'x' and two hex digits is copied.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsNetworkFileSystem(const std::string& kind) {
    static const std::set<std::string> kinds = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p"};
    return kinds.count(kind) != 0;
}

// A volume lies on a removable disk when the kernel says so of the disk
// behind it, or the drive layer does (a virtual stick sits behind a loop
// device, which the kernel shows as fixed).
int32_t DiskType(const SystemSources& src, const std::string& source, const std::string& kind, bool removableVolume) {
    // The file-system kind decides first, then the drive layer's removable mounts, then the
    // kernel's flag.
    if (kind == "tmpfs" || kind == "ramfs") return kDiskRam;
    if (IsNetworkFileSystem(kind)) return kDiskNetwork;
    if (kind == "iso9660" || kind == "udf") return kDiskCdRom;
    if (removableVolume) return kDiskRemovable;
    // The sysfs entry is named after the source's last component, e.g. /dev/sda1 looks in
    // sys/class/block/sda1.
    const fs::path block = Under(src.root, "/sys/class/block") / fs::path(source).filename();
    std::string removable = ReadLine(block / "removable");
    if (removable.empty()) removable = ReadLine(block / ".." / "removable");   // a partition: its disk's
    // Anything but "1", an unreadable file included, counts as fixed.
    return removable == "1" ? kDiskRemovable : kDiskFixed;
}

std::map<std::string, std::string> LabelsByDevice(const SystemSources& src) {
    std::map<std::string, std::string> labels;
    std::error_code ec;
    // A missing directory gives no entries, and an empty map, through ec.
    for (const auto& e : fs::directory_iterator(Under(src.root, "/dev/disk/by-label"), ec)) {
        std::error_code lec;
        const fs::path target = fs::read_symlink(e.path(), lec);
        // Keyed by the link target's file name, so ../../sdb1 maps sdb1 to the label; unreadable
        // links are skipped.
        if (!lec) labels[target.filename().string()] = UnescapeHex(e.path().filename().string());
    }
    return labels;
}

void ReadLogicalDisks(_SYSTEM_REPORT_INFO& info, const SystemSources& src) {
    const auto labels = LabelsByDevice(src);
    // Without the hook no mount counts as removable by the drive layer.
    const std::set<std::string> removable = src.removableMounts ? src.removableMounts() : std::set<std::string>();
    std::istringstream in(ReadText(Under(src.root, "/proc/self/mounts")));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target, kind;
        // Lines with fewer than three fields are skipped.
        if (!(fields >> source >> target >> kind)) continue;
        source = UnescapeOctal(source);
        target = UnescapeOctal(target);
        // Volumes of devices, of memory and of the network, each mount point
        // once; not the kernel's own file systems.
        const bool volume =
            source.rfind("/dev/", 0) == 0 || kind == "tmpfs" || kind == "ramfs" || IsNetworkFileSystem(kind);
        // Only the first mount on a target is kept; later ones on the same path are dropped.
        if (!volume || !seen.insert(target).second) continue;
        LogicalDiskEntry d;
        d.name = target;
        d.driveType = DiskType(src, source, kind, removable.count(target) != 0);
        d.fileSystem = kind;
        // Labels are matched by the device's file name, so sources that are not devices find none.
        if (const auto it = labels.find(fs::path(source).filename().string()); it != labels.end())
            d.volumeName = it->second;
        // Without the hook, or when the space cannot be read, size and free keep their defaults.
        if (src.space)
            if (const auto space = src.space(target)) {
                d.size = space->size;
                d.freeSpace = space->available;
            }
        info.logicalDisks.push_back(std::move(d));
    }
}

std::string DeviceName(const fs::path& dir, const std::string& bus) {
    // The descriptive files are tried in this order; failing all, a vendor and device pair gives
    // e.g. "pci device 1234:5678", else the directory's name is used.
    for (const char* file : {"product", "name", "model", "interface"}) {
        const std::string text = ReadLine(dir / file);
        if (!text.empty()) return text;
    }
    const std::string vendor = ReadLine(dir / "vendor"), device = ReadLine(dir / "device");
    auto hex = [](const std::string& s) { return s.rfind("0x", 0) == 0 ? s.substr(2) : s; };
    if (!vendor.empty() && !device.empty()) return bus + " device " + hex(vendor) + ":" + hex(device);
    return dir.filename().string();
}

std::vector<fs::path> SortedEntries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    // Sorted so that buses and devices appear in a stable name order.
    std::sort(out.begin(), out.end());
    return out;
}

// The version of the driver bound at `device`: its kernel module's version,
// else the module's source checksum, else the kernel's release (a driver
// built into the kernel has neither).
uint64_t DriverVersion(const SystemSources& src, const fs::path& device, const std::string& driver,
                       const std::string& kernelRelease) {
    std::error_code ec;
    const fs::path module = fs::read_symlink(device / "driver" / "module", ec);
    // The module link names the module; when it cannot be read, the driver's own name is taken as
    // the module folder.
    const fs::path folder = Under(src.root, "/sys/module") / (ec ? fs::path(driver) : module.filename());
    if (const std::string version = ReadLine(folder / "version"); !version.empty()) return PackDriverVersion(version);
    if (const std::string source = ReadLine(folder / "srcversion"); !source.empty()) return PackSourceVersion(source);
    return PackDriverVersion(kernelRelease);
}

void ReadDevices(_SYSTEM_REPORT_INFO& info, const SystemSources& src) {
    const std::string kernelRelease = ReadLine(Under(src.root, "/proc/sys/kernel/osrelease"));
    // Every device under every bus is listed; a device with no driver link keeps its default
    // driver fields.
    for (const auto& bus : SortedEntries(Under(src.root, "/sys/bus")))
        for (const auto& dir : SortedEntries(bus / "devices")) {
            DeviceEntry d;
            d.deviceClass = bus.filename().string();
            d.name = DeviceName(dir, d.deviceClass);
            std::error_code ec;
            const fs::path driver = fs::read_symlink(dir / "driver", ec);
            if (!ec) {
                d.driver = driver.filename().string();
                d.driverVersion = DriverVersion(src, dir, d.driver, kernelRelease);
            }
            info.devices.push_back(std::move(d));
        }
}

}  // namespace

// Up to four dot-separated numbers, each cut to 16 bits, the first in the highest bits; missing
// parts are 0 and extra parts are ignored. e.g. "5.15.0-91" gives 5, 15, 0, 0, as Number stops at
// the '-'.
uint64_t PackDriverVersion(const std::string& text) {
    uint64_t packed = 0;
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < 4; ++i) {
        uint64_t v = 0;
        if (std::getline(in, part, '.')) v = Number(part) & 0xFFFF;
        packed = packed << 16 | v;
    }
    return packed;
}

// Takes at most 16 leading hex digits and left-aligns them in 64 bits, e.g. "ABC" gives
// 0xABC0000000000000; text that does not start with a hex digit gives 0.
uint64_t PackSourceVersion(const std::string& hex) {
    std::size_t digits = 0;
    while (digits < 16 && digits < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[digits]))) ++digits;
    if (digits == 0) return 0;
    uint64_t packed = 0;
    std::from_chars(hex.data(), hex.data() + digits, packed, 16);
    return packed << (4 * (16 - digits));
}

SystemSources MachineSources() {
    SystemSources s;
    s.space = [](const std::string& mountPoint) -> std::optional<VolumeSpace> {
        std::error_code ec;
        // The capacity and the space left to unprivileged users; any error gives no value.
        const fs::space_info i = fs::space(mountPoint, ec);
        if (ec) return std::nullopt;
        return VolumeSpace{i.capacity, i.available};
    };
    // Mount points of the volumes that the volume table marks removable.
    s.removableMounts = [] {
        std::set<std::string> out;
        const platform::VolumeTable table = platform::VolumeTable::Read();
        for (const platform::Volume& v : table.Volumes())
            if (table.DriveType(v.letter) == platform::kDriveRemovable) out.insert(v.mountPoint.string());
        return out;
    };
    return s;
}

// Resets every field to its default, emptying the lists.
void FreeSystemInfo(_SYSTEM_REPORT_INFO& info) { info = _SYSTEM_REPORT_INFO{}; }

bool CollectSystemInfo(_SYSTEM_REPORT_INFO& info, const SystemSources& src) {
    // The reset comes first, so a reused record keeps nothing from an earlier call.
    FreeSystemInfo(info);
    ReadMemory(info, src);
    ReadDevices(info, src);
    info.osCaption = OsReleaseValue(ReadText(Under(src.root, "/etc/os-release")), "PRETTY_NAME");
    info.osVersion = ReadLine(Under(src.root, "/proc/sys/kernel/osrelease"));
    info.osBuildNumber = ReadLine(Under(src.root, "/proc/sys/kernel/version"));
    info.osArchitecture = ReadLine(Under(src.root, "/proc/sys/kernel/arch"));
    const fs::path dmi = Under(src.root, "/sys/class/dmi/id");
    info.boardManufacturer = ReadLine(dmi / "board_vendor");
    info.boardProduct = ReadLine(dmi / "board_name");
    ReadProcessor(info, src);
    info.biosVersion = ReadLine(dmi / "bios_version");
    info.biosReleaseDate = ReadLine(dmi / "bios_date");
    ReadLogicalDisks(info, src);
    // Success means only that the kernel release could be read; every other field may still be
    // empty.
    return !info.osVersion.empty();
}

}  // namespace care::desk
