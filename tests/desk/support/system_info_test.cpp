// The system collector over a fake machine tree (exact values), and over
// the machine itself against the system's own tools.
#include "desk/support/system_info.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;

class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by the process id so that concurrent runs of the test binary get separate trees;
        // removed first in case an earlier run left one.
        root = fs::temp_directory_path() / ("fake_machine." + std::to_string(::getpid()));
        fs::remove_all(root);
        // Two processors with different values. The core count taken is the first one's 4, not the
        // second's 16.
        Write("proc/cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineTest\ncpu family\t: 6\nmodel\t\t: 85\nmodel name\t: Test CPU 3000\n"
              "stepping\t: 7\ncpu MHz\t\t: 2100.000\nphysical id\t: 0\ncpu cores\t: 4\n\n"
              "processor\t: 1\nvendor_id\t: OtherVendor\ncpu family\t: 9\nmodel\t\t: 1\nmodel name\t: Second CPU\n"
              "stepping\t: 1\nphysical id\t: 1\ncpu cores\t: 16\n\n");
        // The maximum frequency is given in kHz, so 3500000 / 1000 gives the 3500 expected for
        // maxClockSpeed; the 2100 in cpuinfo is not what gets reported.
        Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3500000\n");
        // Values in kB become bytes by multiplying by 1024. The page file is CommitLimit, 4000000
        // kB, and its free part is CommitLimit minus Committed_AS, 3000000 kB. Available memory
        // comes from MemAvailable, not MemFree.
        Write("proc/meminfo",
              "MemTotal:        8000000 kB\nMemFree:  1 kB\nMemAvailable:    6000000 kB\nSwapTotal: 0 kB\n"
              "CommitLimit:     4000000 kB\nCommitted_AS:    1000000 kB\n");
        // VmSize, 200000 kB, is what the test expects as totalVirtual minus availableVirtual.
        Write("proc/self/status", "Name:\tcaredesk\nVmSize:\t  200000 kB\n");
        Write("etc/os-release", "NAME=\"Test OS\"\nPRETTY_NAME=\"Test OS 12 (fake)\"\nID=test\n");
        Write("proc/sys/kernel/osrelease", "6.1.0-test\n");
        Write("proc/sys/kernel/version", "#1 SMP Test\n");
        Write("proc/sys/kernel/arch", "x86_64\n");
        Write("sys/class/dmi/id/board_vendor", "Board Maker\n");
        Write("sys/class/dmi/id/board_name", "Board 9\n");
        Write("sys/class/dmi/id/bios_version", "1.23\n");
        Write("sys/class/dmi/id/bios_date", "01/02/2025\n");
        // proc and cgroup are kernel file systems and are dropped. / appears twice but is listed
        // once, and tmpfs stays as a RAM disk. \040 is the mount table's octal escape for a space,
        // which gives "/media/my stick".
        Write("proc/self/mounts",
              "proc /proc proc rw 0 0\n"
              "/dev/sda2 / ext4 rw 0 0\n"
              "/dev/sdb1 /media/my\\040stick vfat rw 0 0\n"
              "tmpfs /run tmpfs rw 0 0\n"
              "cgroup /sys/fs/cgroup/cpu cgroup rw 0 0\n"
              "/dev/sda2 / ext4 rw 0 0\n");
        Write("sys/class/block/sda/removable", "0\n");
        // As in sysfs, each partition is a symbolic link to a directory inside its disk's
        // directory, so sda2 and sdb1 take their removable flags from sda and sdb.
        Write("sys/class/block/sda/sda2/partition", "2\n");
        fs::create_directory_symlink("sda/sda2", root / "sys/class/block/sda2");
        Write("sys/class/block/sdb/removable", "1\n");
        Write("sys/class/block/sdb/sdb1/partition", "1\n");
        fs::create_directory_symlink("sdb/sdb1", root / "sys/class/block/sdb1");
        fs::create_directories(root / "dev/disk/by-label");
        // Label links escape a space as \x20, so this name decodes to the volume name "MY STICK",
        // and its target names sdb1.
        fs::create_symlink("../../sdb1", root / "dev/disk/by-label/MY\\x20STICK");
        Write("sys/bus/pci/devices/0000:00:1f.2/vendor", "0x8086\n");
        Write("sys/bus/pci/devices/0000:00:1f.2/device", "0x2922\n");
        fs::create_directories(root / "sys/bus/pci/drivers/ahci");
        // The device's driver link resolves to drivers/ahci, and the module's version 3.0 packs to
        // 0x0003000000000000.
        fs::create_directory_symlink("../../../../bus/pci/drivers/ahci", root / "sys/bus/pci/devices/0000:00:1f.2/driver");
        Write("sys/module/ahci/version", "3.0\n");
        // A USB device with only a product name: no driver is found, so driver stays empty and its
        // version and date stay 0.
        Write("sys/bus/usb/devices/1-1/product", "Flash Stick\n");
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    SystemSources Sources() {
        SystemSources s;
        s.root = root;
        // Replaces the free-space query. Only / and the stick have sizes; any other mount point
        // gets nullopt and is listed with size 0, as /run is.
        s.space = [](const std::string& mountPoint) -> std::optional<VolumeSpace> {
            static const std::map<std::string, VolumeSpace> sizes = {
                {"/", {500'000'000'000, 123'000'000'000}}, {"/media/my stick", {8'000'000'000, 7'000'000'000}}};
            const auto it = sizes.find(mountPoint);
            if (it == sizes.end()) return std::nullopt;
            return it->second;
        };
        return s;
    }
    fs::path root;
};

