// Drive letters on a real kernel, in the QEMU guest: a USB stick with an
// MBR and a FAT32 partition is pulled while mounted and put back, which the
// kernel names anew because the stale mount still holds the old name; then
// a different stick takes the old name. The guest lists the volumes through
// the service's own volume code, asks the running service for its USB drive
// list, and checks the kernel names and the media with its own decoders
// (sysfs, /proc/partitions, blkid).
#include "qemu_guest_fixture.h"

namespace care::test {
namespace {

constexpr uint64_t kStickBytes = 64ull << 20;   // room for the clusters of FAT32
constexpr uint32_t kFirstSignature = 0x5EED0001;
constexpr uint32_t kOtherSignature = 0x5EED0002;

const std::string kLettersInit = kInitStart + R"INIT(export LD_LIBRARY_PATH=/care/lib
/care/command_guest letters
echo "CARE exit $?"
)INIT" + kInitEnd;

// A stick's image: an MBR with disk signature `signature` and one FAT32
// partition from kFatStart to the end. Both sticks of the test carry the
// same label and volume serial, so only the signature tells them apart.
bool MakeFat32Stick(const fs::path& image, uint32_t signature) {
    const uint64_t sectors = kStickBytes / 512 - kFatStart;
    if (!MakePartitionedImage(image, kStickBytes, {{kFatStart, sectors, "c", false}})) return false;
    if (RunTool({"mkfs.fat", "-F", "32", "-S", "512", "-s", "1", "--offset", std::to_string(kFatStart), "-h",
                 std::to_string(kFatStart), "-i", "CA4E57C4", "-n", "CARESTICK", image.string(),
                 std::to_string(sectors / 2)})
            .status != 0)
        return false;
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t le[4];
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(signature >> (8 * i));
    out.seekp(440);
    out.write(reinterpret_cast<const char*>(le), 4);
    return static_cast<bool>(out);
}

std::string Hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// "a=1,b=2" as a map.
std::map<std::string, std::string> Pairs(const std::string& list) {
    std::map<std::string, std::string> m;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        const auto eq = item.find('=');
        if (eq != std::string::npos) m[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return m;
}

std::set<std::string> Items(const std::string& list) {
    std::set<std::string> s;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) s.insert(item);
    return s;
}

// The lowest drive number nobody holds.
std::string LowestFree(const std::map<std::string, std::string>& numbers) {
    std::set<int> used;
    for (const auto& [disk, number] : numbers) used.insert(std::stoi(number));
    int n = 0;
    while (used.count(n)) ++n;
    return std::to_string(n);
}

TEST_F(QemuKernelPath, LettersFollowTheMediumThroughTheKernel) {
    if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
    if (!OnPath("blkid")) GTEST_SKIP() << "blkid is not installed";
    const fs::path firstImage = work / "stick.img", otherImage = work / "other.img";
    ASSERT_TRUE(MakeFatDisk(work / "fixed.img", kFatDiskBytes, "CAREFIXED"));
    ASSERT_TRUE(MakeFat32Stick(firstImage, kFirstSignature));
    ASSERT_TRUE(MakeFat32Stick(otherImage, kOtherSignature));

    BuildInitramfs(kLettersInit,
                   {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "xhci_pci", "usb_storage", "vfat",
                    "nls_cp437", "nls_ascii", "nls_utf8"},
                   {"blkid"});
    const fs::path monitor = work / "monitor";
    std::vector<std::string> devices = AhciDisk(work / "fixed.img");
    devices.insert(devices.end(),
                   {"-device", "qemu-xhci,id=xhci", "-drive", "if=none,id=s0,format=raw,file=" + firstImage.string(),
                    "-device", "usb-storage,bus=xhci.0,drive=s0,removable=on,id=stick", "-monitor",
                    "unix:" + monitor.string() + ",server,nowait"});
    // A stick put in is a new drive on a new backend; the pulled one's
    // backend goes with its device.
    const auto plug = [&](const std::string& id, const fs::path& image) {
        MonitorCommand(monitor, "drive_add 0 if=none,id=" + id + ",format=raw,file=" + image.string());
        MonitorCommand(monitor, "device_add usb-storage,bus=xhci.0,drive=" + id + ",removable=on,id=" + id + "dev");
    };
    auto v = RunGuest(devices, [&](const std::string& line) {
        if (line.find("CARE letters.pull ") != std::string::npos) MonitorCommand(monitor, "device_del stick");
        if (line.find("CARE letters.replug ") != std::string::npos) plug("back", firstImage);
        if (line.find("CARE letters.plugother ") != std::string::npos) plug("other", otherImage);
    });
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["exit"], "0");
    const auto letter = [&](const std::string& phase, const std::string& partition) {
        const auto volumes = Pairs(v["letters." + phase + ".volumes"]);
        for (const auto& [l, p] : volumes)
            if (p == partition) return l;
        return std::string();
    };
    const auto numbers = [&](const std::string& phase) { return Pairs(v["letters." + phase + ".numbers"]); };
    const std::string firstId = "mbr:" + Hex8(kFirstSignature) + "@" + std::to_string(kFatStart * 512);
    const std::string otherId = "mbr:" + Hex8(kOtherSignature) + "@" + std::to_string(kFatStart * 512);

