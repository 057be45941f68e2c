// The drive list: which drives it names, what opening one gives (image,
// flavour properties), whole-disk geometry and partition tables, NVMe
// identify, and the demo list that ships.
#include <sys/stat.h>

#include <fstream>

#include "platform/storage/virtual/drive_config.h"
#include "vdrive_fixture.h"

namespace care::platform::vdrive::test {
namespace {

class DriveList : public VDriveTest {};

// Only DriveN sections are listed, in number order (0, 1, 3) rather than file order. A relative
// Image resolves against the list's folder, a missing Image defaults to the section name plus
// ".img", and an absolute path is kept as written.
TEST_F(DriveList, ListsDriveSectionsAndResolvesImages) {
    WriteList("Image=first.img\nSectors=100\n",
              "[VirtualDrives]\nRealDrives=0\n[Drive3]\nImage=/abs/elsewhere.img\n[Drive1]\nSectors=10\n"
              "[Other]\nImage=x.img\n");
    auto drives = ListVirtualDrives(list_);
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].section, "Drive0");
    EXPECT_EQ(drives[0].image, dir_ / "first.img");
    EXPECT_EQ(drives[1].section, "Drive1");
    EXPECT_EQ(drives[1].image, dir_ / "Drive1.img");
    EXPECT_EQ(drives[2].section, "Drive3");
    EXPECT_EQ(drives[2].image, "/abs/elsewhere.img");
    EXPECT_TRUE(ListVirtualDrives(dir_ / "missing.ini").empty());
}

TEST_F(DriveList, RealDrivesFollowTheListOrTheRoot) {
    struct Case {
        const char* text;
        bool careRoot;
        bool expected;
    };
    // With no setting, real drives are off under a CARE_ROOT and on without one. An explicit
    // RealDrives value wins in either case.
    for (const Case& c : {Case{"", true, false}, Case{"", false, true}, Case{"[VirtualDrives]\nRealDrives=1\n", true, true},
                          Case{"[VirtualDrives]\nRealDrives=0\n", false, false}}) {
        std::ofstream(list_) << c.text;
        if (c.careRoot) ::setenv("CARE_ROOT", dir_.c_str(), 1);
        else ::unsetenv("CARE_ROOT");
        EXPECT_EQ(RealDrivesEnabled(list_), c.expected) << c.text << " root " << c.careRoot;
    }
}

TEST_F(DriveList, OpeningCreatesASparseImageOfTheCapacity) {
    // 1073741824 bytes with 4096-byte sectors gives 262144 sectors.
    WriteList("Image=sub/new.img\nCapacityBytes=1073741824\nSectorSize=4096\n");
    IoError error = IoError::Failed;
    auto disk = OpenVirtualDrive(list_, Entry(), &error);
    ASSERT_TRUE(disk);
    EXPECT_EQ(error, IoError::None);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "sub/new.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1073741824);
    // st_blocks counts 512-byte units, so fewer than 64 means under 32 KiB is actually allocated.
    EXPECT_LT(st.st_blocks, 64) << "sparse";
    EXPECT_EQ(disk->GetLength(), 1073741824u);
    auto g = disk->GetGeometry();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bytesPerSector, 4096u);
    // Media type 12 is expected for fixed flavours and 11 for removable ones, as the flavour cases
    // check.
    EXPECT_EQ(g->mediaType, 12u);
    // With 255 heads and 63 sectors per track, 262144 / 16065 truncates to 16 cylinders.
    EXPECT_EQ(g->cylinders, 262144 / (255 * 63));
    EXPECT_EQ(disk->LockVolume(), IoError::NotSupported);
    EXPECT_EQ(disk->GetDeviceNumber()->deviceNumber, 0u) << "N of [Drive0]";
    auto entry = Entry();
    entry.deviceNumber = 5;
    // An explicit device number in the entry overrides the one taken from the section name.
    EXPECT_EQ(OpenVirtualDrive(list_, entry)->GetDeviceNumber()->deviceNumber, 5u) << "as the dispatcher numbers it";

    // Whole sectors only, and nothing past the end.
    std::vector<uint8_t> buf(4096);
    // An offset of 512 is not a multiple of the 4096-byte sector size. A read starting at the
    // capacity runs past the end. A read of the last whole sector is accepted.
    EXPECT_EQ(disk->Read(512, buf), IoError::InvalidArgument);
    EXPECT_EQ(disk->Read(1073741824, buf), IoError::InvalidArgument);
    EXPECT_EQ(disk->Read(1073741824 - 4096, buf), IoError::None);
}

