// Volumes of a virtual drive, mounted for real: NTFS through ntfs-3g and ext4
// by the kernel, each on a loop device at its partition's offset in the
// drive's image. What the volume layer reports is checked against sfdisk,
// ntfsinfo and df; locking against real holders of the mount.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/volume_images.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;
using test::VolumeBench;

constexpr uint64_t kSector = 512;
constexpr uint64_t kMiB = 1 << 20;
constexpr char kModel[] = "VOLUME TEST SSD";

uint32_t Bit(char letter) { return 1u << (letter - 'A'); }

class VolumesMounted : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
        // NTFS (boot), FAT32 (cannot be mounted here: never a volume), ext4.
        test::VirtualDriveSpec drive;
        drive.model = kModel;
        ASSERT_TRUE(bench.AddDrive(drive, 96 * kMiB,
                                   {{2048, 40960, "7", true}, {43008, 20480, "c", false}, {63488, 40960, "83", false}}));
    }

    std::optional<VolumeBench::Mounted> MountNtfs() { return bench.MountPartition(0, 0, VolumeBench::Format::Ntfs); }
    std::optional<VolumeBench::Mounted> MountExt4() { return bench.MountPartition(0, 2, VolumeBench::Format::Ext4); }

    test::CareRoot root;
    VolumeBench bench{root.Path()};
};

TEST_F(VolumesMounted, PartitionsOfAVirtualDriveAreVolumesWithLetters) {
    const auto ntfs = MountNtfs();
    const auto ext4 = MountExt4();
    ASSERT_TRUE(ntfs && ext4);
    // Decoys: a loop over the drive's image where no partition starts, and
    // one over a file that is no virtual drive.
    const fs::path stray = root.Path() / "stray.img";
    std::ofstream(stray).close();
    fs::resize_file(stray, 16 * kMiB);
    ASSERT_TRUE(bench.MountRange(bench.image(0), 80 * kMiB, 16 * kMiB, VolumeBench::Format::Ext4, 0));
    ASSERT_TRUE(bench.MountRange(stray, 0, 16 * kMiB, VolumeBench::Format::Ext4, 0));

    const auto listed = test::SfdiskPartitions(bench.image(0));
    ASSERT_EQ(listed.size(), 3u);
    const auto volumes = ListVolumes();
    ASSERT_EQ(volumes.size(), 2u);

    struct Expect {
        char letter;
        const test::ListedPartition& table;
        uint32_t number;
        const VolumeBench::Mounted& mount;
        const char* mountType;
    };
    const Expect expects[] = {{'C', listed[0], 1, *ntfs, "fuseblk"}, {'D', listed[2], 3, *ext4, "ext4"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Volume& v = volumes[i];
        const Expect& e = expects[i];
        SCOPED_TRACE(e.mountType);
        EXPECT_EQ(v.letter, e.letter);
        EXPECT_EQ(v.diskNumber, 0u);
        EXPECT_EQ(v.mountPoint, e.mount.mountPoint);
        EXPECT_EQ(v.devicePath, e.mount.device);
        EXPECT_EQ(v.mountType, e.mountType);
        EXPECT_EQ(v.partition.startingOffset, e.table.start * kSector);
        EXPECT_EQ(v.partition.partitionLength, e.table.size * kSector);
        EXPECT_EQ(v.partition.hiddenSectors, e.table.start);
        EXPECT_EQ(v.partition.partitionType, e.table.type);
        EXPECT_EQ(v.partition.bootIndicator, e.table.bootable);
        EXPECT_EQ(v.partition.partitionNumber, e.number);
    }
    EXPECT_EQ(GetLogicalDrives(), Bit('C') | Bit('D'));
    ASSERT_TRUE(FindVolume('d'));
    EXPECT_EQ(FindVolume('d')->mountPoint, ext4->mountPoint);
    EXPECT_FALSE(FindVolume('E'));
}

// A drive formatted as a whole, without a partition table (as sticks often
// are), is one volume spanning the drive.
TEST_F(VolumesMounted, UnpartitionedDriveIsOneVolume) {
    test::VirtualDriveSpec whole;
    whole.flavour = "UsbStick";
    whole.model = "WHOLE STICK";
    ASSERT_TRUE(bench.AddDrive(whole, 24 * kMiB, {}));
    const fs::path image = bench.image(1);
    ASSERT_TRUE(bench.MountRange(image, 0, 24 * kMiB, VolumeBench::Format::Ntfs, 0));

    const auto volumes = ListVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].letter, 'C');
    EXPECT_EQ(volumes[0].diskNumber, 1u);
    EXPECT_EQ(volumes[0].partition.startingOffset, 0u);
    EXPECT_EQ(volumes[0].partition.partitionLength, 24 * kMiB);
    EXPECT_EQ(volumes[0].partition.partitionNumber, 0u);
    EXPECT_EQ(volumes[0].partition.partitionType, 0);
    EXPECT_EQ(GetDriveType('C'), kDriveRemovable);
}

