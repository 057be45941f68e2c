// One open storage device as the drive layer sees it, in place of the
// DeviceIoControl requests on a disk or volume handle: ATA and SCSI
// pass-through, device and adapter properties, geometry, length, partition
// information, raw reads and writes, volume lock/dismount/unlock.
//
// This is the bottom of storage/: the kernel backend (kernel/) and the
// image-backed virtual drives (virtual/) implement it, and storage.h on top
// numbers the drives and picks their backend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace care::platform {

// Storage bus types as the storage property query reports them.
enum BusType : uint32_t {
    kBusUnknown = 0, kBusScsi = 1, kBusAtapi = 2, kBusAta = 3, kBusUsb = 7, kBusSata = 11, kBusNvme = 17,
    kBusQueryFailed = 127,
};

// ATA pass-through flags (same bit values as the original interface).
enum AtaFlags : uint16_t {
    kAtaDrdyRequired = 0x01, kAtaDataIn = 0x02, kAtaDataOut = 0x04, kAta48Bit = 0x08, kAtaUseDma = 0x10,
    kAtaNoMultiple = 0x20,
};

// Task file order: Features/Error, Sector Count, LBA Low, LBA Mid, LBA High,
// Device, Command/Status, reserved.
using TaskFile = std::array<uint8_t, 8>;

struct AtaPassThrough {
    uint16_t flags = 0;
    uint32_t timeoutSeconds = 10;
    TaskFile previous{};        // in: 48-bit high-order bytes; out: returned
    TaskFile current{};         // in: registers; out: returned registers
    std::span<uint8_t> data;    // transfer buffer (direction from flags)
};

enum class ScsiDirection : uint8_t { Out = 0, In = 1, Unspecified = 2 };

struct ScsiPassThrough {
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 0;
    ScsiDirection direction = ScsiDirection::Unspecified;
    uint32_t timeoutSeconds = 10;
    std::span<uint8_t> data;
    // out
    uint8_t scsiStatus = 0;
    std::array<uint8_t, 32> sense{};
    uint8_t senseLength = 0;
    uint32_t transferred = 0;   // bytes actually moved
};

struct DeviceProperty {
    uint32_t busType = kBusUnknown;
    bool removableMedia = false;
    std::string vendorId, productId, productRevision, serialNumber;
    uint16_t usbVendorId = 0, usbProductId = 0;   // devices behind USB, 0 otherwise
};

struct AdapterProperty {
    uint32_t maximumTransferLength = 0;   // bytes
    uint32_t alignmentMask = 0;
};

struct DeviceNumber {
    uint32_t deviceType = 7;   // FILE_DEVICE_DISK
    uint32_t deviceNumber = 0;
    uint32_t partitionNumber = 0;
};

struct Geometry {
    int64_t cylinders = 0;
    uint32_t mediaType = 12;   // FixedMedia; 11 RemovableMedia
    uint32_t tracksPerCylinder = 255;
    uint32_t sectorsPerTrack = 63;
    uint32_t bytesPerSector = 512;
};

struct PartitionInfo {
    uint64_t startingOffset = 0;
    uint64_t partitionLength = 0;
    uint32_t hiddenSectors = 0;
    uint32_t partitionNumber = 0;
    uint8_t partitionType = 0;   // MBR type byte (07 NTFS, 0B/0C FAT32, 06 FAT16...)
    bool bootIndicator = false;
    bool recognized = true;
    bool gpt = false;
};

// Why an operation failed, kept apart so callers can map it.
enum class IoError { None, NotFound, AccessDenied, Busy, NotSupported, DeviceError, InvalidArgument, Failed };

// What became of a pass-through request, kept apart so that the senders map
// each kind to their result codes in one place.
enum class PassThroughKind : uint8_t {
    Answered,       // the device completed the command (ATA: registers returned, ERR or not)
    Refused,        // the device ended it with a SCSI status other than GOOD; sense in the request
    NotSupported,   // this device or kernel cannot carry the command (no translation, filtered)
    DeviceGone,     // the device went away before or during the command
    TimedOut,       // no answer in time
    AccessDenied,   // the caller may not send it
    Failed,         // malformed request or another transport failure
};

struct PassThroughResult {
    PassThroughKind kind = PassThroughKind::Failed;
    int osError = 0;   // errno of the failed system call, 0 otherwise

