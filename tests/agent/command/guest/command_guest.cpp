// Runs inside the QEMU guest of the kernel-path test: sends our commands
// through the kernel backend to every disk the guest has and prints what
// came back as "CARE <key> <value>" lines on the console. With the argument
// "trim" it runs the TRIM job through the service instead (trim_guest.cpp),
// with "usb" the USB media requests (usb_guest.cpp), with "scan" the short
// diagnostic scan (scan_guest.cpp), with "erase" the erase job
// (erase_guest.cpp), with "overprov" over-provisioning (over_prov_guest.cpp),
// with "letters" the drive letters of a stick pulled and put back
// (letters_guest.cpp).
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "agent/command/ata_dsm.h"
#include "agent/command/ata_identify.h"
#include "agent/command/ata_smart.h"
#include "agent/command/ata_trusted.h"
#include "agent/command/drive_access.h"
#include "agent/command/scsi_commands.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"
#include "../forwarding_device.h"
#include "erase_guest.h"
#include "letters_guest.h"
#include "over_prov_guest.h"
#include "scan_guest.h"
#include "service_guest.h"
#include "trim_guest.h"
#include "usb_guest.h"

namespace {

using namespace care;

void Put(const std::string& key, const std::string& value) { std::printf("CARE %s %s\n", key.c_str(), value.c_str()); }
void Put(const std::string& key, long long value) { Put(key, std::to_string(value)); }

std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// IDENTIFY text fields hold two characters per word, high byte first.
std::string IdentifyText(const std::array<uint8_t, 512>& id, int firstWord, int words) {
    std::string s;
    for (int w = firstWord; w < firstWord + words; ++w) {
        s += static_cast<char>(id[2 * w + 1]);
        s += static_cast<char>(id[2 * w]);
    }
    return Trim(s);
}

int Word(const std::array<uint8_t, 512>& id, int w) { return id[2 * w] | id[2 * w + 1] << 8; }

void ScsiIdentity(CDriveAccess& access, const std::string& kind) {
    std::array<uint8_t, 44> inquiry{};
    const int inq = ScsiInquiry(access, inquiry);
    Put(kind + ".inquiry", inq);
    if (inq == 0) Put(kind + ".inquiry.vendor", Trim(std::string(inquiry.begin() + 8, inquiry.begin() + 16)));
    uint64_t last = 0;
    uint32_t blockLength = 0;
    const int cap = ScsiReadCapacity16(access, last, blockLength);
    Put(kind + ".capacity", cap);
    if (cap == 0) {
        Put(kind + ".capacity.last", static_cast<long long>(last));
        Put(kind + ".capacity.block", blockLength);
    }
}

void SataDisk(CDriveAccess& access) {
    std::array<uint8_t, 512> id{};
    _ATA_REQUEST r = IdentifyDeviceRequest(id);
    const int identify = access.driveHandle.AtaPassThrough(r);
    Put("sata.identify", identify);
    Put("sata.identify.status", r.currentTaskFileOut[kRegStatus]);
    Put("sata.identify.model", IdentifyText(id, 27, 20));
    Put("sata.identify.serial", IdentifyText(id, 10, 10));
    Put("sata.identify.word217", Word(id, 217));
    Put("sata.identify.trim", Word(id, 169) & 1);

    std::array<uint8_t, 512> smart{};
    Put("sata.smart.read", AtaSmartRead(access, smart, kSmartReadData, 0));
    unsigned sum = 0;
    for (uint8_t b : smart) sum += b;
    Put("sata.smart.checksum", sum % 256 == 0 ? 1 : 0);
    int status = -1;
    Put("sata.smart.status.result", AtaSmartReturnStatus(access, status));
    Put("sata.smart.status", status);

    // The drive refuses a SMART log it does not keep: ERR with ABRT.
    std::array<uint8_t, 512> log{};
    _ATA_REQUEST refused = SmartReadRequest(log, kSmartReadLog, 0x80, 10);
    Put("sata.refused", access.driveHandle.AtaPassThrough(refused));
    Put("sata.refused.error", refused.currentTaskFileOut[kRegError]);

    // One range: 2048 sectors from LBA 2048 (bytes 1 MiB to 2 MiB).
    std::array<uint8_t, 512> ranges{};
    const uint64_t entry = 2048ull | 2048ull << 48;
    for (int i = 0; i < 8; ++i) ranges[i] = static_cast<uint8_t>(entry >> (8 * i));
    Put("sata.trim", AtaDataSetManagementTrim(access, ranges));

    ScsiIdentity(access, "sata");

    // TRUSTED RECEIVE goes as SECURITY PROTOCOL IN, which libata translates
    // only for a device with trusted computing; this disk has none.
    std::array<uint8_t, 512> trusted{};
    Put("sata.trusted", AtaTrustedReceive(access, trusted, 1, 0x00));
    Put("sata.trusted.kind", static_cast<long long>(access.driveHandle.LastKind()));
}

void NvmeDisk(CDriveAccess& access) {
    std::array<uint8_t, 4096> id{};
    const bool ok = access.driveHandle.Device()->NvmeIdentifyController(id);
    Put("nvme.identify", ok ? 1 : 0);
    Put("nvme.identify.serial", Trim(std::string(id.begin() + 4, id.begin() + 24)));
    Put("nvme.identify.model", Trim(std::string(id.begin() + 24, id.begin() + 64)));
    std::array<uint8_t, 512> ata{};
    Put("nvme.ata", AtaIdentifyDevice(access, ata));
    // SCSI as the platform translates it for a namespace (SG_IO has none).
    ScsiIdentity(access, "nvme");
    std::array<uint8_t, 44> inquiry{};
    if (ScsiInquiry(access, inquiry) == 0) {
        Put("nvme.inquiry.product", Trim(std::string(inquiry.begin() + 16, inquiry.begin() + 32)));
        Put("nvme.inquiry.revision", Trim(std::string(inquiry.begin() + 32, inquiry.begin() + 36)));
        Put("nvme.inquiry.serial", Trim(std::string(inquiry.begin() + 36, inquiry.begin() + 44)));
    }
    // A command without a translation is refused, not left hanging.
    std::array<uint8_t, 512> buffer{};
    _SCSI_REQUEST r{};
    const uint8_t cdb[6] = {0x1A, 0x00, 0x3F, 0x00, 0xFF, 0x00};   // MODE SENSE(6)
    std::copy(std::begin(cdb), std::end(cdb), r.cdb);
    r.cdbLength = 6;
    r.direction = kDataIn;
    r.dataBuffer = buffer.data();
    r.dataLength = 255;
    r.timeout = 10;
    Put("nvme.untranslated", access.driveHandle.ScsiPassThrough(r));
    Put("nvme.untranslated.kind", static_cast<long long>(access.driveHandle.LastKind()));
}

void UsbDisk(CDriveAccess& access, const std::string& kind) {
    std::array<uint8_t, 512> id{};
    Put(kind + ".identify", AtaIdentifyDevice(access, id));
    ScsiIdentity(access, kind);

    // An ATA PASS-THROUGH(12) sent as plain SCSI: a disk without a
    // translation layer refuses it with CHECK CONDITION.
    _SCSI_REQUEST r{};
    const uint8_t cdb[12] = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0xEC, 0x00, 0x00};
    std::copy(std::begin(cdb), std::end(cdb), r.cdb);
    r.cdbLength = 12;
    r.direction = kDataIn;
    r.dataBuffer = id.data();
    r.dataLength = 512;
    r.timeout = 10;
    Put(kind + ".refused", access.driveHandle.ScsiPassThrough(r));
    Put(kind + ".refused.sensekey", r.sense[0] >= 0x72 ? r.sense[1] & 0x0F : r.sense[2] & 0x0F);
}