TEST_F(DriveList, BadEntriesSayWhy) {
    // Each section is bad for a different reason: an unknown flavour, a sector size of 1000, a
    // malformed Attr05, and zero sectors.
    WriteList("Flavour=Floppy\nImage=a.img\n", "[Drive1]\nSectorSize=1000\n[Drive2]\nAttr05=1,2\n[Drive3]\nSectors=0\n");
    for (const char* section : {"Drive0", "Drive1", "Drive2", "Drive3"}) {
        IoError error = IoError::None;
        EXPECT_FALSE(OpenVirtualDrive(list_, {section, {}, {}}, &error)) << section;
        EXPECT_EQ(error, IoError::InvalidArgument) << section;
    }
    IoError error = IoError::None;
    // A section that is absent gives NotFound, which is kept distinct from InvalidArgument for an
    // entry that is present but bad.
    EXPECT_FALSE(OpenVirtualDrive(list_, {"Drive9", {}, {}}, &error));
    EXPECT_EQ(error, IoError::NotFound);
}

struct PropertyCase {
    const char* flavour;
    uint32_t bus;
    bool removable;
    uint16_t usbVid, usbPid;
};

// Names the case in the test's name.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.flavour; }

class FlavourProperties : public DriveList, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(FlavourProperties, AsTheStorageQueriesReport) {
    const auto& c = GetParam();
    // UsbVid is written without a 0x prefix and UsbPid with one; both are expected to read as hex.
    // Only the USB flavours report them, and the rest report 0.
    WriteList(std::string("Flavour=") + c.flavour + "\nImage=d.img\nSectors=4096\nModel=MODEL X\nSerial=S1\n"
              "Firmware=F1\nUsbVid=abcd\nUsbPid=0x1234\nMaxTransfer=65536\n");
    auto disk = Open();
    auto p = disk->QueryDeviceProperty();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->busType, c.bus);
    EXPECT_EQ(p->removableMedia, c.removable);
    EXPECT_EQ(p->usbVendorId, c.usbVid);
    EXPECT_EQ(p->usbProductId, c.usbPid);
    EXPECT_EQ(p->serialNumber, "S1");
    EXPECT_EQ(disk->QueryAdapterProperty()->maximumTransferLength, 65536u);
    EXPECT_EQ(disk->GetGeometry()->mediaType, c.removable ? 11u : 12u);

    // Like a real adapter, nothing above the maximum transfer is carried.
    ScsiPassThrough req;
    // This is a READ(10) whose transfer length sits in byte 8. 129 × 512 = 66048 bytes exceeds the
    // 65536-byte maximum, while 128 × 512 equals it exactly.
    req.cdb[0] = 0x28;
    req.cdb[8] = 129;
    req.cdbLength = 10;
    req.direction = ScsiDirection::In;
    std::vector<uint8_t> big(129 * 512);
    req.data = big;
    EXPECT_FALSE(disk->ScsiPassThroughDirect(req));
    req.cdb[8] = 128;
    req.data = std::span<uint8_t>(big).first(128 * 512);
    EXPECT_TRUE(disk->ScsiPassThroughDirect(req));
    EXPECT_EQ(req.scsiStatus, 0);

    // Only the Nvme flavour is expected to fill the identify controller data.
    std::array<uint8_t, 4096> nvme{};
    bool isNvme = std::string(c.flavour) == "Nvme";
    EXPECT_EQ(disk->NvmeIdentifyController(nvme), isNvme);
    if (isNvme) {
        EXPECT_EQ(std::string(nvme.begin() + 4, nvme.begin() + 8), "S1  ") << "serial, blank padded";
        EXPECT_EQ(std::string(nvme.begin() + 24, nvme.begin() + 31), "MODEL X");
        // MDTS is a power of two in 4 KiB pages: 2^4 × 4 KiB = 64 KiB, which matches MaxTransfer.
        EXPECT_EQ(nvme[77], 4) << "MDTS: 64 KiB in 4 KiB pages";
        EXPECT_EQ(nvme[520] & 0x04, 0x04) << "dataset management";
        // Bytes 280 to 282 are read little-endian, and 4096 sectors × 512 = 2097152.
        EXPECT_EQ(nvme[280] | nvme[281] << 8 | nvme[282] << 16, 4096 * 512) << "capacity";
    }
}

// The two SATA flavours share one bus value, the two USB flavours share another, and only UsbStick
// reports removable media.
INSTANTIATE_TEST_SUITE_P(Flavours, FlavourProperties,
                         ::testing::Values(PropertyCase{"SataSsd", 11, false, 0, 0},
                                           PropertyCase{"SataHdd", 11, false, 0, 0},
                                           PropertyCase{"UsbBridgeSsd", 7, false, 0xABCD, 0x1234},
                                           PropertyCase{"UsbStick", 7, true, 0xABCD, 0x1234},
                                           PropertyCase{"Nvme", 17, false, 0, 0}));

