/*
 * Drives the system's disk tools for tests: RunTool forks and executes each one, and the helpers
 * build on it to make sparse MBR images with sfdisk, attach loop devices over byte ranges with
 * losetup, format them and mount them with mount or ntfs-3g. LoopDevice and TestMount undo what
 * they attached or mounted in their destructors, and VolumeBench owns both kinds in vectors,
 * clearing mounts before loops so each file system is unmounted before its device is detached.
 * Other helpers parse the output of sfdisk, df and ntfsinfo, and HoleClusters with NewHolesInUse
 * compare holes in an image with what ntfscluster reports in use.
 */
#include "support/volume_images.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace care::test {

namespace fs = std::filesystem;

ToolRun RunTool(const std::vector<std::string>& argv, bool captureOutput) {
    ToolRun run;
    int fds[2] = {-1, -1};
    // The pipe is close-on-exec, so only the copy placed on descriptor 1 survives into the tool;
    // if it cannot be made, nothing runs and status stays -1.
    if (captureOutput && pipe2(fds, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    // Child: standard input and error go to /dev/null, output to the pipe or /dev/null; _exit
    // avoids running the parent's exit handlers in the copy.
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(captureOutput ? fds[1] : null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (captureOutput) {
        // The parent's write end must be closed, or the read below would never see end of file.
        close(fds[1]);
        char buffer[4096];
        ssize_t n;
        // Retries on EINTR and stops at end of file or any other read error.
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
    }
    // Checked after the pipe is drained so that a failed fork still closes both pipe ends.
    if (pid < 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal reports -1 like one that never ran; a failed execvp comes back as
    // 127.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool HaveTool(const std::string& name) {
    // Only these four folders are searched, not PATH.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

std::optional<std::string> MountSkipReason() {
    // The first missing requirement found, in this order, is the reason returned.
    if (geteuid() != 0) return "needs root to attach loop devices and mount";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices (/dev/loop-control)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no FUSE (/dev/fuse) for ntfs-3g";
    for (const char* tool : {"losetup", "sfdisk", "mkntfs", "ntfs-3g", "mkfs.ext4", "mount", "blkid", "df"})
        if (!HaveTool(tool)) return std::string("tool missing: ") + tool;
    return std::nullopt;
}

bool MakePartitionedImage(const fs::path& image, uint64_t bytes, const std::vector<PartitionSpec>& parts) {
    {
        // Scoped so the file is created and closed before it is resized.
        std::ofstream create(image, std::ios::binary | std::ios::trunc);
        if (!create) return false;
    }
    std::error_code ec;
    // Extending an empty file leaves it sparse: blocks are only allocated where sfdisk or a file
    // system writes.
    fs::resize_file(image, bytes, ec);
    if (ec) return false;
    std::ostringstream script;
    script << "label: dos\n";
    for (const auto& p : parts)
        script << "start=" << p.startSector << ", size=" << p.sectors << ", type=" << p.type << (p.boot ? ", bootable" : "")
               << "\n";
    const fs::path scriptFile = image.string() + ".sfdisk";
    std::ofstream(scriptFile) << script.str();
    // sh receives the image path as $0 and the script as $1, so neither path is spliced into the
    // command text; the script file is removed whatever the status.
    const int status = RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image.string(), scriptFile.string()}).status;
    fs::remove(scriptFile, ec);
    return status == 0;
}

void WriteVirtualDriveList(const fs::path& list, const std::vector<VirtualDriveSpec>& drives) {
    std::ofstream out(list, std::ios::trunc);
    // RealDrives=0 keeps real disks out of the list.
    out << "[VirtualDrives]\nRealDrives=0\n";
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const auto& d = drives[i];
        // A serial among the extra lines replaces the numbered one.
        const bool ownSerial = std::any_of(d.extra.begin(), d.extra.end(),
                                           [](const std::string& line) { return line.starts_with("Serial="); });
        // Sections are numbered by position from 0, so the second drive without its own serial
        // becomes [Drive1] with Serial=VOL1; the extra lines follow CapacityBytes.
        out << "\n[Drive" << i << "]\nFlavour=" << d.flavour << "\nModel=" << d.model;
        if (!ownSerial) out << "\nSerial=VOL" << i;
        out << "\nImage=" << d.image.string() << "\nCapacityBytes=" << d.capacity << "\n";
        for (const auto& line : d.extra) out << line << "\n";
    }
}

LoopDevice::LoopDevice(const fs::path& file, uint64_t offset, uint64_t size) {
    const ToolRun r = RunTool({"losetup", "--find", "--show", "--offset", std::to_string(offset), "--sizelimit",
                               std::to_string(size), file.string()});
    // losetup --show prints the device it took; path_ is set only on success with a /dev/loop
    // path, so ok() is false otherwise and the destructor detaches nothing.
    std::string dev = r.out.substr(0, r.out.find('\n'));
    if (r.status == 0 && dev.starts_with("/dev/loop")) path_ = dev;
}

LoopDevice::~LoopDevice() {
    // Detaches only a device this object attached.
    if (!path_.empty()) RunTool({"losetup", "--detach", path_.string()});
}

bool IsMounted(const fs::path& mountPoint) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    // The blanks around the path keep "/mnt/v1" from matching "/mnt/v10"; a path that mountinfo
    // escapes is not found.
    const std::string needle = " " + mountPoint.string() + " ";
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

TestMount::TestMount(const fs::path& device, const fs::path& mountPoint, Kind kind) : mountPoint_(mountPoint) {
    std::error_code ec;
    fs::create_directories(mountPoint, ec);
    // ext4 unless a later line replaces the command for the other kinds.
    std::vector<std::string> argv = {"mount", "-t", "ext4", device.string(), mountPoint.string()};
    if (kind == Kind::Ntfs) argv = {"ntfs-3g", device.string(), mountPoint.string()};
    if (kind == Kind::Btrfs) argv = {"mount", "-t", "btrfs", device.string(), mountPoint.string()};
    if (kind == Kind::Bind) argv = {"mount", "--bind", device.string(), mountPoint.string()};
    // Output is not captured, as ntfs-3g daemonises and would keep the pipe open.
    const ToolRun r = RunTool(argv, false);
    // Both a zero status and an entry in mountinfo are needed.
    ok_ = r.status == 0 && IsMounted(mountPoint);
}

TestMount::~TestMount() {
    // A lazy detach follows when the plain unmount fails, for instance while the volume is busy.
    if (IsMounted(mountPoint_) && umount2(mountPoint_.c_str(), 0) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
    std::error_code ec;
    // Removes the folder only if it is empty; errors are ignored.
    fs::remove(mountPoint_, ec);
}

bool FormatNtfs(const fs::path& device, uint64_t hiddenSectors) {
    // The partition's start sector goes in as hidden sectors, with a geometry of 255 heads and 63
    // sectors per track.
    return RunTool({"mkntfs", "-f", "-Q", "-q", "-F", "-p", std::to_string(hiddenSectors), "-H", "255", "-S", "63",
                    device.string()})
               .status == 0;
}

bool FormatExt4(const fs::path& device) {
    // Inode tables and journal written now, so a mounted volume stays still.
    return RunTool({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", device.string()}).status == 0;
}

bool FormatBtrfs(const fs::path& device) { return RunTool({"mkfs.btrfs", "-q", "-f", device.string()}).status == 0; }

std::vector<uint8_t> ReadFileBytes(const fs::path& file, uint64_t offset, std::size_t size) {
    std::vector<uint8_t> bytes(size);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Shortened to what was read: 512 bytes asked at offset 1000 of a 1200-byte file give 200.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace care::test

namespace care::test {

std::vector<ListedPartition> SfdiskPartitions(const std::filesystem::path& image) {
    const ToolRun r = RunTool({"sfdisk", "-J", image.string()});
    std::vector<ListedPartition> out;
    // Each brace-free JSON object containing "node" is one partition entry.
    static const std::regex object(R"(\{[^{}]*"node"[^{}]*\})");
    static const std::regex start(R"("start":\s*(\d+))"), size(R"("size":\s*(\d+))"), type(R"("type":\s*"([0-9a-fA-F]+)\")");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), object); it != std::sregex_iterator(); ++it) {
        const std::string o = it->str();
        std::smatch m;
        ListedPartition p;
        if (std::regex_search(o, m, start)) p.start = std::stoull(m[1]);
        if (std::regex_search(o, m, size)) p.size = std::stoull(m[1]);
        // The type is hex, so "83" gives 131; a field not found keeps its default 0.
        if (std::regex_search(o, m, type)) p.type = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
        // Bootable only when this exact text, with one blank after the colon, is present.
        p.bootable = o.find("\"bootable\": true") != std::string::npos;
        out.push_back(p);
    }
    return out;
}

std::optional<DfSpace> DfBytes(const std::filesystem::path& mountPoint) {
    const ToolRun r = RunTool({"df", "-B1", "--output=size,avail", mountPoint.string()});
    std::istringstream in(r.out);
    std::string header;
    DfSpace s;
    // The first line is a header; nothing comes back when df fails or the two numbers do not
    // follow it.
    if (r.status != 0 || !std::getline(in, header) || !(in >> s.total >> s.available)) return std::nullopt;
    return s;
}

uint64_t NtfsClusterSize(const std::filesystem::path& device) {
    const ToolRun r = RunTool({"ntfsinfo", "-m", device.string()});
    std::smatch m;
    static const std::regex cluster(R"(Cluster Size:\s*(\d+))");
    // 0 when ntfsinfo fails or prints no cluster size.
    return std::regex_search(r.out, m, cluster) ? std::stoull(m[1]) : 0;
}

}  // namespace care::test

namespace care::test {

VolumeBench::~VolumeBench() {
    // Mounts are released first, while their loop devices are still attached, then the loops are
    // detached.
    mounts_.clear();
    loops_.clear();
}

bool VolumeBench::AddDrive(VirtualDriveSpec spec, uint64_t bytes, std::vector<PartitionSpec> parts) {
    // Named by count when no image is given: the third drive gets drive2.img.
    if (spec.image.empty()) spec.image = root_ / ("drive" + std::to_string(drives_.size()) + ".img");
    spec.capacity = bytes;
    // On failure nothing is recorded and the list is left as it was.
    if (!MakePartitionedImage(spec.image, bytes, parts)) return false;
    drives_.push_back(std::move(spec));
    parts_.push_back(std::move(parts));
    // The whole list is rewritten so each [Drive<n>] matches drives_.
    WriteVirtualDriveList(ListPath(), drives_);
    return true;
}

std::optional<VolumeBench::Mounted> VolumeBench::MountPartition(std::size_t drive, std::size_t part, Format format) {
    const PartitionSpec& p = parts_.at(drive).at(part);
    // Sectors become bytes: start 2048 and 4096 sectors give offset 1048576 and size 2097152, with
    // 2048 hidden sectors.
    return MountRange(drives_.at(drive).image, p.startSector * 512, p.sectors * 512, format, p.startSector);
}

std::optional<VolumeBench::Mounted> VolumeBench::MountRange(const std::filesystem::path& file, uint64_t offset,
                                                            uint64_t size, Format format, uint64_t hiddenSectors) {
    auto loop = std::make_unique<LoopDevice>(file, offset, size);
    // On any early return below, the unique_ptr drops the loop, whose destructor detaches it.
    if (!loop->ok()) return std::nullopt;
    Mounted m;
    m.device = loop->path();
    if (format == Format::Ntfs) {
        if (!FormatNtfs(m.device, hiddenSectors)) return std::nullopt;
        // Read while the device is still unmounted.
        m.clusterBytes = NtfsClusterSize(m.device);
    } else if (!FormatExt4(m.device)) {
        return std::nullopt;
    }
    loops_.push_back(std::move(loop));
    // The counter advances even when the mount fails, so a folder name is never reused.
    m.mountPoint = root_ / "mnt" / ("v" + std::to_string(mountCount_++));
    auto mount = std::make_unique<TestMount>(m.device, m.mountPoint,
                                             format == Format::Ntfs ? TestMount::Kind::Ntfs : TestMount::Kind::Ext4);
    // A failed mount removes its folder, while its loop device stays in loops_ until the bench
    // ends.
    if (!mount->ok()) return std::nullopt;
    mounts_.push_back(std::move(mount));
    return m;
}

void VolumeBench::Unmount(const std::filesystem::path& mountPoint) {
    // Erasing destroys the TestMount, which unmounts; an unknown path matches nothing.
    std::erase_if(mounts_, [&](const std::unique_ptr<TestMount>& m) { return m->path() == mountPoint; });
}

}  // namespace care::test


namespace care::test {

std::vector<bool> HoleClusters(const std::filesystem::path& image, uint64_t startSector, uint64_t sectors,
                               uint64_t clusterBytes) {
    ::sync();
    // Rounded down: 4096 sectors in 4096-byte clusters give 512, and a trailing partial cluster is
    // not reported.
    const uint64_t clusters = sectors * 512 / clusterBytes;
    std::vector<bool> hole(clusters, false);
    const int fd = ::open(image.c_str(), O_RDONLY);
    // An image that cannot be opened reads as no holes at all.
    if (fd < 0) return hole;
    const off_t begin = static_cast<off_t>(startSector * 512), end = static_cast<off_t>((startSector + sectors) * 512);
    off_t at = begin;
    while (at < end) {
        const off_t h = ::lseek(fd, at, SEEK_HOLE);
        // No further hole inside the range; the end of the file counts as a hole, hence the check
        // against end.
        if (h < 0 || h >= end) break;
        off_t data = ::lseek(fd, h, SEEK_DATA);
        // No data after the hole: it runs to the end of the range.
        if (data < 0 || data > end) data = end;
        // Start rounded up and end rounded down, so only whole clusters count: with 4096-byte
        // clusters a hole from 1000 to 10000 marks cluster 1 only.
        const uint64_t first = (static_cast<uint64_t>(h - begin) + clusterBytes - 1) / clusterBytes;
        const uint64_t stop = std::min<uint64_t>(static_cast<uint64_t>(data - begin) / clusterBytes, clusters);
        for (uint64_t c = first; c < stop; ++c) hole[c] = true;
        at = data;
    }
    ::close(fd);
    return hole;
}

std::vector<std::string> NewHolesInUse(const std::filesystem::path& device, const std::vector<bool>& before,
                                       const std::vector<bool>& after) {
    std::vector<std::string> inUse;
    for (uint64_t c = 0; c < after.size();) {
        // A cluster is fresh when a hole now and not before; clusters past the end of `before`
        // count as not holes before.
        const auto fresh = [&](uint64_t i) { return after[i] && !(i < before.size() && before[i]); };
        if (!fresh(c)) {
            ++c;
            continue;
        }
        uint64_t last = c;
        while (last + 1 < after.size() && fresh(last + 1)) ++last;
        const auto out =
            RunTool({"ntfscluster", "-c", std::to_string(c) + "-" + std::to_string(last), device.string()});
        // Any output lacking "no inode found", empty output included, is reported as in use.
        if (out.out.find("no inode found") == std::string::npos)
            inUse.push_back("trimmed clusters " + std::to_string(c) + "-" + std::to_string(last) + " in use:\n" +
                            out.out);
        c = last + 1;
    }
    return inUse;
}

}  // namespace care::test
