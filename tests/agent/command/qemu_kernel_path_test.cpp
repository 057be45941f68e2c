// The kernel backend against a real Linux kernel: in the QEMU guest, with an
// AHCI disk, an NVMe disk, a disk behind a USB bridge and a USB stick, the
// guest program sends our commands through SG_IO, the block ioctls and the
// NVMe admin ioctl, then runs careagent over the same disks and asks it
// through carelink, and prints the answers beside what smartctl, hdparm,
// nvme-cli and sysfs decode in the same guest. A second boot writes a USB
// stick through the USB media requests of the service, judged here by the
// stick's image. The comparisons with a decoder are skipped when that
// decoder is not installed here.
#include "qemu_guest_fixture.h"

namespace care::test {
namespace {

const std::string kInit = kInitStart + R"INIT(# Wait for the four disks (USB storage scans after a delay).
i=0
while [ $i -lt 600 ]; do
  n=$(ls /sys/block | grep -cE '^(sd[a-z]+|nvme[0-9]+n[0-9]+)$')
  [ "$n" -ge 4 ] && break
  sleep 0.2
  i=$((i+1))
done
echo "CARE blockdevices $(ls /sys/block | tr '\n' ' ')"
export LD_LIBRARY_PATH=/care/lib
/care/command_guest
echo "CARE exit $?"
)INIT" + kInitEnd;

// The USB media boot: every disk's first partition mounted as FAT, then the
// guest program's USB half.
const std::string kUsbInit = FatInit(4, "", "usb");

TEST_F(QemuKernelPath, CommandsThroughTheKernel) {
    BuildInitramfs(kInit);
    auto v = Boot();
    ASSERT_EQ(v["done"], "1") << "guest console:\n" << console;
    SCOPED_TRACE("guest console:\n" + console);
    const auto num = [&](const std::string& key) { return std::stoll(v.count(key) ? v[key] : "-999"); };

    // AHCI disk: the direct ATA path through libata (bus SATA).
    EXPECT_EQ(v["sata.open"], "0");
    EXPECT_EQ(v["sata.bus"], "11");
    EXPECT_EQ(v["sata.bridge"], "0");
    EXPECT_EQ(v["sata.identify"], "0");
    EXPECT_EQ(num("sata.identify.status") & 0x41, 0x40);  // DRDY, no ERR: registers came back
    EXPECT_EQ(v["sata.identify.model"], kSataModel);
    EXPECT_EQ(v["sata.identify.serial"], kSataSerial);
    EXPECT_EQ(v["sata.identify.word217"], "1");
    EXPECT_EQ(v["sata.identify.trim"], "1");
    EXPECT_EQ(v["sata.smart.read"], "0");
    EXPECT_EQ(v["sata.smart.checksum"], "1");
    EXPECT_EQ(v["sata.smart.status.result"], "0");
    EXPECT_EQ(v["sata.smart.status"], "0");
    EXPECT_EQ(v["sata.refused"], "4");
    EXPECT_EQ(num("sata.refused.error") & 0x04, 0x04);  // ABRT
    EXPECT_EQ(v["sata.trim"], "0");
    EXPECT_EQ(v["sata.inquiry"], "0");
    EXPECT_EQ(v["sata.inquiry.vendor"], "ATA");
    EXPECT_EQ(v["sata.capacity"], "0");
    EXPECT_EQ(num("sata.capacity.last"), static_cast<long long>(kSataBytes / 512 - 1));
    EXPECT_EQ(v["sata.capacity.block"], "512");
    EXPECT_GT(num("sata.maxtransfer"), 0);
    EXPECT_EQ(v["sata.trusted"], "7");
    EXPECT_EQ(num("sata.trusted.kind"), static_cast<long long>(platform::PassThroughKind::NotSupported))
        << "the kernel has no trusted computing to translate to on this disk";

    // The same disk through libata's own SCSI/ATA translation, as if behind a
    // bridge: CK_COND answers come back as CHECK CONDITION with the registers.
    EXPECT_EQ(v["satl.open"], "0");
    EXPECT_EQ(v["satl.bridge"], "1");
    EXPECT_EQ(v["satl.identify"], "0");
    EXPECT_EQ(v["satl.identify.model"], kSataModel);
    EXPECT_EQ(v["satl.smart.read"], "0");
    EXPECT_EQ(v["satl.smart.checksum"], "1");
    EXPECT_EQ(v["satl.smart.status.result"], "0");
    EXPECT_EQ(v["satl.smart.status"], "0");
    EXPECT_EQ(v["satl.refused"], "4");
    EXPECT_EQ(v["satl.trim"], "0");

    // NVMe: identity through the admin command; no ATA; INQUIRY and READ
    // CAPACITY as the platform translates them from the identify data.
    EXPECT_EQ(v["nvme.open"], "0");
    EXPECT_EQ(v["nvme.bus"], "17");
    EXPECT_EQ(v["nvme.identify"], "1");
    EXPECT_EQ(v["nvme.identify.serial"], kNvmeSerial);
    EXPECT_FALSE(v["nvme.identify.model"].empty());
    EXPECT_EQ(v["nvme.ata"], "7");
    EXPECT_EQ(v["nvme.inquiry"], "0");
    EXPECT_EQ(v["nvme.inquiry.vendor"], "NVMe");
    EXPECT_EQ(v["nvme.inquiry.product"], v["nvme.identify.model"].substr(0, 16));
    EXPECT_EQ(v["nvme.inquiry.serial"], std::string(kNvmeSerial).substr(0, 8));
    EXPECT_EQ(v["nvme.capacity"], "0");
    EXPECT_EQ(num("nvme.capacity.last"), static_cast<long long>(kNvmeBytes / 512 - 1));
    EXPECT_EQ(v["nvme.capacity.block"], "512");
    EXPECT_EQ(v["nvme.untranslated"], "255") << "refused, not hung";
    EXPECT_EQ(num("nvme.untranslated.kind"), static_cast<long long>(platform::PassThroughKind::NotSupported));

    // Behind a USB bridge: ATA goes as SAT; this bridge has no translation
    // layer and answers CHECK CONDITION.
    EXPECT_EQ(v["usb.open"], "0");
    EXPECT_EQ(v["usb.bus"], "7");
    EXPECT_EQ(v["usb.bridge"], "1");
    EXPECT_EQ(v["usb.identify"], "4");
    EXPECT_EQ(v["usb.inquiry"], "0");
    EXPECT_EQ(v["usb.inquiry.vendor"], "QEMU");
    EXPECT_EQ(num("usb.capacity.last"), static_cast<long long>(kUsbBytes / 512 - 1));
    EXPECT_EQ(v["usb.refused"], "4");
    EXPECT_EQ(v["usb.refused.sensekey"], "5");  // ILLEGAL REQUEST

    // A removable USB medium is no bridge: ATA goes the direct path, which
    // the kernel cannot carry to it.
    EXPECT_EQ(v["stick.bus"], "7");
    EXPECT_EQ(v["stick.bridge"], "0");
    EXPECT_EQ(v["stick.identify"], "7");
    EXPECT_EQ(v["stick.inquiry"], "0");

    // The service over the same disks, through carelink, against the
    // independent decoders of the guest.
    ASSERT_EQ(v["svc.running"], "1");
    EXPECT_EQ(v["svc.exit"], "0");
    const auto same = [&](const std::string& svc, const std::string& oracle) {
        EXPECT_FALSE(v[oracle].empty()) << oracle;
        EXPECT_EQ(v[svc], v[oracle]) << svc << " against " << oracle;
    };
    EXPECT_EQ(v["svc.sata.rc"], "0");
    EXPECT_EQ(v["svc.sata.number"], v["sata.number"]);
    EXPECT_EQ(v["svc.sata.sectorsize"], "512");
    EXPECT_EQ(num("svc.sata.sectors"), static_cast<long long>(kSataBytes / 512));
    EXPECT_EQ(std::stoul(v["svc.sata.flags"], nullptr, 16) & 0x4C0, 0u) << "not NVMe, not rotating, not USB";
    EXPECT_EQ(v["svc.sata.model"], kSataModel);
    EXPECT_EQ(v["svc.sata.serial"], kSataSerial);
    EXPECT_EQ(v["svc.sata.identify.rc"], "0");
    EXPECT_EQ(v["svc.sata.identify.model"], kSataModel);
    EXPECT_EQ(v["svc.sata.smart.rc"], "0");
    if (decoders.count("smartctl")) {
        same("svc.sata.model", "oracle.sata.model");
        same("svc.sata.serial", "oracle.sata.serial");
        same("svc.sata.firmware", "oracle.sata.firmware");
        EXPECT_EQ(num("svc.sata.sectors") * 512, num("oracle.sata.bytes"));
        // Every attribute: id, current, worst, threshold, raw.
        int attributes = 0;
        for (const auto& [key, value] : v) {
            if (key.rfind("oracle.sata.attr.", 0) != 0) continue;
            ++attributes;
            same("svc.sata.attr." + key.substr(17), key);
        }
        EXPECT_GT(attributes, 0);
        for (const auto& [key, value] : v) {
            if (key.rfind("svc.sata.attr.", 0) != 0) continue;
            EXPECT_TRUE(v.count("oracle.sata.attr." + key.substr(14))) << key;
        }
    }
    if (decoders.count("hdparm")) {
        same("svc.sata.model", "oracle.sata.hdparm.model");
        same("svc.sata.serial", "oracle.sata.hdparm.serial");
        same("svc.sata.firmware", "oracle.sata.hdparm.firmware");
        same("svc.sata.sectors", "oracle.sata.hdparm.sectors");
        same("svc.sata.sectorsize", "oracle.sata.hdparm.sectorsize");
    }

    // NVMe: the record's identity is the translated INQUIRY's (16 model
    // characters, 4 of the firmware, 8 of the serial), flags 0x400 and 0x80.
    EXPECT_EQ(v["svc.nvme.rc"], "0");
    EXPECT_EQ(v["svc.nvme.number"], v["nvme.number"]);
    EXPECT_EQ(std::stoul(v["svc.nvme.flags"], nullptr, 16), 0x480u);
    EXPECT_EQ(num("svc.nvme.sectors"), static_cast<long long>(kNvmeBytes / 512));
    EXPECT_EQ(v["svc.nvme.sectorsize"], "512");
    EXPECT_EQ(v["svc.nvme.serial"], std::string(kNvmeSerial).substr(0, 8));
    if (decoders.count("nvme")) {
        const auto cut = [](std::string s, std::size_t n) {
            s = s.substr(0, n);
            return s.substr(0, s.find_last_not_of(' ') + 1);
        };
        EXPECT_EQ(v["svc.nvme.model"], cut(v["oracle.nvme.model"], 16));
        EXPECT_EQ(v["svc.nvme.firmware"], cut(v["oracle.nvme.firmware"], 4));
        EXPECT_EQ(v["svc.nvme.serial"], cut(v["oracle.nvme.serial"], 8));
        same("svc.nvme.sectors", "oracle.nvme.nsze");
        same("svc.nvme.sectorsize", "oracle.nvme.sectorsize");
    }

    // USB: the removable stick is no fixed disk (the open failure); this
    // bridge has no SAT layer, so the record ends with its IDENTIFY's CHECK
    // CONDITION. sysfs agrees with what our SCSI commands read.
    EXPECT_EQ(v["svc.stick.rc"], "5");
    EXPECT_EQ(v["oracle.stick.removable"], "1");
    EXPECT_EQ(v["svc.usb.rc"], "4");
    EXPECT_EQ(v["oracle.usb.removable"], "0");
    EXPECT_EQ(v["oracle.usb.vendor"], v["usb.inquiry.vendor"]);
    EXPECT_EQ(num("oracle.usb.bytes"), num("usb.capacity.last") * 512 + 512);
    EXPECT_EQ(num("oracle.stick.bytes"), static_cast<long long>(kUsbBytes));

    // The stick pulled out and put back while the service runs: every other
    // disk keeps its number and its drive record; the stick's number stays
    // free while it is out and the stick, a new device now, takes it again
    // as the lowest free one.
    const auto numbers = [&](const std::string& phase) {
        std::map<std::string, std::string> m;
        std::istringstream in(v["plug." + phase + ".numbers"]);
        for (std::string item; std::getline(in, item, ',');) {
            const auto eq = item.find('=');
            if (eq != std::string::npos) m[item.substr(0, eq)] = item.substr(eq + 1);
        }
        return m;
    };
    const std::string stick = fs::path(v["stick.path"]).filename().string();
    const auto before = numbers("before"), removed = numbers("removed"), added = numbers("added");
    ASSERT_TRUE(before.count(stick)) << v["plug.before.numbers"];
    EXPECT_EQ(v["plug.removed"], "1");
    EXPECT_EQ(v["plug.added"], "1");
    auto withoutStick = before;
    withoutStick.erase(stick);
    EXPECT_EQ(removed, withoutStick);
    std::map<std::string, std::string> newcomers;
    for (const auto& [name, number] : added)
        if (!removed.count(name)) newcomers[name] = number;
    ASSERT_EQ(newcomers.size(), 1u) << v["plug.added.numbers"];
    EXPECT_EQ(newcomers.begin()->second, before.at(stick));
    for (const auto& [name, number] : removed) EXPECT_EQ(added.count(name) ? added.at(name) : "", number) << name;
    for (int n = 0; n < 6; ++n) {
        const std::string key = ".record." + std::to_string(n);
        EXPECT_EQ(v["plug.removed" + key], v["plug.before" + key]) << "drive " << n;
        EXPECT_EQ(v["plug.added" + key], v["plug.before" + key]) << "drive " << n;
    }

    // Both TRIMs reached the image: bytes 1-2 MiB and 3-4 MiB are holes, the
    // rest is data.
    const int fd = open(sata.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_HOLE), 1 << 20);
    EXPECT_EQ(lseek(fd, 1 << 20, SEEK_DATA), 2 << 20);
    EXPECT_EQ(lseek(fd, 2 << 20, SEEK_HOLE), 3 << 20);
    EXPECT_EQ(lseek(fd, 3 << 20, SEEK_DATA), 4 << 20);
    EXPECT_EQ(lseek(fd, 4 << 20, SEEK_HOLE), static_cast<off_t>(kSataBytes));
    close(fd);
}

