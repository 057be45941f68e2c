// Volume records of the drive layer over real volumes: NTFS and ext4
// partitions of virtual drives of every flavour, mounted on loop devices.
// The records are checked against sfdisk, ntfsinfo, df and the drives' own
// IDENTIFY data; the failures against the cases that must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/volumes/device_path.h"
#include "agent/command/volume_info.h"
#include "support/care_root.h"
#include "support/volume_images.h"
#include "platform/volumes/volumes.h"

namespace care {
namespace {

namespace fs = std::filesystem;
using test::VolumeBench;

// Sizes used for the images and for checking sector fields.
constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kSector = 512;
// Written into the bridge drive's spec and into the settings that refuse it.
constexpr uint32_t kBridgeVid = 0x1B2C, kBridgePid = 0x0A31;

// Drive numbers (the list hides real disks) and the letters their volumes
// get in a fresh root: by disk, then by place on the disk.
enum Disk : int { kSata = 0, kBridge = 1, kStick = 2, kNvme = 3, kFailing = 4 };

std::string Model(const _DEVICE_PARTITION& p) {
    std::string model;
    // Characters of IDENTIFY words 27 to 46 are byte-swapped per word, as in the ATA string
    // layout.
    for (int w = 27; w < 47; ++w) model += {static_cast<char>(p.identify[w * 2 + 1]), static_cast<char>(p.identify[w * 2])};
    // The two-character string_view makes NUL count as padding too; a plain literal would end at
    // the NUL.
    const auto end = model.find_last_not_of(std::string_view(" \0", 2));
    // An all-blank or all-zero model gives "", which the tables use for "no IDENTIFY data".
    return end == std::string::npos ? std::string{} : model.substr(0, end + 1);
}

bool AllZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [](uint8_t x) { return x == 0; });
}

// One root with five drives and their volumes for the whole suite: mounting
// is the slow part.
struct World {
    test::CareRoot root;
    VolumeBench bench{root.Path()};
    // Left empty when mounting fails, which sets `problem`.
    std::optional<VolumeBench::Mounted> sataNtfs, sataExt4, bridgeNtfs, stickNtfs, nvmeNtfs, failingNtfs;
    // Non-empty stops every test in SetUp with this text.
    std::string problem;

    World() {
        // Each spec lists start, size, type and boot flag: the ext4 partition starts at 43008,
        // right after the first one's 2048 + 40960 sectors, and only the NTFS one is bootable.
        const std::vector<test::PartitionSpec> two = {{2048, 40960, "7", true}, {43008, 40960, "83", false}};
        const std::vector<test::PartitionSpec> one = {{2048, 40960, "7", false}};
        auto drive = [](const char* flavour, const char* model, std::vector<std::string> extra = {}) {
            test::VirtualDriveSpec d;
            d.flavour = flavour;
            d.model = model;
            d.extra = std::move(extra);
            return d;
        };
        char ids[64];
        // Four upper-case hex digits, giving "UsbVid=1B2C" and "UsbPid=0A31".
        std::snprintf(ids, sizeof ids, "UsbVid=%04X", kBridgeVid);
        const std::string vid = ids;
        std::snprintf(ids, sizeof ids, "UsbPid=%04X", kBridgePid);
        const std::string pid = ids;
        // Drives are added in the order of the Disk numbers; if any image cannot be made, nothing
        // is mounted.
        if (!bench.AddDrive(drive("SataSsd", "VOLUME SATA SSD"), 64 * kMiB, two) ||
            !bench.AddDrive(drive("UsbBridgeSsd", "VOLUME BRIDGE SSD", {vid, pid}), 32 * kMiB, one) ||
            !bench.AddDrive(drive("UsbStick", "VOLUME STICK", {"UsbVid=0951", "UsbPid=1666"}), 32 * kMiB, one) ||
            !bench.AddDrive(drive("Nvme", "VOLUME NVME"), 32 * kMiB, one) ||
            !bench.AddDrive(drive("SataSsd", "VOLUME FAILING SSD", {"FailCommand=EC"}), 32 * kMiB, one)) {
            problem = "cannot create the drive images";
            return;
        }
        sataNtfs = bench.MountPartition(kSata, 0, VolumeBench::Format::Ntfs);
        sataExt4 = bench.MountPartition(kSata, 1, VolumeBench::Format::Ext4);
        bridgeNtfs = bench.MountPartition(kBridge, 0, VolumeBench::Format::Ntfs);
        stickNtfs = bench.MountPartition(kStick, 0, VolumeBench::Format::Ntfs);
        nvmeNtfs = bench.MountPartition(kNvme, 0, VolumeBench::Format::Ntfs);
        failingNtfs = bench.MountPartition(kFailing, 0, VolumeBench::Format::Ntfs);
        if (!sataNtfs || !sataExt4 || !bridgeNtfs || !stickNtfs || !nvmeNtfs || !failingNtfs)
            problem = "cannot mount the test volumes";
        // The default settings let the bridged drive through; SetUp writes the same before every
        // test.
        WriteDriveList("UseUSB=1\n");
    }