TEST_F(VolumesMounted, LettersStayWithTheirVolumes) {
    auto ntfs = MountNtfs();
    const auto ext4 = MountExt4();
    ASSERT_TRUE(ntfs && ext4);
    ASSERT_EQ(GetLogicalDrives(), Bit('C') | Bit('D'));

    // C: goes away: D: keeps its letter and C: stays reserved for its volume.
    bench.Unmount(ntfs->mountPoint);
    EXPECT_EQ(GetLogicalDrives(), Bit('D'));
    ASSERT_TRUE(FindVolume('D'));
    EXPECT_EQ(FindVolume('D')->partition.partitionType, 0x83);

    // Back on another loop device and mount point: the same letter.
    ntfs = MountNtfs();
    ASSERT_TRUE(ntfs);
    EXPECT_EQ(GetLogicalDrives(), Bit('C') | Bit('D'));
    EXPECT_EQ(FindVolume('C')->mountPoint, ntfs->mountPoint);
}

// A letter belongs to the medium, not to the name the kernel gives it: a
// stick pulled while mounted and put back under a new name gets its letter
// back; a different stick under the old name gets a new one.
TEST_F(VolumesMounted, LettersFollowTheMedium) {
    test::VirtualDriveSpec stick;
    stick.flavour = "UsbStick";
    stick.model = "LETTER STICK";
    ASSERT_TRUE(bench.AddDrive(stick, 24 * kMiB, {{2048, 20480, "83", false}}));
    const fs::path oldName = bench.image(1);
    const fs::path newName = root.Path() / "stick-again.img";
    auto first = bench.MountRange(oldName, 2048 * kSector, 20480 * kSector, VolumeBench::Format::Ext4, 2048);
    ASSERT_TRUE(first);
    ASSERT_EQ(GetLogicalDrives(), Bit('C'));

    // Pulled while mounted: the drive list names the same medium elsewhere.
    bench.Unmount(first->mountPoint);
    fs::rename(oldName, newName);
    auto listed = [&](const fs::path& image) {
        test::VirtualDriveSpec ssd;
        ssd.model = kModel;
        ssd.image = bench.image(0);
        ssd.capacity = 96 * kMiB;
        stick.image = image;
        stick.capacity = 24 * kMiB;
        test::WriteVirtualDriveList(bench.ListPath(), {ssd, stick});
    };
    listed(newName);
    auto back = bench.MountRange(newName, 2048 * kSector, 20480 * kSector, VolumeBench::Format::Ext4, 2048);
    ASSERT_TRUE(back);
    auto volumes = ListVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].letter, 'C') << "the same stick under a new name";
    EXPECT_EQ(volumes[0].mountPoint, back->mountPoint);
    EXPECT_EQ(volumes[0].diskNumber, 1u) << "drive numbers as before: the lowest free one";
    bench.Unmount(back->mountPoint);

    // Another stick (its own disk signature) under the old name: C: stays
    // reserved for the first.
    ASSERT_TRUE(test::MakePartitionedImage(oldName, 24 * kMiB, {{2048, 20480, "83", false}}));
    listed(oldName);
    auto other = bench.MountRange(oldName, 2048 * kSector, 20480 * kSector, VolumeBench::Format::Ext4, 2048);
    ASSERT_TRUE(other);
    volumes = ListVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].letter, 'D') << "a different stick under the old name";
    EXPECT_EQ(volumes[0].diskNumber, 1u);
}