// The AHCI disk presented as if it sat behind a USB bridge, so that our SAT
// sender talks to libata's own SCSI/ATA translation layer.
class BridgeView final : public care::test::ForwardingDevice {
public:
    explicit BridgeView(std::unique_ptr<platform::StorageDevice> d) : ForwardingDevice(std::move(d)) {}
    platform::PassThroughResult AtaPassThroughDirect(platform::AtaPassThrough&) override {
        return platform::PassThroughResult::Of(platform::PassThroughKind::NotSupported);
    }
    std::optional<platform::DeviceProperty> QueryDeviceProperty() override {
        auto p = Inner().QueryDeviceProperty();
        if (p) p->busType = platform::kBusUsb;
        return p;
    }
};

void SataThroughTranslator(const std::string& path) {
    DriveEnvironment env = DefaultDriveEnvironment();
    env.openDevice = [](std::string_view p) -> std::unique_ptr<platform::StorageDevice> {
        auto d = platform::OpenStorage(p);
        if (!d) return nullptr;
        return std::make_unique<BridgeView>(std::move(d));
    };
    CDriveAccess access(env);
    Put("satl.open", access.driveHandle.OpenPath(path));
    Put("satl.bridge", access.driveHandle.BehindUsbBridge() ? 1 : 0);

    std::array<uint8_t, 512> id{};
    Put("satl.identify", AtaIdentifyDevice(access, id));
    Put("satl.identify.model", IdentifyText(id, 27, 20));

    std::array<uint8_t, 512> smart{};
    Put("satl.smart.read", AtaSmartRead(access, smart, kSmartReadData, 0));
    unsigned sum = 0;
    for (uint8_t b : smart) sum += b;
    Put("satl.smart.checksum", sum % 256 == 0 ? 1 : 0);
    int status = -1;
    Put("satl.smart.status.result", AtaSmartReturnStatus(access, status));
    Put("satl.smart.status", status);

    std::array<uint8_t, 512> log{};
    Put("satl.refused", AtaSmartRead(access, log, kSmartReadLog, 0x80));

    // 2048 sectors from LBA 6144 (bytes 3 MiB to 4 MiB), as a 16-byte DMA command.
    std::array<uint8_t, 512> ranges{};
    const uint64_t entry = 6144ull | 2048ull << 48;
    for (int i = 0; i < 8; ++i) ranges[i] = static_cast<uint8_t>(entry >> (8 * i));
    Put("satl.trim", AtaDataSetManagementTrim(access, ranges));
}

}  // namespace