    fs::path DriveListPath() const { return root.Path() / "ZelStoDrv.ini"; }
    void WriteDriveList(const std::string& body) const { std::ofstream(DriveListPath()) << "[DRV]\n" << body; }

    // Opens letters through the volume layer, everything else as the service does.
    DriveEnvironment Environment() const {
        return DriveEnvironment{[](std::string_view path) -> std::unique_ptr<platform::StorageDevice> {
                                    // Exactly six characters of the form backslash, backslash,
                                    // dot, backslash, letter, colon go to the volume layer with
                                    // the letter at index 4; every other path opens as a storage
                                    // device.
                                    if (path.size() == 6 && path.starts_with("\\\\.\\") && path[5] == ':')
                                        return platform::OpenVolumeByLetter(path[4]);
                                    return platform::OpenStorage(path);
                                },
                                DriveListFile{DriveListPath(), {}}, nullptr};
    }
};

class VolumeInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built only when mounting is possible; otherwise `world` stays null and SetUp skips
        // before using it.
        if (!test::MountSkipReason()) world = new World;
    }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    void SetUp() override {
        if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
        ASSERT_TRUE(world->problem.empty()) << world->problem;
        // Restores the default settings, since BridgeRefusedBySettingsGivesOpenFailure overwrites
        // the shared list.
        world->WriteDriveList("UseUSB=1\n");
        access = std::make_unique<CDriveAccess>(world->Environment());
    }

    int Describe(char letter, _DEVICE_PARTITION& p) {
        // Filling with 0xCC first makes any field the call leaves unwritten visible in the checks.
        std::memset(&p, 0xCC, sizeof p);   // the call must zero it
        // Letters become indices from A = 0, so 'C' is 2.
        return GetVolumeInfo(p, *access, letter - 'A', world->Environment());
    }

    static World* world;
    std::unique_ptr<CDriveAccess> access;
};

World* VolumeInfo::world = nullptr;

TEST_F(VolumeInfo, NtfsVolumeRecordAgreesWithTheTools) {
    ASSERT_EQ(platform::FindVolume('C')->mountPoint, world->sataNtfs->mountPoint);
    // A 200000-byte file is written before df runs, so the record's total and free bytes are
    // compared against the volume in use.
    std::ofstream(world->sataNtfs->mountPoint / "data.bin") << std::string(200000, 'x');
    const auto listed = test::SfdiskPartitions(world->bench.image(kSata));
    ASSERT_EQ(listed.size(), 2u);
    const auto df = test::DfBytes(world->sataNtfs->mountPoint);
    ASSERT_TRUE(df);

    _DEVICE_PARTITION p;
    ASSERT_EQ(Describe('C', p), 0);
    EXPECT_EQ(p.deviceNumber, kSata);
    const _DRIVE_VOLUME& v = p.volume;
    EXPECT_EQ(v.letterIndex, 2);
    EXPECT_EQ(v.firstSector, listed[0].start);
    EXPECT_EQ(v.sectorCount, listed[0].size);
    EXPECT_EQ(v.bytesPerSector, kSector);
    // Sector size times sectors per cluster must equal the cluster size the volume was made with.
    EXPECT_EQ(uint64_t{v.bytesPerSector} * v.sectorsPerCluster, world->sataNtfs->clusterBytes);
    EXPECT_EQ(v.partitionType, listed[0].type);
    EXPECT_EQ(v.bootIndicator, 1);
    EXPECT_EQ(v.totalBytes, df->total);
    EXPECT_EQ(v.freeBytes, df->available);
    EXPECT_EQ(v.fileSystem, kFsNtfs);
    EXPECT_EQ(Model(p), "VOLUME SATA SSD");
    EXPECT_TRUE(AllZero(p.reserved0, sizeof p.reserved0));
    EXPECT_TRUE(AllZero(v.reserved0, sizeof v.reserved0));
    EXPECT_TRUE(AllZero(v.reserved1, sizeof v.reserved1));
    EXPECT_TRUE(AllZero(v.reserved2, sizeof v.reserved2));
    EXPECT_TRUE(AllZero(p.reserved1, sizeof p.reserved1));

    // The ext4 volume beside it: another partition type, "other" file system.
    ASSERT_EQ(Describe('D', p), 0);
    EXPECT_EQ(p.volume.firstSector, listed[1].start);
    EXPECT_EQ(p.volume.partitionType, 0x83);
    EXPECT_EQ(p.volume.bootIndicator, 0);
    EXPECT_EQ(p.volume.fileSystem, kFsOther);
}