TEST_F(VolumesMounted, FileSystemAndSpaceAgreeWithTheTools) {
    const auto ntfs = MountNtfs();
    const auto ext4 = MountExt4();
    ASSERT_TRUE(ntfs && ext4);
    ASSERT_GT(ntfs->clusterBytes, 0u);
    // Something on the volume, so free and total differ.
    std::ofstream(ntfs->mountPoint / "data.bin") << std::string(300000, 'x');

    const auto fsC = GetVolumeFileSystem('C');
    ASSERT_TRUE(fsC);
    EXPECT_EQ(fsC->kind, FileSystemKind::Ntfs);   // mounted as fuseblk
    EXPECT_EQ(fsC->name, "NTFS");
    EXPECT_EQ(fsC->bytesPerSector, kSector);
    EXPECT_EQ(fsC->bytesPerSector * fsC->sectorsPerCluster, ntfs->clusterBytes);

    const auto fsD = GetVolumeFileSystem('D');
    ASSERT_TRUE(fsD);
    EXPECT_EQ(fsD->kind, FileSystemKind::Other);
    EXPECT_EQ(fsD->name, "ext4");

    for (const auto& [letter, mount] : {std::pair{'C', *ntfs}, std::pair{'D', *ext4}}) {
        SCOPED_TRACE(letter);
        EXPECT_EQ(GetDriveType(letter), kDriveFixed);
        const auto df = test::DfBytes(mount.mountPoint);
        const auto bytes = GetDiskFreeSpaceEx(letter);
        const auto clusters = GetDiskFreeSpace(letter);
        ASSERT_TRUE(df && bytes && clusters);
        EXPECT_EQ(bytes->totalBytes, df->total);
        EXPECT_EQ(bytes->freeBytesAvailable, df->available);
        EXPECT_LT(bytes->freeBytesAvailable, bytes->totalBytes);
        const uint64_t cluster = uint64_t{clusters->bytesPerSector} * clusters->sectorsPerCluster;
        EXPECT_EQ(clusters->totalClusters, df->total / cluster);
        EXPECT_EQ(clusters->freeClusters, df->available / cluster);
    }
    EXPECT_EQ(GetDriveType('E'), kDriveNoRootDir);
    EXPECT_FALSE(GetDiskFreeSpaceEx('E'));
}

TEST_F(VolumesMounted, OpenedVolumeAddressesItsPartitionAndReachesTheDisk) {
    const auto ntfs = MountNtfs();
    ASSERT_TRUE(ntfs);
    IoError error = IoError::Failed;
    auto volume = OpenVolumeByLetter('c', &error);
    ASSERT_TRUE(volume) << static_cast<int>(error);
    EXPECT_EQ(error, IoError::None);

    const auto number = volume->GetDeviceNumber();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->deviceNumber, 0u);
    EXPECT_EQ(number->partitionNumber, 1u);
    const auto& p = bench.partition(0, 0);
    EXPECT_EQ(volume->GetLength(), p.sectors * kSector);
    ASSERT_TRUE(volume->GetPartitionInfo());
    EXPECT_EQ(volume->GetPartitionInfo()->startingOffset, p.startSector * kSector);
    ASSERT_TRUE(volume->GetGeometry());
    EXPECT_EQ(volume->GetGeometry()->bytesPerSector, kSector);

    // Byte 0 of the volume is its boot sector; its last sector is the last
    // one of the partition; nothing beyond is reachable.
    std::vector<uint8_t> first(kSector), last(kSector);
    ASSERT_EQ(volume->Read(0, first), IoError::None);
    EXPECT_EQ(first, test::ReadFileBytes(bench.image(0), p.startSector * kSector, kSector));
    EXPECT_EQ(std::memcmp(first.data() + 3, "NTFS    ", 8), 0);
    ASSERT_EQ(volume->Read((p.sectors - 1) * kSector, last), IoError::None);
    EXPECT_EQ(last, test::ReadFileBytes(bench.image(0), (p.startSector + p.sectors - 1) * kSector, kSector));
    EXPECT_EQ(volume->Read(p.sectors * kSector, last), IoError::InvalidArgument);
    EXPECT_EQ(volume->Read(UINT64_MAX - 100, last), IoError::InvalidArgument);

    // IDENTIFY sent to the volume is answered by the drive below it.
    std::vector<uint8_t> identify(512);
    AtaPassThrough ata;
    ata.flags = kAtaDataIn | kAtaDrdyRequired;
    ata.current = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0};
    ata.data = identify;
    ASSERT_TRUE(volume->AtaPassThroughDirect(ata));
    std::string model;
    for (int w = 27; w < 47; ++w) model += {static_cast<char>(identify[w * 2 + 1]), static_cast<char>(identify[w * 2])};
    EXPECT_EQ(model.substr(0, std::strlen(kModel)), kModel);

    auto missing = OpenVolumeByLetter('Q', &error);
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, IoError::NotFound);
}