TEST_F(FakeMachine, EveryFieldComesFromItsFile) {
    _SYSTEM_REPORT_INFO info;
    // Stale values, including five leftover disks, must be replaced rather than kept or appended
    // to.
    info.processorName = "left over";
    info.logicalDisks.resize(5);
    ASSERT_TRUE(CollectSystemInfo(info, Sources()));

    EXPECT_EQ(info.processorName, "Test CPU 3000");   // the first processor only
    EXPECT_EQ(info.processorDescription, "GenuineTest Family 6 Model 85 Stepping 7");
    EXPECT_EQ(info.numberOfCores, 4);
    EXPECT_EQ(info.maxClockSpeed, 3500);
    EXPECT_EQ(info.osCaption, "Test OS 12 (fake)");
    EXPECT_EQ(info.osVersion, "6.1.0-test");
    EXPECT_EQ(info.osBuildNumber, "#1 SMP Test");
    EXPECT_EQ(info.osArchitecture, "x86_64");
    EXPECT_EQ(info.osServicePack, "");
    EXPECT_EQ(info.boardManufacturer, "Board Maker");
    EXPECT_EQ(info.boardProduct, "Board 9");
    EXPECT_EQ(info.biosVersion, "1.23");
    EXPECT_EQ(info.biosReleaseDate, "01/02/2025");
    EXPECT_EQ(info.totalPhysical, 8'000'000ull * 1024);
    EXPECT_EQ(info.availablePhysical, 6'000'000ull * 1024);
    EXPECT_EQ(info.totalPageFile, 4'000'000ull * 1024);
    EXPECT_EQ(info.availablePageFile, 3'000'000ull * 1024);
    EXPECT_EQ(info.totalVirtual - info.availableVirtual, 200'000ull * 1024);

    // The root once, the stick with its label, the memory file system; not
    // the kernel's own file systems.
    ASSERT_EQ(info.logicalDisks.size(), 3u);
    const auto& sys = info.logicalDisks[0];
    EXPECT_EQ(sys.name, "/");
    EXPECT_EQ(sys.driveType, kDiskFixed);
    EXPECT_EQ(sys.fileSystem, "ext4");
    EXPECT_EQ(sys.volumeName, "");
    EXPECT_EQ(sys.size, 500'000'000'000u);
    EXPECT_EQ(sys.freeSpace, 123'000'000'000u);
    const auto& stick = info.logicalDisks[1];
    EXPECT_EQ(stick.name, "/media/my stick");
    EXPECT_EQ(stick.driveType, kDiskRemovable);
    EXPECT_EQ(stick.fileSystem, "vfat");
    EXPECT_EQ(stick.volumeName, "MY STICK");
    EXPECT_EQ(stick.size, 8'000'000'000u);
    const auto& ram = info.logicalDisks[2];
    EXPECT_EQ(ram.name, "/run");
    EXPECT_EQ(ram.driveType, kDiskRam);
    EXPECT_EQ(ram.size, 0u);   // no size known: 0, listed all the same

    ASSERT_EQ(info.devices.size(), 2u);
    EXPECT_EQ(info.devices[0].deviceClass, "pci");
    EXPECT_EQ(info.devices[0].name, "pci device 8086:2922");
    EXPECT_EQ(info.devices[0].driver, "ahci");
    EXPECT_EQ(info.devices[0].driverVersion, 0x0003000000000000ull);
    EXPECT_EQ(info.devices[1].deviceClass, "usb");
    EXPECT_EQ(info.devices[1].name, "Flash Stick");
    EXPECT_EQ(info.devices[1].driver, "");
    EXPECT_EQ(info.devices[1].driverVersion, 0u);
    EXPECT_EQ(info.devices[1].driverDate, 0u);

    FreeSystemInfo(info);
    EXPECT_TRUE(info.logicalDisks.empty());
    EXPECT_TRUE(info.processorName.empty());
}

// A volume is removable when its disk is: a stick's partition or a whole
// stick by the kernel's flag of the disk, a virtual stick behind a loop
// device (which the kernel shows as fixed) by the drive layer.
TEST_F(FakeMachine, VolumesOfRemovableDisksAreRemovable) {
    // sdb1 is a partition of the removable sdb from SetUp and sdc is a whole removable disk. loop3
    // and loop4 are disks the kernel shows as fixed, and only /media/virtual is known to the drive
    // layer as removable.
    Write("proc/self/mounts",
          "/dev/sda2 / ext4 rw 0 0\n"
          "/dev/sdb1 /media/stick vfat rw 0 0\n"
          "/dev/sdc /media/whole vfat rw 0 0\n"
          "/dev/loop3 /media/virtual fuseblk rw 0 0\n"
          "/dev/loop4 /media/image ext4 rw 0 0\n");
    Write("sys/class/block/sdc/removable", "1\n");
    Write("sys/class/block/loop3/removable", "0\n");
    Write("sys/class/block/loop4/removable", "0\n");
    SystemSources sources = Sources();
    sources.removableMounts = [] { return std::set<std::string>{"/media/virtual"}; };
    const struct {
        bool driveLayer;
        std::vector<int32_t> types;
    } cases[] = {
        {true, {kDiskFixed, kDiskRemovable, kDiskRemovable, kDiskRemovable, kDiskFixed}},
        {false, {kDiskFixed, kDiskRemovable, kDiskRemovable, kDiskFixed, kDiskFixed}},
    };
    for (const auto& c : cases) {
        // The case with the drive layer has to run first, because this line clears removableMounts
        // for good; after that, loop3 falls back to the kernel's fixed flag.
        if (!c.driveLayer) sources.removableMounts = nullptr;
        _SYSTEM_REPORT_INFO info;
        CollectSystemInfo(info, sources);
        std::vector<int32_t> types;
        for (const auto& d : info.logicalDisks) types.push_back(d.driveType);
        EXPECT_EQ(types, c.types) << "drive layer " << c.driveLayer;
    }
}

// Each device's driver version comes from the kernel module behind the
// driver (whose name may differ from the driver's), else the module's
// source checksum, else the kernel's release for a driver built in.
TEST_F(FakeMachine, DriverVersionsComeFromTheirKernelModules) {
    fs::remove_all(root / "sys/bus");
    // Builds a device, its driver directory and the device's driver link, plus the driver's module
    // link when a module is named. Both relative targets climb four levels from the link's
    // directory up to sys/ before descending.
    const auto bind = [&](const std::string& device, const std::string& driver, const std::string& module) {
        fs::create_directories(root / "sys/bus/pci/devices" / device);
        fs::create_directories(root / "sys/bus/pci/drivers" / driver);
        fs::create_directory_symlink("../../../../bus/pci/drivers/" + driver, root / "sys/bus/pci/devices" / device / "driver");
        if (!module.empty())
            fs::create_directory_symlink("../../../../module/" + module, root / "sys/bus/pci/drivers" / driver / "module");
    };
    // version is used ahead of srcversion, and the -k suffix is dropped, so 3.2.6 packs to
    // 0x0003000200060000.
    bind("0000:00:01.0", "e1000e", "e1000e");
    Write("sys/module/e1000e/version", "3.2.6-k\n");
    Write("sys/module/e1000e/srcversion", "0123456789ABCDEF0123456\n");
    // The driver is virtio-pci but its module is virtio_pci, which can only be found through the
    // module link.
    bind("0000:00:02.0", "virtio-pci", "virtio_pci");
    Write("sys/module/virtio_pci/version", "1.0.2\n");
    // With only a srcversion, its first 16 hex digits become the value.
    bind("0000:00:03.0", "snd_hda_intel", "snd_hda_intel");
    Write("sys/module/snd_hda_intel/srcversion", "6C1F3A9B5A0E7C4D2F8A1B3\n");
    // With no module link the driver counts as built in, and only the numeric 6.1.0 of the release
    // is packed.
    bind("0000:00:04.0", "serial8250", "");
    fs::create_directories(root / "sys/bus/pci/devices/0000:00:05.0");   // no driver bound

    _SYSTEM_REPORT_INFO info;
    ASSERT_TRUE(CollectSystemInfo(info, Sources()));
    std::vector<std::pair<std::string, uint64_t>> drivers;
    for (const auto& d : info.devices) drivers.emplace_back(d.driver, d.driverVersion);
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"e1000e", 0x0003000200060000ull},
        {"virtio-pci", 0x0001000000020000ull},
        {"snd_hda_intel", 0x6C1F3A9B5A0E7C4Dull},
        {"serial8250", 0x0006000100000000ull},   // the kernel's release, 6.1.0-test
        {"", 0u},
    };
    // The expected list follows the device directories' names in order.
    EXPECT_EQ(drivers, expected);
}

TEST(SystemInfo, DriverVersionsPackIntoFourParts) {
    // Up to four dot-separated parts of 16 bits each, with the first part in the top bits.
    EXPECT_EQ(PackDriverVersion("1.2.3.4"), 0x0001000200030004ull);
    EXPECT_EQ(PackDriverVersion("10.0"), 0x000A000000000000ull);
    EXPECT_EQ(PackDriverVersion(""), 0u);
    // 70000 is 0x11170, more than 16 bits, so only its low 16 bits, 0x1170, are kept. The second
    // part stops at the dash, giving 1.
    EXPECT_EQ(PackDriverVersion("70000.1-rc2"), 0x1170000100000000ull);
    // Source versions are hex digits placed from the top. At most 16 are used, a shorter text such
    // as abc is left-aligned, lower case counts, and a text that is not hex gives 0.
    EXPECT_EQ(PackSourceVersion("6C1F3A9B5A0E7C4D2F8A1B3"), 0x6C1F3A9B5A0E7C4Dull);
    EXPECT_EQ(PackSourceVersion("abc"), 0xABC0000000000000ull);
    EXPECT_EQ(PackSourceVersion(""), 0u);
    EXPECT_EQ(PackSourceVersion("xyz"), 0u);
}

// On the machine: a virtual stick's volume sits on a loop device, which
// the kernel shows as fixed; the drive layer knows the stick is removable.
TEST(SystemInfo, AVirtualSticksVolumeIsRemovable) {
    // Needs loop mounts; the helper gives a reason when the machine cannot make them.
    if (const auto reason = test::MountSkipReason()) GTEST_SKIP() << *reason;
    care::test::CareRoot root;
    test::VolumeBench bench(root.Path());
    // Two 64 MiB images (64 << 20 bytes), each with a single partition that starts at sector 2048
    // and is 32768 sectors long.
    test::VirtualDriveSpec ssd{"SataSsd", "SSDCare Report SSD", root.Path() / "ssd.img", 64 << 20, {}};
    test::VirtualDriveSpec stick{"UsbStick", "SSDCare Report Stick", root.Path() / "stick.img", 64 << 20, {}};
    ASSERT_TRUE(bench.AddDrive(ssd, 64 << 20, {{2048, 32768, "83", false}}));
    ASSERT_TRUE(bench.AddDrive(stick, 64 << 20, {{2048, 32768, "83", false}}));
    const auto ssdVolume = bench.MountPartition(0, 0, test::VolumeBench::Format::Ext4);
    const auto stickVolume = bench.MountPartition(1, 0, test::VolumeBench::Format::Ext4);
    ASSERT_TRUE(ssdVolume && stickVolume);

    _SYSTEM_REPORT_INFO info;
    // Without sources the collector reads the real machine, where both volumes sit on loop
    // devices.
    ASSERT_TRUE(CollectSystemInfo(info));
    std::map<std::string, int32_t> types;
    for (const auto& d : info.logicalDisks) types[d.name] = d.driveType;
    EXPECT_EQ(types[stickVolume->mountPoint.string()], kDiskRemovable);
    EXPECT_EQ(types[ssdVolume->mountPoint.string()], kDiskFixed);
}

// Finds the first line that starts with row (rfind at 0 is a prefix test) and reads column + 1
// whitespace-separated fields, so field 0 is the label. For "Mem: 8000 300" with column 1 it gives
// 8000, and it returns 0 when no line matches.
uint64_t Column(const std::string& out, const std::string& row, int column) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(row, 0) != 0) continue;
        std::istringstream fields(line);
        std::string v;
        for (int i = 0; i <= column; ++i) fields >> v;
        return std::stoull(v);
    }
    return 0;
}

