// Description of one virtual drive as the drive list file gives it.
//
// The list is an INI file. [VirtualDrives] holds list-wide settings, each
// [Drive<N>] section (N = 0..63) one drive. Keys (case-insensitive; numbers
// decimal unless marked hex, where "0x" and a trailing "h" are optional):
//
// [VirtualDrives]
//   RealDrives        1 lists real disks beside the virtual ones, 0 hides them
//                     (default: 0 when CARE_ROOT is set, else 1)
//
// [Drive<N>]
//   Flavour           SataSsd | SataHdd | UsbBridgeSsd | UsbStick | Nvme (SataSsd)
//                       SataSsd/SataHdd: direct ATA pass-through and SAT, bus SATA
//                       UsbBridgeSsd: SAT only, bus USB, fixed
//                       UsbStick: SCSI only (no ATA at all), bus USB, removable
//                       Nvme: bus NVMe, no ATA, identify data only
//   Model, Serial, Firmware   device strings (printable ASCII; cut to 40/20/8)
//   Vendor, Product, Revision SCSI INQUIRY / device property strings of the
//                     USB and NVMe flavours (defaults derived from Model/Firmware)
//   CapacityBytes     size in bytes; or Sectors (in logical sectors); when
//                     neither is given the size of an existing image, else 1 GiB
//   SectorSize        logical sector size, 512 or 4096 (512)
//   PhysicalSectorSize   physical sector size, a power-of-two multiple (SectorSize)
//   Image             image file, relative to the list file's folder or absolute
//                     (<section>.img); created sparse on first open
//   Rpm               rotation rate of SataHdd (7200)
//   Feature switches, 0/1:
//     Trim (1 for SSDs, 0 for SataHdd), Smart (1), SctStatus (1), Security (1),
//     SecurityFrozen (0: the host freezes security at every power-on),
//     EnhancedErase (1), Sanitize (1 for SSDs), BlockErase (1), CryptoScramble (1),
//     Dipm (1: DIPM supported), DipmEnabled (0: DIPM state after power-on),
//     Ieee1667 (0), TcgOpal (0)
//   Ieee1667Silos     silos the IEEE 1667 probe lists, in order, when Ieee1667=1:
//                     probe (type 0100h), authentication (0101h), password
//                     (0102h), tcg (0104h) or a hex silo type identifier;
//                     "none" lists no silo; at most 27 (what two blocks carry)
//                     e.g. Ieee1667Silos=probe,tcg,authentication   (probe)
//   MasterPassword    initial master password text (empty: 32 zero bytes)
//   MasterPasswordId  hex, IDENTIFY word 92 (FFFE)
//   EraseMinutes, EnhancedEraseMinutes   reported erase times (2, 2)
//   MaxDsmBlocks      512-byte blocks of range entries per TRIM command (8)
//   Attr<ID hex>      SMART attribute: current,worst,threshold,raw[,flags hex]
//                     e.g. Attr05=100,100,10,0  AttrC2=65,50,0,35  AttrAD=98,98,0,120
//                     Without any Attr key a plain SSD/HDD attribute set is used.
//                     Live raw values: 09 power-on hours and 0C power cycles
//                     count up from the given raw value, C2 carries Temperature,
//                     MinTemp, MaxTemp, F1 adds the sectors written.
//   Temperature, MinTemp, MaxTemp   current and lifetime extremes, degrees C (35, 20, 55)
//   MaxOperatingTemp, MinOperatingTemp   (70, 0)
//   TempHistory       comma list of temperatures, oldest first (empty)
//   TempHistoryInterval   minutes between history entries (1)
//   PercentageUsed    device statistics endurance indicator (100 - AttrAD
//                     current when AttrAD is given, else 0)
//   UsbVid, UsbPid    hex, USB vendor/product id of the USB flavours
//   PciVid            hex, NVMe PCI vendor id (0)
//   MaxTransfer       adapter maximum transfer length in bytes (131072)
//   SelfTestSeconds   duration of the short self-test (120)
//   ExtendedSelfTestSeconds   duration of the extended self-test (600)
//                     (both also give the polling times in the SMART data, in
//                     whole minutes rounded up: 0 seconds reports 0 minutes)
//   SelfTestResult    hex, the self-test execution status byte a short or
//                     extended test ends with once its time is up: status in
//                     the high nibble, tenths left in the low one (00: passed;
//                     e.g. 25 interrupted, 3F fatal error, 73 read failure);
//                     F0 and above are refused (that is a test still running)
//   SelfTestStuck     1: a started test never ends by itself; it reports F1
//                     (10 % left) until it is aborted or the drive resets (0)
//   SanitizeSeconds   duration of a sanitize operation (10)
//   Fault injection:
//     FailCommand     hex ATA command opcode to fail
//     FailScsiCommand hex SCSI operation code to fail
//     FailAfter       number of calls of that command that still succeed (0)
//     FailTimes       ATA only: number of calls that fail before the command
//                     works again (0: it fails for good)
//     FailMode        abort (device answers ERR) | transport (the pass-through
//                     call itself fails) (abort)
//     FailError       hex error register of a failed ATA command (04 ABRT)
//     BadSectors      LBAs that read with an uncorrectable error: "100,2048-2055"
//     IdentifyDelayMs milliseconds IDENTIFY DEVICE takes before it answers, as a
//                     slow or busy device would (0)
//   CommandLog        file that gets one line per ATA/SCSI command received,
//                     relative to the list file's folder or absolute
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/storage/device.h"