// Whoever holds the mount keeps the volume from being locked or dismounted,
// and it stays mounted.
TEST_F(VolumesMounted, VolumeInUseRefusesLockAndDismount) {
    const auto ntfs = MountNtfs();
    ASSERT_TRUE(ntfs);
    const fs::path file = ntfs->mountPoint / "held.txt";
    std::ofstream(file) << "held";

    struct Holder {
        const char* name;
        bool dismountBusy;   // false: only the lock refuses (the mount itself is idle)
        std::function<int()> body;   // child body; null for a bind mount
    };
    const Holder holders[] = {
        {"file open in another process", true,
         [&] { return open(file.c_str(), O_RDONLY) >= 0 ? 0 : 1; }},
        {"working directory of another process", true,
         [&] { return chdir(ntfs->mountPoint.c_str()) == 0 ? 0 : 1; }},
        {"second mount of the device", false, nullptr},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.name);
        auto volume = OpenVolumeByLetter('C');
        ASSERT_TRUE(volume);
        test::Notice ready;
        std::optional<test::ChildProcess> child;
        const fs::path bind = root.Path() / "bind";
        // Undone on every way out of this iteration.
        std::unique_ptr<const fs::path, void (*)(const fs::path*)> unbind(nullptr, [](const fs::path* p) {
            umount2(p->c_str(), MNT_DETACH);
        });
        if (h.body) {
            child.emplace(test::ChildProcess::Fork([&] {
                if (h.body() != 0) return 1;
                ready.Give();
                pause();
                return 0;
            }));
            ASSERT_TRUE(ready.Await(std::chrono::seconds(10)));
        } else {
            fs::create_directories(bind);
            ASSERT_EQ(mount(ntfs->mountPoint.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr), 0);
            unbind.reset(&bind);
        }

        EXPECT_EQ(volume->LockVolume(), IoError::Busy);
        if (h.dismountBusy) {
            EXPECT_EQ(volume->DismountVolume(), IoError::Busy);
        }
        EXPECT_TRUE(test::IsMounted(ntfs->mountPoint));

        unbind.reset();
        child.reset();
        EXPECT_TRUE(test::IsMounted(ntfs->mountPoint));
    }
}

TEST_F(VolumesMounted, IdleVolumeLocksDismountsAndUnlocks) {
    const auto ntfs = MountNtfs();
    ASSERT_TRUE(ntfs);
    std::ofstream(ntfs->mountPoint / "kept.txt") << "written before the lock";
    auto volume = OpenVolumeByLetter('C');
    ASSERT_TRUE(volume);
    const auto& p = bench.partition(0, 0);

    ASSERT_EQ(volume->LockVolume(), IoError::None);
    EXPECT_TRUE(test::IsMounted(ntfs->mountPoint));   // a lock alone keeps the mount
    EXPECT_EQ(volume->LockVolume(), IoError::None);
    ASSERT_EQ(volume->DismountVolume(), IoError::None);
    EXPECT_FALSE(test::IsMounted(ntfs->mountPoint));
    EXPECT_EQ(GetLogicalDrives() & Bit('C'), 0u);

    // Locked and dismounted: nobody else gets the device, the handle still
    // writes the partition.
    const int other = open(ntfs->device.c_str(), O_RDONLY | O_EXCL);
    EXPECT_LT(other, 0);
    if (other >= 0) close(other);
    const uint64_t spare = (p.sectors / 2) * kSector;
    std::vector<uint8_t> saved(kSector), pattern(kSector, 0xA5);
    ASSERT_EQ(volume->Read(spare, saved), IoError::None);
    ASSERT_EQ(volume->Write(spare, pattern), IoError::None);
    EXPECT_EQ(test::ReadFileBytes(bench.image(0), p.startSector * kSector + spare, kSector), pattern);
    EXPECT_EQ(volume->Write(p.sectors * kSector, pattern), IoError::InvalidArgument);
    ASSERT_EQ(volume->Write(spare, saved), IoError::None);

    ASSERT_EQ(volume->UnlockVolume(), IoError::None);
    EXPECT_EQ(volume->UnlockVolume(), IoError::InvalidArgument);
    EXPECT_EQ(volume->DismountVolume(), IoError::None);   // nothing left to unmount
    volume.reset();

    // Released: the file system mounts again, with what was written before.
    const int reopened = open(ntfs->device.c_str(), O_RDONLY | O_EXCL);
    EXPECT_GE(reopened, 0);
    if (reopened >= 0) close(reopened);
    test::TestMount again(ntfs->device, root.Path() / "again", test::TestMount::Kind::Ntfs);
    ASSERT_TRUE(again.ok());
    std::ifstream in(again.path() / "kept.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "written before the lock");
}

}  // namespace
}  // namespace care::platform