// The USB media requests on the real kernel: an AHCI disk, an NVMe disk, a
// fixed disk behind a USB bridge and a removable USB stick, each with a FAT
// volume mounted in the guest. Only the stick is listed; its volume is
// unmounted by the open and cannot be mounted again while the service holds
// the disk; the pattern written in 64-sector requests reaches the stick's
// image here byte for byte and nothing past it changes; after the close the
// guest's kernel lists the partition of the table the pattern carries.
TEST_F(QemuKernelPath, UsbMediaThroughTheKernel) {
    if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
    const fs::path stickImage = work / "stick.img";
    ASSERT_TRUE(MakeFatDisk(work / "sata.img", kFatDiskBytes, "CARESATA"));
    ASSERT_TRUE(MakeFatDisk(work / "nvme.img", kFatDiskBytes, "CARENVME"));
    ASSERT_TRUE(MakeFatDisk(work / "usb.img", kFatDiskBytes, "CAREUSB"));
    ASSERT_TRUE(MakeFatDisk(stickImage, kUsbBytes, "CARESTICK"));
    const auto before = ReadFileBytes(stickImage, 0, kUsbBytes);

    BuildInitramfs(kUsbInit, {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "nvme", "xhci_pci",
                              "usb_storage", "vfat", "nls_cp437", "nls_ascii", "nls_utf8"});
    std::vector<std::string> devices = AhciDisk(work / "sata.img");
    const std::vector<std::string> others = OtherDisks(work / "nvme.img", work / "usb.img", stickImage, "");
    devices.insert(devices.end(), others.begin(), others.end());
    auto v = RunGuest(devices);
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["exit"], "0");
    int mounts = 0;
    for (const auto& [key, value] : v) {
        if (key.rfind("mount.", 0) != 0) continue;
        ++mounts;
        EXPECT_EQ(value, "0") << key;
    }
    EXPECT_EQ(mounts, 4) << "every disk's volume is mounted, so each one has a letter";

    // The guest's own view: one removable disk, the stick.
    std::string stick;
    for (const auto& [key, value] : v) {
        const auto dot = key.rfind(".removable");
        if (key.rfind("disk.", 0) != 0 || dot == std::string::npos || value != "1") continue;
        EXPECT_TRUE(stick.empty()) << "a second removable disk: " << key;
        stick = key.substr(5, dot - 5);
    }
    ASSERT_FALSE(stick.empty());
    EXPECT_EQ(v["disk." + stick + ".mounted"], "1");

    // The list: the stick alone, named and sized as sysfs has it, with the
    // one letter of its volume.
    ASSERT_EQ(v["usb.running"], "1");
    EXPECT_EQ(v["usb.list"], "6000");
    ASSERT_EQ(v["usb.list.count"], "1");
    EXPECT_EQ(v["usb.list.0.disk"], stick);
    EXPECT_EQ(v["usb.list.0.name"],
              v["disk." + stick + ".vendor"] + " " + v["disk." + stick + ".model"] + " USB Device");
    EXPECT_EQ(v["usb.list.0.last"], std::to_string(kUsbBytes / 512 - 1));
    EXPECT_EQ(v["usb.list.0.block"], "512");
    const uint32_t mask = static_cast<uint32_t>(std::stoul(v["usb.list.0.mask"]));
    EXPECT_EQ(std::popcount(mask), 1);
    EXPECT_GE(mask, 1u << 2) << "no A: or B:";

    // Open, write, close.
    EXPECT_EQ(v["usb.open"], "0");
    for (const auto& [key, value] : v) {
        if (key.rfind("usb.open.mounted.", 0) != 0) continue;
        EXPECT_EQ(value, key == "usb.open.mounted." + stick ? "0" : "1")
            << key << ": the open unmounts the stick's volume and no other";
    }
    EXPECT_EQ(v.count("usb.open.mounted." + stick), 1u);
    EXPECT_EQ(v["usb.open.mountagain"], std::to_string(EBUSY)) << "and keeps it from being mounted again";
    EXPECT_EQ(v["usb.write.requests"], "16");
    EXPECT_EQ(v["usb.write.last"], "40");
    EXPECT_EQ(v["usb.write.failed"], "0") << "first failure " << v["usb.write.first"];
    EXPECT_EQ(v["usb.close"], "6000");
    EXPECT_EQ(v["usb.close.partition.start"], std::to_string(guest::kUsbPatternPartitionStart))
        << "the close lets the kernel read the written partition table";
    EXPECT_EQ(v["usb.close.partition.size"], std::to_string(guest::kUsbPatternPartitionSectors));
    EXPECT_EQ(v["usb.readback"], "1") << "the guest reads the pattern back from the medium";
    EXPECT_EQ(v["usb.exit"], "0");

    const auto after = ReadFileBytes(stickImage, 0, kUsbBytes);
    const auto pattern = guest::UsbPattern();
    ASSERT_EQ(after.size(), before.size());
    std::vector<uint8_t> expected = before;
    std::copy(pattern.begin(), pattern.end(), expected.begin());
    EXPECT_EQ(FirstDifference(after, expected, 0, pattern.size()), -1) << "the pattern";
    EXPECT_EQ(FirstDifference(after, expected, pattern.size(), after.size()), -1) << "the rest of the stick";
}

}  // namespace
}  // namespace care::test
