// StorageDevice over a kernel block device.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/storage/kernel/kernel_backend.h"
#include "platform/storage/kernel/ata_passthrough.h"
#include "platform/storage/kernel/partitions.h"
#include "platform/storage/kernel/sgio.h"
#include "platform/storage/kernel/sysfs.h"
#include "platform/storage/nvme_translation.h"
#include "platform/storage/trusted_translation.h"

namespace care::platform::kernel {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFixedMedia = 12;
constexpr uint32_t kRemovableMedia = 11;

// Maps an errno to IoError: EROFS counts as access denied, ENOMEDIUM as a device error, and any
// errno not listed as Failed.
IoError ErrnoToIoError(int e) {
    switch (e) {
        case ENOENT:
        case ENXIO:
        case ENODEV: return IoError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return IoError::AccessDenied;
        case EBUSY: return IoError::Busy;
        case EINVAL: return IoError::InvalidArgument;
        case ENOTTY:
        case EOPNOTSUPP: return IoError::NotSupported;
        case EIO:
        case ENOMEDIUM: return IoError::DeviceError;
        default: return IoError::Failed;
    }
}

// Owns the descriptor and closes it on destruction. The NVMe translator's callbacks capture this,
// so the object has to stay where it was built; copying is deleted and no move is declared, so it
// does.
class KernelBlockDevice final : public StorageDevice {
public:
    KernelBlockDevice(int fd, SysfsBlockInfo info, std::optional<uint32_t> number)
        : fd_(fd), info_(std::move(info)), number_(number), nvme_(NvmeAccess()) {}
    ~KernelBlockDevice() override { ::close(fd_); }
    KernelBlockDevice(const KernelBlockDevice&) = delete;
    KernelBlockDevice& operator=(const KernelBlockDevice&) = delete;

    PassThroughResult AtaPassThroughDirect(AtaPassThrough& req) override {
        // An NVMe namespace has no ATA behind it at all.
        if (IsNvme()) return PassThroughResult::Of(PassThroughKind::NotSupported);
        // Requests that IsTrustedAtaCommand picks go out as SCSI commands through
        // ScsiPassThroughDirect instead of as ATA pass-through.
        if (IsTrustedAtaCommand(req))
            return SendTrustedAsSecurityProtocol(req, [this](ScsiPassThrough& s) { return ScsiPassThroughDirect(s); });
        return SendAtaPassThrough(fd_, req);
    }

    PassThroughResult ScsiPassThroughDirect(ScsiPassThrough& req) override {
        // cdbLength must be 1 to 16, and only that many CDB bytes are sent.
        if (req.cdbLength == 0 || req.cdbLength > req.cdb.size()) return PassThroughResult::Of(PassThroughKind::Failed);
        // Linux has no SCSI translation for NVMe (SG_IO gives ENOTTY there).
        if (IsNvme()) return nvme_.Execute(req);
        const SgIoResult r = SendSgIo(fd_, std::span(req.cdb.data(), req.cdbLength), req.direction, req.data,
                                      req.timeoutSeconds);
        req.scsiStatus = r.status;
        // Status, sense and count are copied whatever the outcome, so after Refused the caller
        // reads the status and sense from the request.
        req.sense = r.sense;
        req.senseLength = r.senseLength;
        req.transferred = r.transferred;
        return r.result;
    }

    PassThroughResult NvmeAdminPassThrough(NvmeAdminCommand& c) override {
        if (!IsNvme()) return PassThroughResult::Of(PassThroughKind::NotSupported);
        nvme_admin_cmd cmd{};
        cmd.opcode = c.opcode;
        cmd.nsid = c.nsid;
        cmd.addr = reinterpret_cast<uintptr_t>(c.data.data());
        cmd.data_len = static_cast<uint32_t>(c.data.size());
        cmd.cdw10 = c.cdw10;
        cmd.cdw11 = c.cdw11;
        // The timeout is given in seconds and the kernel takes milliseconds.
        cmd.timeout_ms = c.timeoutSeconds * 1000;
        const int rc = ioctl(fd_, NVME_IOCTL_ADMIN_CMD, &cmd);
        if (rc < 0) return PassThroughResult::Of(PassThroughKindFromErrno(errno), errno);
        // A positive value is the completion's status field.
        c.status = static_cast<uint16_t>(rc & 0x7FF);
        c.result = cmd.result;
        return PassThroughResult::Of(PassThroughKind::Answered);
    }