TEST_F(DriveList, PartitionTablesAsSfdiskWroteThem) {
    // The partition tables come from the sfdisk tool, so the test is skipped where it is missing.
    if (!ToolAvailable("sfdisk")) GTEST_SKIP() << "sfdisk is not installed";
    struct Case {
        const char* label;
        const char* script;
        std::vector<std::tuple<uint64_t, uint64_t, uint32_t, uint8_t, bool>> expected;   // start, sectors, number, type, gpt
    };
    // In the dos case, the type 5 container entry is reported with partition number 0, and the
    // other entries are numbered 1 to 3 in table order. Each GPT type GUID is expected to come
    // back as a one-byte type.
    std::vector<Case> cases{
        {"dos", "label: dos\nstart=2048, size=8192, type=7, bootable\nstart=10240, size=20480, type=5\n"
                "start=12288, size=4096, type=c\nstart=18432, size=2048, type=83\n",
         {{2048, 8192, 1, 0x07, false}, {10240, 20480, 0, 0x05, false}, {12288, 4096, 2, 0x0C, false},
          {18432, 2048, 3, 0x83, false}}},
        {"gpt", "label: gpt\nstart=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                "start=6144, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
         {{2048, 4096, 1, 0xEF, true}, {6144, 16384, 2, 0x07, true}}},
    };
    for (const auto& c : cases) {
        auto image = dir_ / (std::string(c.label) + ".img");
        WriteList(std::string("Image=") + c.label + ".img\nSectors=65536\n");
        auto disk = Open();
        int rc = -1;
        // sfdisk writes straight into the image while the drive is open. The two options stop it
        // from asking the kernel to reread a table on a plain file.
        auto out = RunWithInput({"sfdisk", "--no-reread", "--no-tell-kernel", "-q", image.string()}, c.script, &rc);
        ASSERT_TRUE(out && rc == 0) << c.label;
        auto table = disk->GetPartitionTable();
        ASSERT_EQ(table.size(), c.expected.size()) << c.label;
        for (std::size_t i = 0; i < table.size(); ++i) {
            auto [start, sectors, number, type, gpt] = c.expected[i];
            // The script gives starts and sizes in 512-byte sectors, and the table reports bytes.
            EXPECT_EQ(table[i].startingOffset, start * 512) << c.label << i;
            EXPECT_EQ(table[i].partitionLength, sectors * 512) << c.label << i;
            EXPECT_EQ(table[i].partitionNumber, number) << c.label << i;
            EXPECT_EQ(table[i].partitionType, type) << c.label << i;
            EXPECT_EQ(table[i].gpt, gpt) << c.label << i;
        }
        // Only the first dos entry was marked bootable; GPT has no such flag here.
        EXPECT_EQ(table[0].bootIndicator, std::string(c.label) == "dos");
        auto whole = disk->GetPartitionInfo();
        // The whole disk is 65536 × 512 = 33554432 bytes and is reported as partition number 0.
        EXPECT_EQ(whole->partitionLength, 65536u * 512);
        EXPECT_EQ(whole->partitionNumber, 0u);
        EXPECT_EQ(whole->gpt, std::string(c.label) == "gpt");
    }
}

TEST_F(DriveList, ShippedDemoListOpens) {
    auto demo = std::filesystem::path(CARE_SOURCE_DIR) / "dist/vdrives.demo.ini";
    // The shipped list is copied beside the fixture, so its relative images are created in the
    // fixture folder.
    std::filesystem::copy_file(demo, list_);
    auto drives = ListVirtualDrives(list_);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_FALSE(RealDrivesEnabled(list_));
    auto ssd = OpenVirtualDrive(list_, drives[0]);
    auto stick = OpenVirtualDrive(list_, drives[1]);
    ASSERT_TRUE(ssd && stick);
    // The two drives are expected at 2 GiB and 256 MiB.
    EXPECT_EQ(ssd->GetLength(), 2147483648u);
    EXPECT_EQ(stick->GetLength(), 268435456u);
    EXPECT_EQ(ssd->QueryDeviceProperty()->busType, kBusSata);
    EXPECT_TRUE(stick->QueryDeviceProperty()->removableMedia);
    // Opening the drives created their image files next to the list.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "demo-ssd.img"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "demo-usb.img"));
}

}  // namespace
}  // namespace care::platform::vdrive::test
