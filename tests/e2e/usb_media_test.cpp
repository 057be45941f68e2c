// The USB media requests against a real careagent: which disks the list
// offers, an image written onto a stick whose volume is locked meanwhile,
// a FAT32 image checked by the real FAT tools afterwards, and the requests
// the service refuses.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <fstream>

#include "query_fixture.h"
#include "usb_media_fixture.h"

namespace care::test {
namespace {

TEST_F(UsbMedia, ListOffersRemovableUsbDisksWithLetters) {
    AddStick(32 << 20);                                   // 0: stick, one volume
    VirtualDriveSpec ssd;
    ssd.model = "Care SATA SSD";
    ASSERT_TRUE(bench.AddDrive(ssd, 32 << 20, {{2048, 16384, "83", false}}));   // 1: not USB
    VirtualDriveSpec bridge;
    bridge.flavour = "UsbBridgeSsd";
    bridge.model = "Care Bridge SSD";
    ASSERT_TRUE(bench.AddDrive(bridge, 32 << 20, {{2048, 16384, "83", false}}));   // 2: USB, fixed
    AddStick(32 << 20);                                   // 3: stick, nothing mounted
    VirtualDriveSpec two;
    two.flavour = "UsbStick";
    two.model = "Care Two Part Stick";
    ASSERT_TRUE(bench.AddDrive(two, 48 << 20, {{2048, 16384, "83", false}, {20480, 16384, "83", false}}));   // 4
    const auto stick = MountExt4(0);
    MountExt4(1);
    MountExt4(2);
    const auto first = MountExt4(4, 0);
    const auto second = MountExt4(4, 1);
    ASSERT_TRUE(service.Start());

    const _USB_DRIVE_LIST list = List();
    ASSERT_EQ(list.count, 2);
    struct Expected {
        int drive;
        uint32_t sectors;
        uint32_t letters;
    };
    const Expected expected[] = {
        {0, (32u << 20) / 512, LettersOf(stick.device)},
        {4, (48u << 20) / 512, LettersOf(first.device) | LettersOf(second.device)},
    };
    EXPECT_EQ(std::popcount(expected[1].letters), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const _USB_DRIVE_INFO& e = list.entries[i];
        EXPECT_TRUE(EntryPath(e) == DrivePath(expected[i].drive));
        EXPECT_EQ(uint32_t{e.lastSector}, expected[i].sectors - 1);
        EXPECT_EQ(uint32_t{e.blockLength}, 512u);
        EXPECT_EQ(uint32_t{e.letterMask}, expected[i].letters);
        EXPECT_NE(e.friendlyName[0], u'\0');
    }
    EXPECT_EQ(list.entries[2].devicePath[0], u'\0') << "nothing past the count";
}

TEST_F(UsbMedia, WritesSectorsWhileTheVolumeIsLocked) {
    AddStick(16 << 20);
    const auto volume = MountExt4(0);
    ASSERT_TRUE(service.Start());
    const _USB_DRIVE_LIST list = List();
    ASSERT_EQ(list.count, 1);
    const std::u16string path = EntryPath(list.entries[0]);

    ASSERT_EQ(SSDSVCOpenUSB(path.c_str(), static_cast<int>(list.entries[0].letterMask)), 0);
    EXPECT_FALSE(IsMounted(volume.mountPoint)) << "the stick's volume is dismounted";
    EXPECT_FALSE(CanMount(volume.device)) << "and cannot be mounted while the disk is open";

    // 1,000 sectors: fifteen full requests and one of 40 sectors, all in
    // front of the partition, which stays intact.
    const auto source = RandomBytes(1000 * 512, 17);
    ASSERT_EQ(WriteImageThroughService(source), 0);
    EXPECT_EQ(SSDSVCCloseUSB(), 6000);

    EXPECT_TRUE(ReadFileBytes(bench.image(0), 0, source.size()) == source);
    EXPECT_TRUE(ReadFileBytes(bench.image(0), source.size(), 512) == std::vector<uint8_t>(512))
        << "nothing past the last sector written";
    EXPECT_TRUE(CanMount(volume.device)) << "closing releases the volume";
}

// The restore page's case: one FAT32 volume from sector 0, no partition table.
TEST_F(UsbMedia, Fat32ImageWrittenThroughTheServicePassesTheFatTools) {
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mdir", "mcopy"})
        if (!HaveTool(tool)) GTEST_SKIP() << "tool missing: " << tool;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    AddStick(48 << 20);
    MountExt4(0);
    ASSERT_TRUE(service.Start());

    // 40 MiB with 512-byte clusters: enough clusters for a true FAT32.
    const auto fat = root.Path() / "fat32.img";
    const auto payload = root.Path() / "payload.bin";
    const auto data = RandomBytes(300 * 1024, 5);
    std::ofstream(payload, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    ASSERT_EQ(RunTool({"mkfs.fat", "-C", "-F", "32", "-S", "512", "-s", "1", "-n", "CAREUSB", fat.string(), "40960"})
                  .status,
              0);
    ASSERT_EQ(RunTool({"mcopy", "-i", fat.string(), payload.string(), "::/PAYLOAD.BIN"}).status, 0);
    const auto source = ReadFileBytes(fat, 0, 40 << 20);
    ASSERT_EQ(source.size(), 40u << 20);

    const _USB_DRIVE_LIST list = List();
    ASSERT_EQ(list.count, 1);
    ASSERT_EQ(SSDSVCOpenUSB(EntryPath(list.entries[0]).c_str(), static_cast<int>(list.entries[0].letterMask)), 0);
    ASSERT_EQ(WriteImageThroughService(source), 0);
    EXPECT_EQ(SSDSVCCloseUSB(), 6000);

    const auto stick = bench.image(0).string();
    EXPECT_TRUE(ReadFileBytes(stick, 0, source.size()) == source);
    EXPECT_EQ(RunTool({"fsck.fat", "-n", stick}).status, 0);
    const ToolRun dir = RunTool({"mdir", "-i", stick, "::/"});
    EXPECT_EQ(dir.status, 0);
    EXPECT_NE(dir.out.find("PAYLOAD"), std::string::npos) << dir.out;
    const auto copied = root.Path() / "copied.bin";
    ASSERT_EQ(RunTool({"mcopy", "-i", stick, "::/PAYLOAD.BIN", copied.string()}).status, 0);
    EXPECT_TRUE(ReadFileBytes(copied, 0, data.size() + 1) == data);
}

// Refused requests change nothing: the volume stays mounted, no sector is
// written.
TEST_F(UsbMedia, RefusesWhatTheListDoesNotOffer) {
    AddStick(16 << 20);
    VirtualDriveSpec ssd;
    ssd.model = "Care SATA SSD";
    ASSERT_TRUE(bench.AddDrive(ssd, 16 << 20, {{2048, 16384, "83", false}}));
    const auto volume = MountExt4(0);
    const auto ssdVolume = MountExt4(1);
    ASSERT_TRUE(service.Start());
    const _USB_DRIVE_LIST list = List();
    ASSERT_EQ(list.count, 1);
    const std::u16string path = EntryPath(list.entries[0]);
    const int mask = static_cast<int>(list.entries[0].letterMask);
    const int unrelated = static_cast<int>(LettersOf(ssdVolume.device));

    struct OpenCase {
        const char* what;
        std::u16string path;
        int mask;
    };
    const OpenCase opens[] = {
        {"a disk that is not listed", DrivePath(1), unrelated},
        {"the listed disk without its letters", path, 0},
        {"the listed disk with another disk's letter", path, mask | unrelated},
        {"no path", u"", mask},
    };
    for (const auto& c : opens) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SSDSVCOpenUSB(c.path.c_str(), c.mask), 255);
        EXPECT_TRUE(IsMounted(volume.mountPoint));
        EXPECT_TRUE(IsMounted(ssdVolume.mountPoint));
    }