namespace care::platform::vdrive {

enum class Flavour { SataSsd, SataHdd, UsbBridgeSsd, UsbStick, Nvme };

struct SmartAttributeConfig {
    uint8_t id = 0;
    uint16_t flags = 0;
    uint8_t current = 100;
    uint8_t worst = 100;
    uint8_t threshold = 0;
    uint64_t raw = 0;   // 48 bits
};

enum class FailMode { Abort, Transport };

struct DriveConfig {
    std::string section;
    std::filesystem::path listFile;
    std::filesystem::path image;
    Flavour flavour = Flavour::SataSsd;

    std::string model, serial, firmware;
    std::string vendor, product, revision;
    uint64_t sectors = 0;                  // logical sectors
    uint32_t sectorSize = 512;             // logical
    uint32_t physicalSectorSize = 512;
    uint16_t rpm = 1;                      // 1 = non-rotating

    bool trim = true, smart = true, sctStatus = true, security = true, securityFrozen = false,
         enhancedErase = true, sanitize = true, blockErase = true, cryptoScramble = true, dipm = true,
         dipmEnabled = false, ieee1667 = false, tcgOpal = false;
    std::vector<uint32_t> ieee1667Silos{0x0100};   // silo type identifiers, in probe order
    std::string masterPassword;
    uint16_t masterPasswordId = 0xFFFE;
    uint16_t eraseMinutes = 2, enhancedEraseMinutes = 2;
    uint16_t maxDsmBlocks = 8;

    std::vector<SmartAttributeConfig> attributes;   // in slot order
    int temperature = 35, minTemp = 20, maxTemp = 55;
    int maxOperatingTemp = 70, minOperatingTemp = 0;
    std::vector<int> tempHistory;                    // oldest first
    uint16_t tempHistoryInterval = 1;
    uint8_t percentageUsed = 0;

    uint16_t usbVid = 0, usbPid = 0, pciVid = 0;
    uint32_t maxTransfer = 128 * 1024;
    uint32_t selfTestSeconds = 120, extendedSelfTestSeconds = 600, sanitizeSeconds = 10;
    uint8_t selfTestResult = 0x00;   // status byte a finished self-test reports
    bool selfTestStuck = false;      // a started self-test never finishes by itself

    std::optional<uint8_t> failCommand, failScsiCommand;
    uint32_t failAfter = 0;
    uint32_t failTimes = 0;   // 0: for good
    FailMode failMode = FailMode::Abort;
    uint8_t failError = 0x04;
    std::vector<std::pair<uint64_t, uint64_t>> badSectors;   // inclusive LBA ranges
    uint32_t identifyDelayMs = 0;

    std::filesystem::path commandLog;   // empty: no log

    bool HasAta() const { return flavour == Flavour::SataSsd || flavour == Flavour::SataHdd || flavour == Flavour::UsbBridgeSsd; }
    bool DirectAta() const { return flavour == Flavour::SataSsd || flavour == Flavour::SataHdd; }
    bool Removable() const { return flavour == Flavour::UsbStick; }
    bool Rotating() const { return rpm != 1; }
    uint32_t BusType() const;
    uint64_t CapacityBytes() const { return sectors * sectorSize; }
};

// Reads [section] of the list. std::nullopt with `error` set when the section
// is missing (NotFound) or a value is unusable (InvalidArgument; reported
// through ReportDriveProblem with the section and key).
std::optional<DriveConfig> LoadDriveConfig(const std::filesystem::path& listFile, std::string_view section,
                                           IoError* error = nullptr);

// Tells the operator (on standard error) why a virtual drive is left out or
// offline; each message once per process.
void ReportDriveProblem(const std::string& message);

// A path from the list: absolute as it stands, otherwise beside the list.
std::filesystem::path ResolveListPath(const std::filesystem::path& listFile, std::string_view value);

// Parses "hex" with an optional 0x prefix or h suffix.
std::optional<uint64_t> ParseHex(std::string_view text);

}  // namespace care::platform::vdrive