    // This is the property read from sysfs when the device was opened; it is never read again.
    std::optional<DeviceProperty> QueryDeviceProperty() override { return info_.property; }

    std::optional<AdapterProperty> QueryAdapterProperty() override {
        // Zero means sysfs gave no maximum transfer size, which is reported as no adapter
        // property.
        if (info_.maxTransferBytes == 0) return std::nullopt;
        return AdapterProperty{info_.maxTransferBytes, info_.alignmentMask};
    }

    std::optional<DeviceNumber> GetDeviceNumber() override {
        if (!number_) return std::nullopt;
        // Device type 7, as in DeviceNumber. The partition number is 0 for a whole disk.
        return DeviceNumber{7, *number_, info_.partitionNumber};
    }

    std::optional<Geometry> GetGeometry() override {
        const auto length = GetLength();
        const auto sectorSize = SectorSize();
        if (!length || !sectorSize) return std::nullopt;
        Geometry g;
        g.bytesPerSector = *sectorSize;
        g.mediaType = info_.property.removableMedia ? kRemovableMedia : kFixedMedia;
        hd_geometry geo{};
        // The heads and sectors from HDIO_GETGEO replace the 255/63 defaults only when both are
        // nonzero.
        if (ioctl(fd_, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
            g.tracksPerCylinder = geo.heads;
            g.sectorsPerTrack = geo.sectors;
        }
        // Cylinders are the length divided by the bytes in one cylinder, rounded down. With 255
        // heads, 63 sectors and 512-byte sectors a cylinder is 8,225,280 bytes, so a
        // 16,450,560-byte disk has 2.
        g.cylinders = static_cast<int64_t>(*length / (uint64_t{g.tracksPerCylinder} * g.sectorsPerTrack *
                                                      g.bytesPerSector));
        return g;
    }

    std::optional<uint64_t> GetLength() override {
        uint64_t bytes = 0;
        if (ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
        return bytes;
    }

    std::optional<PartitionInfo> GetPartitionInfo() override {
        const auto length = GetLength();
        if (!length) return std::nullopt;
        PartitionInfo p;
        p.partitionLength = *length;
        p.recognized = false;
        // A whole disk reports offset 0, its full length and recognized false, with no partition
        // number.
        if (info_.partitionNumber == 0) return p;
        // The start is taken in 512-byte units whatever the sector size, while hiddenSectors
        // counts logical sectors. For example, a start of 2048 on a 4096-byte-sector disk is
        // 1,048,576 bytes, which is 256 sectors.
        p.startingOffset = info_.startSector * 512;
        p.partitionNumber = info_.partitionNumber;
        p.hiddenSectors = static_cast<uint32_t>(info_.startSector * 512 / SectorSize().value_or(512));
        p.recognized = true;
        // Type and boot flag come from the disk's table.
        if (auto disk = OpenBlockDevice(fs::path("/dev") / info_.disk, nullptr, nullptr)) {
            for (const PartitionInfo& e : disk->GetPartitionTable()) {
                if (e.partitionNumber == p.partitionNumber && e.startingOffset == p.startingOffset) {
                    p.partitionType = e.partitionType;
                    p.bootIndicator = e.bootIndicator;
                    p.gpt = e.gpt;
                }
            }
        }
        return p;
    }

    std::vector<PartitionInfo> GetPartitionTable() override {
        const auto length = GetLength();
        const auto sectorSize = SectorSize();
        // Empty for a partition, or when the length or the sector size cannot be read; the table
        // is read through Read at the logical sector size.
        if (!length || !sectorSize || info_.partitionNumber != 0) return {};
        return ReadPartitionTable([this](uint64_t offset, std::span<uint8_t> out) {
            return Read(offset, out) == IoError::None;
        }, *sectorSize, *length);
    }

    // BLKRRPART asks the kernel to read the partition table again; any failure gives false.
    bool UpdateProperties() override { return ioctl(fd_, BLKRRPART) == 0; }

    IoError Read(uint64_t offset, std::span<uint8_t> out) override {
        std::size_t done = 0;
        // Loops over short reads until the span is full, retrying on EINTR; a zero-length read
        // means the range runs past the end of the device.
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ErrnoToIoError(errno);
            if (n == 0) return IoError::InvalidArgument;  // past the end
            done += static_cast<std::size_t>(n);
        }
        return IoError::None;
    }

    IoError Write(uint64_t offset, std::span<const uint8_t> in) override {
        std::size_t done = 0;
        // Works like Read: a short write continues at the next byte, and a zero-length write is
        // reported as InvalidArgument.
        while (done < in.size()) {
            const ssize_t n = ::pwrite(fd_, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ErrnoToIoError(errno);
            if (n == 0) return IoError::InvalidArgument;
            done += static_cast<std::size_t>(n);
        }
        return IoError::None;
    }

    // Volumes are opened through the volume layer, never as a kernel disk.
    IoError LockVolume() override { return IoError::NotSupported; }
    IoError DismountVolume() override { return IoError::NotSupported; }
    IoError UnlockVolume() override { return IoError::NotSupported; }

private:
    bool IsNvme() const { return info_.property.busType == kBusNvme; }

    NvmeNamespaceAccess NvmeAccess() {
        NvmeNamespaceAccess a;
        if (!IsNvme()) return a;
        // NVME_IOCTL_ID gives the namespace ID of this node; namespace 1 is used when it fails.
        const int nsid = ioctl(fd_, NVME_IOCTL_ID);
        a.nsid = nsid > 0 ? static_cast<uint32_t>(nsid) : 1;
        // The translator reaches the device only through these callbacks, each of which captures
        // this.
        a.admin = [this](NvmeAdminCommand& c) { return NvmeAdminPassThrough(c); };
        a.read = [this](uint64_t offset, std::span<uint8_t> out) { return Read(offset, out); };
        a.write = [this](uint64_t offset, std::span<const uint8_t> in) { return Write(offset, in); };
        return a;
    }

    std::optional<uint32_t> SectorSize() {
        int size = 0;
        // BLKSSZGET gives the logical sector size. A failure or a size that is not positive gives
        // nullopt, and GetGeometry and GetPartitionTable then fail as well.
        if (ioctl(fd_, BLKSSZGET, &size) != 0 || size <= 0) return std::nullopt;
        return static_cast<uint32_t>(size);
    }

    int fd_;
    SysfsBlockInfo info_;
    std::optional<uint32_t> number_;
    NvmeScsiTranslator nvme_;
};

// The sysfs name of a block device node (sda1 for /dev/sda1), from its
// device number so that symlinks and renamed nodes resolve too.
std::optional<std::string> BlockName(int fd, const fs::path& sysRoot) {
    struct stat st{};
    // Anything that is not a block device, such as a regular file, gives nullopt.
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    std::error_code ec;
    const fs::path dev = sysRoot / "dev" / "block" /
                         (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    // /sys/dev/block/<major>:<minor> links to the device's sysfs directory, and the last part of
    // the resolved path is the name; for example, 8:1 resolving to .../sda/sda1 gives sda1.
    const fs::path node = fs::canonical(dev, ec);
    if (ec) return std::nullopt;
    return node.filename().string();
}

}  // namespace

std::unique_ptr<StorageDevice> OpenBlockDevice(const fs::path& devicePath, const DiskNumberLookup& numberOf,
                                               IoError* error, const fs::path& sysRoot) {
    auto fail = [error](IoError e) -> std::unique_ptr<StorageDevice> {
        if (error) *error = e;
        return nullptr;
    };
    // O_NONBLOCK lets an empty card reader open, as the original CreateFile does.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(ErrnoToIoError(errno));
    const auto name = BlockName(fd, sysRoot);
    std::optional<SysfsBlockInfo> info;
    if (name) info = ReadSysfsBlock(sysRoot, *name);
    // A block device with no readable sysfs entry gives NotFound, and anything else gives
    // InvalidArgument; the descriptor is closed on both paths.
    if (!info) {
        ::close(fd);
        return fail(name ? IoError::NotFound : IoError::InvalidArgument);
    }
    if (error) *error = IoError::None;
    // The number is looked up by the whole disk's name, so a partition shares its disk's number;
    // with no lookup function there is no number.
    std::optional<uint32_t> number = numberOf ? numberOf(info->disk) : std::nullopt;
    return std::make_unique<KernelBlockDevice>(fd, std::move(*info), number);
}

}  // namespace care::platform::kernel