    // A path that fills its field with no terminator.
    auto open = RawRecord(11, 538);
    Put<int32_t>(open, 12, mask);
    for (std::size_t i = 0; i < kUsbPathChars; ++i) Put<char16_t>(open, 16 + 2 * i, u'\\');
    EXPECT_EQ(ExchangeRaw(open), 255);

    const auto sectors = RandomBytes(64 * 512, 3);
    EXPECT_EQ(SSDSVCWriteUSB(0, 1, sectors.data()), 255) << "no disk is open";

    // A volume in use elsewhere cannot be locked: 6004, and it stays mounted.
    {
        const int busy = ::open((volume.mountPoint / "busy").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(busy, 0);
        EXPECT_EQ(SSDSVCOpenUSB(path.c_str(), mask), 6004);
        EXPECT_TRUE(IsMounted(volume.mountPoint));
        EXPECT_EQ(SSDSVCCloseUSB(), 6000);
        ::close(busy);
    }

    ASSERT_EQ(SSDSVCOpenUSB(path.c_str(), mask), 0);
    auto write = RawRecord(12, 32786);
    Put<uint32_t>(write, 12, 0);
    Put<uint16_t>(write, 16, 65);
    std::memset(write.data() + 18, 0xA5, 64 * 512);
    EXPECT_EQ(ExchangeRaw(write), 255) << "more than 64 sectors";
    EXPECT_EQ(SSDSVCCloseUSB(), 6000);
    EXPECT_EQ(SSDSVCCloseUSB(), 6000) << "a second close";
    EXPECT_TRUE(ReadFileBytes(bench.image(0), 512, 512) == std::vector<uint8_t>(512));
}

TEST_F(UsbMedia, SecondOpenWithoutCloseTargetsTheNewDisk) {
    AddStick(16 << 20);
    AddStick(16 << 20);
    const auto a = MountExt4(0);
    MountExt4(1);
    ASSERT_TRUE(service.Start());
    const _USB_DRIVE_LIST list = List();
    ASSERT_EQ(list.count, 2);

    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(SSDSVCOpenUSB(EntryPath(list.entries[i]).c_str(), static_cast<int>(list.entries[i].letterMask)), 0);
    EXPECT_TRUE(CanMount(a.device)) << "the first disk's volume was let go";

    const auto sectors = RandomBytes(8 * 512, 9);
    ASSERT_EQ(SSDSVCWriteUSB(0, 8, sectors.data()), 0);
    EXPECT_EQ(SSDSVCCloseUSB(), 6000);
    EXPECT_TRUE(ReadFileBytes(bench.image(1), 0, sectors.size()) == sectors);
    EXPECT_FALSE(ReadFileBytes(bench.image(0), 0, sectors.size()) == sectors);
}

// Request 12 carries 512-byte sectors: a stick with 4096-byte blocks is
// listed and opened, but its sectors are not written.
TEST_F(UsbMedia, RefusesWritesToADiskWithOtherBlocks) {
    VirtualDriveSpec stick;
    stick.flavour = "UsbStick";
    stick.model = "Care 4K Stick";
    stick.extra = {"SectorSize=4096"};
    // Partition at block 256 (1 MiB), 2048 blocks long.
    ASSERT_TRUE(bench.AddDrive(stick, 16 << 20, {{256, 2048, "83", false}}));
    ASSERT_TRUE(bench.MountRange(bench.image(0), 256 * 4096, 2048 * 4096, VolumeBench::Format::Ext4, 256));
    ASSERT_TRUE(service.Start());
    const _USB_DRIVE_LIST list = List();
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(uint32_t{list.entries[0].blockLength}, 4096u);
    EXPECT_EQ(uint32_t{list.entries[0].lastSector}, (16u << 20) / 4096 - 1);

    ASSERT_EQ(SSDSVCOpenUSB(EntryPath(list.entries[0]).c_str(), static_cast<int>(list.entries[0].letterMask)), 0);
    const auto sectors = RandomBytes(8 * 512, 4);
    EXPECT_EQ(SSDSVCWriteUSB(1, 8, sectors.data()), 255);
    EXPECT_EQ(SSDSVCCloseUSB(), 6000);
    EXPECT_TRUE(ReadFileBytes(bench.image(0), 512, sectors.size()) == std::vector<uint8_t>(sectors.size()));
}

}  // namespace
}  // namespace care::test