    static PassThroughResult Of(PassThroughKind k, int e = 0) { return PassThroughResult{k, e}; }
    // The command reached the device and came back (GOOD or with sense).
    bool Carried() const { return kind == PassThroughKind::Answered || kind == PassThroughKind::Refused; }
    explicit operator bool() const { return Carried(); }
};

// Kind of a failed system call.
PassThroughKind PassThroughKindFromErrno(int error);

// One NVMe admin command (a namespace or controller handle carries it).
struct NvmeAdminCommand {
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    uint32_t cdw10 = 0, cdw11 = 0;
    std::span<uint8_t> data;
    bool toDevice = false;
    uint32_t timeoutSeconds = 10;
    // out: status field of the completion (0 success), and DW0
    uint16_t status = 0;
    uint32_t result = 0;
};

// One open device (a whole disk or a volume). Not copyable; closing is
// destruction.
class StorageDevice {
public:
    virtual ~StorageDevice() = default;

    // ATA: Answered with the returned registers (ERR included); anything
    // else leaves the registers zero. SCSI: Answered for GOOD, Refused with
    // the status and sense for any other status.
    virtual PassThroughResult AtaPassThroughDirect(AtaPassThrough& req) = 0;
    virtual PassThroughResult ScsiPassThroughDirect(ScsiPassThrough& req) = 0;

    virtual std::optional<DeviceProperty> QueryDeviceProperty() = 0;
    virtual std::optional<AdapterProperty> QueryAdapterProperty() = 0;
    virtual std::optional<DeviceNumber> GetDeviceNumber() = 0;
    virtual std::optional<Geometry> GetGeometry() = 0;
    virtual std::optional<uint64_t> GetLength() = 0;
    // The partition (for a volume) or the whole disk (for a disk).
    virtual std::optional<PartitionInfo> GetPartitionInfo() = 0;
    // Partition table of a whole disk (MBR/GPT entries in table order).
    virtual std::vector<PartitionInfo> GetPartitionTable() = 0;
    virtual bool UpdateProperties() = 0;

    virtual IoError Read(uint64_t offset, std::span<uint8_t> out) = 0;
    virtual IoError Write(uint64_t offset, std::span<const uint8_t> in) = 0;

    // Volumes only: refuse when in use elsewhere, unmount, hold exclusively;
    // Unlock releases what Lock/Dismount took.
    virtual IoError LockVolume() = 0;
    virtual IoError DismountVolume() = 0;
    virtual IoError UnlockVolume() = 0;
    // Volumes only: writes what the mounted file system still holds in
    // memory down to the device, so a reader of the device underneath sees
    // the allocation as the file system does.
    virtual IoError FlushVolumeBuffers() { return IoError::NotSupported; }

    // An NVMe admin command; NotSupported for devices that are not NVMe.
    virtual PassThroughResult NvmeAdminPassThrough(NvmeAdminCommand& cmd) {
        (void)cmd;
        return PassThroughResult::Of(PassThroughKind::NotSupported);
    }

    // NVMe Identify Controller (CNS 01h), 4096 bytes. False for devices that
    // are not NVMe or when the admin command fails.
    bool NvmeIdentifyController(std::span<uint8_t, 4096> out);
};

// ATA registers that a SCSI/ATA translation layer returns in sense data after
// an ATA PASS-THROUGH command (CK_COND set, or the command failed).
struct AtaSenseRegisters {
    TaskFile current{};    // Error, Sector Count, LBA Low, LBA Mid, LBA High, Device, Status
    TaskFile previous{};   // high-order bytes; zero unless `extend`
    bool extend = false;   // the registers are those of a 48-bit command
};

// The registers when the sense data carries them for sure: descriptor format
// (72h/73h) with the ATA Status Return descriptor (09h), or fixed format
// (70h/71h) with RECOVERED ERROR and ATA PASS-THROUGH INFORMATION AVAILABLE
// (00h/1Dh). std::nullopt otherwise.
std::optional<AtaSenseRegisters> AtaRegistersFromSense(std::span<const uint8_t> sense);

// Fixed-format sense read as a translation layer fills it for an ATA
// PASS-THROUGH command whatever the sense key (Error, Status, Device, Count in
// the INFORMATION field; EXTEND and LBA in the COMMAND-SPECIFIC INFORMATION
// field). Only the caller knows whether the sense belongs to such a command.
std::optional<AtaSenseRegisters> AtaRegistersFromFixedSense(std::span<const uint8_t> sense);

}  // namespace care::platform