    // Both volumes mounted: the fixed disk's C:, the stick's D:, the stick
    // known by its disk signature, which blkid reads the same.
    ASSERT_EQ(v["letters.fixed"], "1");
    const std::string first = v["letters.first"];
    ASSERT_FALSE(first.empty()) << "the stick never appeared";
    EXPECT_EQ(v["letters.fixed.mount"], "0");
    ASSERT_EQ(v["letters.first.mount"], "0");
    EXPECT_EQ(v["letters.first.volumes"], "C=sda1,D=" + first + "1");
    EXPECT_EQ(v["letters.first.id." + first + "1"], firstId);
    EXPECT_EQ(v["letters.first.ptuuid." + first], Hex8(kFirstSignature));
    EXPECT_EQ(v["letters.first.fs." + first + "1"], "FAT32");
    EXPECT_EQ(v["letters.first.start." + first + "1"], std::to_string(kFatStart));
    const auto numbersFirst = numbers("first");
    ASSERT_EQ(numbersFirst.size(), 2u) << v["letters.first.numbers"];
    ASSERT_TRUE(numbersFirst.count(first));
    EXPECT_EQ(v["letters.first.disknumber." + first + "1"], numbersFirst.at(first));
    ASSERT_EQ(v["letters.svc.running"], "1");
    EXPECT_EQ(v["letters.first.svc.sticks"], first + "=D") << "the service lists the stick with its letter";

    // Pulled while mounted: the disk is gone from the kernel's lists, its
    // mount stays; the stick's letter is not listed, C: stays; the stick's
    // drive number is free.
    ASSERT_EQ(v["letters.pulled"], "1");
    EXPECT_EQ(v["letters.pulled.volumes"], "C=sda1");
    EXPECT_EQ(Items(v["letters.pulled.partitions"]), (std::set<std::string>{"sda", "sda1"}));
    EXPECT_TRUE(Items(v["letters.pulled.mounted"]).count(first + "1")) << "the stale mount holds the old name";
    auto numbersPulled = numbersFirst;
    numbersPulled.erase(first);
    EXPECT_EQ(numbers("pulled"), numbersPulled);
    EXPECT_EQ(v["letters.pulled.svc.sticks"], "");

    // The same stick back under a new name gets D: again; blkid confirms
    // it is the same medium; it takes the lowest free drive number, as any
    // new device does.
    const std::string back = v["letters.back"];
    ASSERT_FALSE(back.empty()) << "the stick never came back";
    EXPECT_NE(back, first) << "the kernel names the stick anew while the old name is held";
    ASSERT_EQ(v["letters.back.mount"], "0");
    EXPECT_EQ(v["letters.back.ptuuid." + back], Hex8(kFirstSignature));
    EXPECT_EQ(v["letters.back.id." + back + "1"], firstId);
    EXPECT_EQ(v["letters.back.volumes"], "C=sda1,D=" + back + "1") << "the letter follows the medium";
    auto numbersBack = numbersPulled;
    numbersBack[back] = LowestFree(numbersPulled);
    EXPECT_EQ(numbers("back"), numbersBack);
    EXPECT_EQ(v["letters.back.disknumber." + back + "1"], numbersBack[back]);
    EXPECT_EQ(v["letters.back.svc.sticks"], back + "=D");

    // Once the stale mount is gone, a different stick (same label, same
    // volume serial, another disk signature) takes the old name and gets a
    // new letter: D: stays with the first stick.
    EXPECT_EQ(v["letters.stale.umount"], "0");
    const std::string other = v["letters.other"];
    ASSERT_FALSE(other.empty()) << "the second stick never appeared";
    EXPECT_EQ(other, first) << "the old name is free again";
    ASSERT_EQ(v["letters.other.mount"], "0");
    EXPECT_EQ(v["letters.other.ptuuid." + other], Hex8(kOtherSignature));
    EXPECT_EQ(v["letters.other.ptuuid." + back], Hex8(kFirstSignature));
    EXPECT_EQ(v["letters.other.id." + other + "1"], otherId);
    EXPECT_EQ(letter("other", back + "1"), "D");
    EXPECT_EQ(letter("other", other + "1"), "E") << "a different stick under the old name";
    EXPECT_EQ(letter("other", "sda1"), "C");
    auto numbersOther = numbersBack;
    numbersOther[other] = LowestFree(numbersBack);
    EXPECT_EQ(numbers("other"), numbersOther);
    EXPECT_EQ(v["letters.other.disknumber." + other + "1"], numbersOther[other]);
    EXPECT_EQ(Items(v["letters.other.svc.sticks"]), (std::set<std::string>{back + "=D", other + "=E"}));
    EXPECT_EQ(v["letters.svc.exit"], "0");
}

}  // namespace
}  // namespace care::test
