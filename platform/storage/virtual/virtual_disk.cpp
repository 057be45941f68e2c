/*
 * Provides a virtual drive backed by a disk image, with ATA, SCSI and NVMe admin pass-through,
 * device property queries and sector reads and writes. Open creates the image, then an ATA device
 * when the config has one, a SCSI device that is handed that ATA device, and for NVMe a translator
 * whose callbacks call back into the disk. Public entry points take mutex_ and check Gone() before
 * handing off to the *Unlocked helpers, which expect the lock to be held already. Media I/O goes
 * through the ATA device when there is one, otherwise straight to the image.
 */
#include "platform/storage/virtual/virtual_disk.h"

#include <algorithm>
#include <cctype>

#include "platform/storage/virtual/nvme_identify.h"
#include "platform/storage/virtual/partition_table.h"
#include "platform/storage/trusted_translation.h"

namespace care::platform::vdrive {
namespace {

// N of a "Drive<N>" section.
uint32_t SectionNumber(const std::string& section) {
    // Joins every digit anywhere in the name, so "Drive12" gives 12 and "Dr1ve2" gives 12; a name
    // without digits gives 0.
    uint32_t n = 0;
    for (char c : section)
        if (std::isdigit(static_cast<unsigned char>(c))) n = n * 10 + static_cast<uint32_t>(c - '0');
    return n;
}

}  // namespace

// The device number starts from the section name and can later be replaced with SetDeviceNumber.
VirtualDisk::VirtualDisk(DriveConfig config, DriveClock clock)
    : config_(std::move(config)), clock_(std::move(clock)), log_(config_.commandLog),
      number_(SectionNumber(config_.section)) {}

VirtualDisk::~VirtualDisk() = default;

std::unique_ptr<VirtualDisk> VirtualDisk::Open(DriveConfig config, DriveClock clock, IoError* error) {
    // A null clock is replaced with the system clock before any device captures it.
    std::unique_ptr<VirtualDisk> disk(new VirtualDisk(std::move(config), clock ? std::move(clock) : SystemDriveClock()));
    disk->image_ = DiskImage::Open(disk->config_.image, disk->config_.CapacityBytes(), error);
    // When the image cannot be opened, no devices are built and error keeps whatever
    // DiskImage::Open set.
    if (!disk->image_) return nullptr;
    if (disk->config_.HasAta())
        disk->ata_ = std::make_unique<AtaDevice>(disk->config_, *disk->image_, disk->clock_, disk->log_);
    // The SCSI device is built for every flavour; without ATA support it receives a null ATA
    // pointer.
    disk->scsi_ = std::make_unique<ScsiDevice>(disk->config_, *disk->image_, disk->ata_.get(), disk->clock_, disk->log_);
    if (disk->config_.flavour == Flavour::Nvme) {
        // Called with the disk's mutex held.
        VirtualDisk* d = disk.get();
        NvmeNamespaceAccess access;
        access.admin = [d](NvmeAdminCommand& c) { return d->NvmeAdminUnlocked(c); };
        access.read = [d](uint64_t offset, std::span<uint8_t> out) {
            // Every image failure is reported as DeviceError.
            return d->image_->Read(offset, out) ? IoError::None : IoError::DeviceError;
        };
        access.write = [d](uint64_t offset, std::span<const uint8_t> in) {
            return d->image_->Write(offset, in) ? IoError::None : IoError::DeviceError;
        };
        disk->nvme_ = std::make_unique<NvmeScsiTranslator>(std::move(access));
    }
    if (error) *error = IoError::None;
    return disk;
}

PassThroughResult VirtualDisk::AtaPassThroughDirect(AtaPassThrough& req) {
    using K = PassThroughKind;
    std::lock_guard lock(mutex_);
    if (Gone()) return PassThroughResult::Of(K::DeviceGone);
    // Only SATA drives on their own port take ATA commands directly; a USB
    // bridge or NVMe controller refuses the request as a whole.
    if (!config_.DirectAta()) return PassThroughResult::Of(K::NotSupported);
    // An oversized buffer fails before any register is decoded.
    if (req.data.size() > config_.maxTransfer) return PassThroughResult::Of(K::Failed);
    if (IsTrustedAtaCommand(req))
        return SendTrustedAsSecurityProtocol(req, [this](ScsiPassThrough& s) { return ScsiUnlocked(s); });
    AtaInput in;
    const bool ext = req.flags & kAta48Bit;
    in.feature = req.current[0];
    in.count = req.current[1];
    // Current registers hold the low 24 LBA bits, and for 48-bit commands the previous registers
    // supply bits 24-47. Current bytes 01 02 03 give LBA 0x030201.
    in.lba = uint64_t(req.current[2]) | uint64_t(req.current[3]) << 8 | uint64_t(req.current[4]) << 16;
    if (ext) {
        in.feature |= uint16_t(req.previous[0]) << 8;
        in.count |= uint16_t(req.previous[1]) << 8;
        in.lba |= uint64_t(req.previous[2]) << 24 | uint64_t(req.previous[3]) << 32 | uint64_t(req.previous[4]) << 40;
    }
    in.device = req.current[5];
    in.command = req.current[6];

    // The flags must announce the data phase the command has, and the
    // buffer must hold it.
    AtaTransfer need = ata_->Transfer(in);
    if (need.direction == DataDirection::In && !(req.flags & kAtaDataIn)) return PassThroughResult::Of(K::Failed);
    if (need.direction == DataDirection::Out && !(req.flags & kAtaDataOut)) return PassThroughResult::Of(K::Failed);
    // A larger buffer is accepted; only the first need.bytes are handed to the device.
    if (need.bytes > req.data.size()) return PassThroughResult::Of(K::Failed);

    auto out = ata_->Execute(in, req.data.first(need.bytes), "direct");
    if (!out) return PassThroughResult::Of(K::Failed);
    // The outputs are written back in the same register layout as the inputs; the eighth byte is
    // zeroed.
    req.current = {out->error, static_cast<uint8_t>(out->count), static_cast<uint8_t>(out->lba),
                   static_cast<uint8_t>(out->lba >> 8), static_cast<uint8_t>(out->lba >> 16), out->device, out->status, 0};
    if (ext) {
        req.previous = {0, static_cast<uint8_t>(out->count >> 8), static_cast<uint8_t>(out->lba >> 24),
                        static_cast<uint8_t>(out->lba >> 32), static_cast<uint8_t>(out->lba >> 40), out->device,
                        out->status, 0};
    }
    return PassThroughResult::Of(K::Answered);
}

PassThroughResult VirtualDisk::ScsiPassThroughDirect(ScsiPassThrough& req) {
    std::lock_guard lock(mutex_);
    if (Gone()) return PassThroughResult::Of(PassThroughKind::DeviceGone);
    return ScsiUnlocked(req);
}

PassThroughResult VirtualDisk::ScsiUnlocked(ScsiPassThrough& req) {
    if (req.data.size() > config_.maxTransfer) return PassThroughResult::Of(PassThroughKind::Failed);
    // On NVMe drives every SCSI request goes to the translator, and scsi_ is never used.
    if (nvme_) return nvme_->Execute(req);
    if (!scsi_->Execute(req)) return PassThroughResult::Of(PassThroughKind::Failed);
    // The command ran but ended with a non-zero SCSI status, so the host gets Refused rather than
    // Failed.
    return PassThroughResult::Of(req.scsiStatus == 0 ? PassThroughKind::Answered : PassThroughKind::Refused);
}

PassThroughResult VirtualDisk::NvmeAdminPassThrough(NvmeAdminCommand& cmd) {
    std::lock_guard lock(mutex_);
    if (Gone()) return PassThroughResult::Of(PassThroughKind::DeviceGone);
    return NvmeAdminUnlocked(cmd);
}

PassThroughResult VirtualDisk::NvmeAdminUnlocked(NvmeAdminCommand& cmd) {
    if (config_.flavour != Flavour::Nvme) return PassThroughResult::Of(PassThroughKind::NotSupported);
    constexpr uint16_t kInvalidOpcode = 0x01, kInvalidField = 0x02;
    cmd.status = 0;
    cmd.result = 0;
    if (cmd.opcode != 0x06) {   // Identify only; no security send/receive (OACS bit 0 clear)
        cmd.status = kInvalidOpcode;
        return PassThroughResult::Of(PassThroughKind::Answered);
    }
    // Identify data is a full 4096-byte page; a smaller buffer fails without setting an NVMe
    // status.
    if (cmd.data.size() < 4096) return PassThroughResult::Of(PassThroughKind::Failed);
    const auto page = cmd.data.first<4096>();
    // CNS 01h builds the controller page, and CNS 00h builds the namespace page for namespace 1
    // only. Anything else reports invalid field but is still Answered.
    const uint32_t cns = cmd.cdw10 & 0xFF;
    if (cns == 0x01) BuildNvmeIdentifyController(config_, page);
    else if (cns == 0x00 && cmd.nsid == 1) BuildNvmeIdentifyNamespace(config_, page);
    else cmd.status = kInvalidField;
    return PassThroughResult::Of(PassThroughKind::Answered);
}

std::optional<DeviceProperty> VirtualDisk::QueryDeviceProperty() {
    DeviceProperty p;
    p.busType = config_.BusType();
    p.removableMedia = config_.Removable();
    p.vendorId = config_.vendor;
    p.productId = config_.product;
    p.productRevision = config_.revision;
    p.serialNumber = config_.serial;
    if (config_.BusType() == kBusUsb) {
        p.usbVendorId = config_.usbVid;
        p.usbProductId = config_.usbPid;
    }
    return p;
}

std::optional<AdapterProperty> VirtualDisk::QueryAdapterProperty() {
    AdapterProperty p;
    p.maximumTransferLength = config_.maxTransfer;
    p.alignmentMask = 0;
    return p;
}

std::optional<DeviceNumber> VirtualDisk::GetDeviceNumber() {
    DeviceNumber n;
    n.deviceNumber = number_;
    return n;
}

std::optional<Geometry> VirtualDisk::GetGeometry() {
    Geometry g;
    g.mediaType = config_.Removable() ? 11 : 12;
    g.bytesPerSector = config_.sectorSize;
    // Whole cylinders only; any leftover sectors are dropped by the integer division.
    g.cylinders = static_cast<int64_t>(config_.sectors / (uint64_t(g.tracksPerCylinder) * g.sectorsPerTrack));
    return g;
}

std::optional<uint64_t> VirtualDisk::GetLength() { return config_.CapacityBytes(); }

std::optional<PartitionInfo> VirtualDisk::GetPartitionInfo() {
    // A whole disk reports itself as one unnumbered, unrecognised entry.
    PartitionInfo p;
    p.startingOffset = 0;
    p.partitionLength = config_.CapacityBytes();
    p.recognized = false;
    // GetPartitionTable reads through Read, which takes mutex_, so this must not be called with
    // the lock held.
    auto table = GetPartitionTable();
    // The GPT flag comes from the first entry; an empty table reports false.
    p.gpt = !table.empty() && table.front().gpt;
    return p;
}

std::vector<PartitionInfo> VirtualDisk::GetPartitionTable() {
    const uint32_t size = config_.sectorSize;
    return ReadPartitionTable([&](uint64_t lba, std::span<uint8_t> sector) {
        return Read(lba * size, sector) == IoError::None;
    }, size, config_.sectors);
}

bool VirtualDisk::UpdateProperties() { return true; }

IoError VirtualDisk::CheckRange(uint64_t offset, std::size_t length) const {
    // Whole sectors only, as on a raw disk.
    if (offset % config_.sectorSize || length % config_.sectorSize) return IoError::InvalidArgument;
    // The check is written as a subtraction so that offset plus length cannot overflow.
    if (offset > config_.CapacityBytes() || length > config_.CapacityBytes() - offset) return IoError::InvalidArgument;
    return IoError::None;
}

IoError VirtualDisk::Read(uint64_t offset, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    // Plain I/O reports a gone device as NotFound, where the pass-through paths use DeviceGone.
    if (Gone()) return IoError::NotFound;
    if (IoError e = CheckRange(offset, out.size()); e != IoError::None) return e;
    // Reads go through the ATA device when there is one instead of reading the image directly.
    if (ata_) return ata_->ReadMedia(offset, out);
    return image_->Read(offset, out) ? IoError::None : IoError::DeviceError;
}

IoError VirtualDisk::Write(uint64_t offset, std::span<const uint8_t> in) {
    std::lock_guard lock(mutex_);
    if (Gone()) return IoError::NotFound;
    if (IoError e = CheckRange(offset, in.size()); e != IoError::None) return e;
    // Writes take the same route, so ATA-flavoured drives never write the image directly here.
    if (ata_) return ata_->WriteMedia(offset, in);
    return image_->Write(offset, in) ? IoError::None : IoError::DeviceError;
}

// Volume lock, dismount and unlock are refused on a virtual disk.
IoError VirtualDisk::LockVolume() { return IoError::NotSupported; }
IoError VirtualDisk::DismountVolume() { return IoError::NotSupported; }
IoError VirtualDisk::UnlockVolume() { return IoError::NotSupported; }

void VirtualDisk::SetPresence(std::function<bool()> present) {
    std::lock_guard lock(mutex_);
    present_ = std::move(present);
}

void VirtualDisk::SetDeviceNumber(uint32_t number) {
    std::lock_guard lock(mutex_);
    number_ = number;
}

}  // namespace care::platform::vdrive