TEST(SystemInfo, TheMachineAgreesWithItsOwnTools) {
    // A single missing tool skips the whole test rather than comparing against nothing.
    for (const char* tool : {"free", "nproc", "lscpu", "df"})
        if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    care::test::CareRoot root;   // the drive layer's letters and lists, the test's own
    _SYSTEM_REPORT_INFO info;
    ASSERT_TRUE(CollectSystemInfo(info));
    // free -b reports bytes, and column 1 of its Mem: row is the total.
    EXPECT_EQ(info.totalPhysical, Column(test::RunTool({"free", "-b"}).out, "Mem:", 1));
    const std::string lscpu = test::RunTool({"lscpu"}).out;
    const auto at = lscpu.find("Core(s) per socket:");
    if (at != std::string::npos) {
        // at + 19 skips the 19-character label, and stoi skips the spaces after it. This is
        // checked only when lscpu prints that line.
        EXPECT_EQ(info.numberOfCores, std::stoi(lscpu.substr(at + 19)));
    }
    // The core count may not exceed the number of all processors that nproc reports.
    EXPECT_LE(info.numberOfCores, std::stoi(test::RunTool({"nproc", "--all"}).out));
    EXPECT_FALSE(info.osVersion.empty());
    EXPECT_FALSE(info.devices.empty());
    // Each volume's size as df gives it (mounts of other tests may come and go).
    int compared = 0;
    for (const auto& d : info.logicalDisks) {
        // Volumes of unknown size are skipped, because df would have nothing to match against.
        if (d.size == 0) continue;
        const test::ToolRun df = test::RunTool({"df", "-B1", "--output=size,target", d.name});
        std::istringstream in(df.out);
        std::string header, target;
        uint64_t size = 0;
        std::getline(in, header);
        // df on a path reports the file system holding it. A mount point that vanished in the
        // meantime therefore shows another target and is skipped, as is a failed run.
        if (df.status != 0 || !(in >> size >> target) || target != d.name) continue;
        EXPECT_EQ(d.size, size) << d.name;
        EXPECT_LE(d.freeSpace, d.size) << d.name;
        ++compared;
    }
    // At least one volume must actually have been compared.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace care::desk