TEST_F(VolumeInfo, OutcomeByKindOfDrive) {
    struct Row {
        const char* name;
        char letter;
        int result;
        int deviceNumber;      // -1: the record stays zero
        const char* model;     // "": no IDENTIFY data
    };
    const Row rows[] = {
        {"SATA drive", 'C', 0, kSata, "VOLUME SATA SSD"},
        {"drive behind an allowed USB bridge: IDENTIFY through SAT", 'E', 0, kBridge, "VOLUME BRIDGE SSD"},
        {"USB stick: removable, refused before opening", 'F', 5, -1, ""},
        {"NVMe drive: no IDENTIFY", 'G', 0, kNvme, ""},
        {"IDENTIFY aborted: its code, with what was filled", 'H', 4, kFailing, ""},
        {"letter without a volume", 'Z', 5, -1, ""},
        {"A: is never a volume", 'A', 5, -1, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        _DEVICE_PARTITION p;
        EXPECT_EQ(Describe(r.letter, p), r.result);
        if (r.deviceNumber < 0) {
            EXPECT_TRUE(AllZero(&p, sizeof p));
            continue;
        }
        EXPECT_EQ(p.deviceNumber, r.deviceNumber);
        EXPECT_EQ(p.volume.fileSystem, kFsNtfs);
        EXPECT_EQ(Model(p), r.model);
        // With no model the whole IDENTIFY area must be zero, not just the model words.
        if (!*r.model) {
            EXPECT_TRUE(AllZero(p.identify, sizeof p.identify));
        }
    }
    _DEVICE_PARTITION p;
    // Indices run 0 to 25 for A to Z; 26 and -1 are both rejected with 5.
    EXPECT_EQ(GetVolumeInfo(p, *access, 26, world->Environment()), 5);
    EXPECT_EQ(GetVolumeInfo(p, *access, -1, world->Environment()), 5);
}

TEST_F(VolumeInfo, BridgeRefusedBySettingsGivesOpenFailure) {
    char refused[96];
    // UseUSB stays on here, but the list names the bridge's VID 1B2C and a PID of "0AXX": the high
    // byte 0x0A31 >> 8 = 0x0A printed as two digits, followed by XX.
    std::snprintf(refused, sizeof refused, "UseUSB=1\nUSBNVID0=%04X\nUSBNPID0=%02XXX\n", kBridgeVid, kBridgePid >> 8);
    const std::string settings[] = {"UseUSB=0\n", refused};
    for (const auto& s : settings) {
        SCOPED_TRACE(s);
        world->WriteDriveList(s);
        _DEVICE_PARTITION p;
        // Either setting refuses the bridge, and the refusal shows as the open failure 5 with no
        // IDENTIFY data.
        EXPECT_EQ(Describe('E', p), 5);
        EXPECT_TRUE(AllZero(p.identify, sizeof p.identify));
    }
}

TEST_F(VolumeInfo, DrivePartitionsAreTheNtfsVolumesOfOneDisk) {
    struct Row {
        int disk;
        std::vector<int> letters;
    };
    const Row rows[] = {
        {kSata, {2}},      // C: only: D: is ext4
        {kBridge, {4}},
        {kStick, {}},      // removable
        {kNvme, {6}},
        {kFailing, {}},    // IDENTIFY fails
        {9, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.disk);
        std::vector<_DEVICE_PARTITION> list(1);
        // A sentinel entry: the call must keep it and append after it.
        list[0].deviceNumber = 77;   // appended to, never replaced
        // The call returns 0 in every row, including a disk number with no drive and drives whose
        // volumes are all skipped.
        EXPECT_EQ(GetDrivePartitions(*access, r.disk, list, world->Environment()), 0);
        ASSERT_EQ(list.size(), 1 + r.letters.size());
        EXPECT_EQ(list[0].deviceNumber, 77);
        for (std::size_t i = 0; i < r.letters.size(); ++i) {
            EXPECT_EQ(list[i + 1].deviceNumber, r.disk);
            EXPECT_EQ(list[i + 1].volume.letterIndex, r.letters[i]);
            EXPECT_EQ(list[i + 1].volume.fileSystem, kFsNtfs);
        }
    }
}

}  // namespace
}  // namespace care