int main(int argc, char** argv) {
    mkdir("/tmp/care", 0700);
    setenv("CARE_ROOT", "/tmp/care", 1);
    std::ofstream("/tmp/care/vdrives.ini") << "[VirtualDrives]\nRealDrives=1\n";
    if (argc > 1 && std::string(argv[1]) == "trim") {
        guest::TrimChecks();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "usb") {
        guest::UsbMediaChecks();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "scan") {
        guest::ScanChecks();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "erase") {
        guest::EraseChecks();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "letters") {
        guest::LettersChecks();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "overprov") {
        guest::OverProvChecks();
        return 0;
    }

    const auto drives = platform::EnumeratePhysicalDrives();
    Put("drives", static_cast<long long>(drives.size()));
    std::vector<std::string> kinds;
    for (const auto& d : drives) {
        CDriveAccess access;
        const int open = access.driveHandle.Open(true, static_cast<int>(d.number));
        const uint32_t bus = GetStorageBusType(access.driveHandle);
        const bool bridge = access.driveHandle.BehindUsbBridge();
        const std::string kind = bus == platform::kBusSata ? "sata"
                                 : bus == platform::kBusNvme ? "nvme"
                                 : bus == platform::kBusUsb  ? (bridge ? "usb" : "stick")
                                                             : "other" + std::to_string(d.number);
        kinds.push_back(kind);
        Put(kind + ".path", d.devicePath);
        Put(kind + ".number", d.number);
        Put(kind + ".open", open);
        Put(kind + ".bus", bus);
        Put(kind + ".bridge", bridge ? 1 : 0);
        uint32_t max = 0;
        if (access.driveHandle.GetMaxTransferLength(max) == 0) Put(kind + ".maxtransfer", max);
        if (open != 0) continue;
        if (kind == "sata") {
            SataDisk(access);
            SataThroughTranslator(d.devicePath);
        }
        if (kind == "nvme") NvmeDisk(access);
        if (kind == "usb" || kind == "stick") UsbDisk(access, kind);
    }
    guest::ServiceChecks(drives, kinds);
    Put("done", 1);
    std::fflush(stdout);
    return 0;
}
