// The service's maintenance jobs against a real Linux kernel, in the QEMU
// guest: the TRIM job over an NTFS volume mounted through ntfs-3g, judged
// here by the ntfs-3g tools; the diagnostic scan, judged by smartctl's
// self-test log in the guest; the erase job, which the emulated disk must
// refuse with no write reaching its image; and over-provisioning on the
// NTFS volume, judged by the ntfs-3g tools and the image's holes.
#include "qemu_guest_fixture.h"

namespace care::test {
namespace {

// The NTFS boots: the AHCI disk's NTFS partition mounted through ntfs-3g,
// the guest program's `mode` half (trim, overprov), then an unmount that
// lets ntfs-3g finish.
std::string NtfsInit(const std::string& mode) {
    return kInitStart + R"INIT(i=0
while [ $i -lt 600 ] && [ ! -e /sys/block/sda/sda1 ]; do
  sleep 0.2
  i=$((i+1))
done
sleep 1
export LD_LIBRARY_PATH=/care/lib
mkdir -p /mnt/ntfs
ntfs-3g /dev/sda1 /mnt/ntfs
echo "CARE mount $?"
/care/command_guest )INIT" + mode + R"INIT(
echo "CARE exit $?"
umount /mnt/ntfs
echo "CARE umount $?"
)INIT" + kInitEnd;
}

// The scan boot: the AHCI disk alone, the guest program's scan half.
const std::string kScanInit = kInitStart + R"INIT(i=0
while [ $i -lt 600 ] && [ ! -e /sys/block/sda ]; do
  sleep 0.2
  i=$((i+1))
done
export LD_LIBRARY_PATH=/care/lib
/care/command_guest scan
echo "CARE exit $?"
)INIT" + kInitEnd;

// The erase boot: the first partitions of the AHCI and the NVMe disk
// mounted read-only as FAT, so that nothing the guest does to them writes,
// then the guest program's erase half.
const std::string kEraseInit = FatInit(2, "-o ro ", "erase");

// The TRIM job through the service on the real kernel: an NTFS partition
// made here by mkntfs over data everywhere, files written into it, then
// mounted in the guest through ntfs-3g on the AHCI disk, whose TRIM punches
// holes in the image. Afterwards every hole of the partition must lie in
// clusters ntfscluster reports free, the files must check and no filler may
// be left.
TEST_F(QemuKernelPath, TrimJobThroughTheKernel) {
    if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
    for (const char* tool : {"mkntfs", "ntfs-3g", "ntfscluster", "ntfsls", "md5sum"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const fs::path image = work / "ntfs.img";
    const uint64_t offset = kNtfsStart * 512, bytes = kNtfsSectors * 512;
    const uint64_t clusterBytes = MakeFilledNtfsDisk(image);
    ASSERT_GT(clusterBytes, 0u);
    std::map<std::string, std::string> sums;
    {
        LoopDevice loop(image, offset, bytes);
        ASSERT_TRUE(loop.ok());
        TestMount host(loop.path(), work / "host", TestMount::Kind::Ntfs);
        ASSERT_TRUE(host.ok());
        std::mt19937 gen(14);
        for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"big.bin", 3 << 20},
                                         {"mid.bin", 700000}, {"small.bin", 5000}}) {
            std::vector<uint32_t> words(size / 4);
            for (auto& w : words) w = gen();
            std::ofstream(host.path() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
            sums[name] = Md5(host.path() / name);
        }
    }

    BuildInitramfs(NtfsInit("trim"), {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "fuse"},
                   {"ntfs-3g"});
    auto v = RunGuest(AhciDisk(image));
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["mount"], "0");
    ASSERT_EQ(v["trim.running"], "1");
    EXPECT_EQ(v["trim.analysis.start"], "2000");
    EXPECT_EQ(v["trim.analysis.ended"], "1");
    EXPECT_EQ(v["trim.analysis.count"], "1");
    EXPECT_EQ(v["trim.analysis.status.0"], "0") << "prepared: no failure, nothing sent yet";
    EXPECT_EQ(v["trim.analysis.layout"], "1");
    EXPECT_EQ(v["trim.sending.start"], "2000");
    EXPECT_EQ(v["trim.sending.ended"], "1");
    EXPECT_EQ(v["trim.sending.status.0"], "1000");
    EXPECT_NE(v["trim.sending.states"].find('3'), std::string::npos) << "the sending state was seen";
    EXPECT_EQ(v["trim.exit"], "0");
    ASSERT_EQ(v["umount"], "0");

    LoopDevice loop(image, offset, bytes);
    ASSERT_TRUE(loop.ok());
    uint64_t trimmed = 0;
    for (const auto& [first, last] : HoleClusterRuns(image, offset, bytes, clusterBytes)) {
        trimmed += last - first + 1;
        const auto out = RunTool({"ntfscluster", "-c", std::to_string(first) + "-" + std::to_string(last),
                                  loop.path().string()});
        EXPECT_NE(out.out.find("no inode found"), std::string::npos)
            << "trimmed clusters " << first << "-" << last << " in use:\n" << out.out;
    }
    EXPECT_GT(trimmed * clusterBytes, 16ull << 20) << "the filler's free space reached the disk as TRIM";
    const auto listing = RunTool({"ntfsls", loop.path().string()});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out.find("ZelSsd"), std::string::npos);
    TestMount again(loop.path(), work / "again", TestMount::Kind::Ntfs);
    ASSERT_TRUE(again.ok()) << "the volume still mounts";
    for (const auto& [name, sum] : sums) EXPECT_EQ(Md5(again.path() / name), sum) << name;
}

// The short diagnostic scan through the service on the AHCI disk: the drive
// runs its own self-test, the job follows it to the end with 5000, and the
// disk's self-test log, read by smartctl in the guest, gains the entry.
TEST_F(QemuKernelPath, ScanThroughTheKernel) {
    SparseImage(work / "sata.img", kSataBytes);
    BuildInitramfs(kScanInit, {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod"});
    auto v = RunGuest(AhciDisk(work / "sata.img"));
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["exit"], "0");
    ASSERT_EQ(v["scan.running"], "1");
    EXPECT_EQ(v["scan.start"], "2000");
    EXPECT_EQ(v["scan.ended"], "1");
    EXPECT_NE(v["scan.states"].find('6'), std::string::npos) << "the short scan's state was seen";
    EXPECT_EQ(v["scan.status"], "5000");
    EXPECT_EQ(v["scan.exit"], "0");
    if (decoders.count("smartctl")) {
        EXPECT_EQ(std::stoi(v["oracle.after.entries"]), std::stoi(v["oracle.before.entries"]) + 1);
        EXPECT_EQ(v["oracle.after.newest"], "Short offline|Completed without error|00%");
    }
}

// The erase job on the real kernel, whose emulated AHCI disk has neither
// the security feature set nor SANITIZE: both disks carry a FAT volume
// mounted read-only in the guest. A mask that leaves out the AHCI disk's
// volume is refused with 6005 and dismounts nothing; with the right mask the
// volume goes, the drive aborts SECURITY SET PASSWORD (4), the task log
// records it and the NVMe disk's volume stays; the sanitize is aborted the
// same way. No write reached the AHCI disk: its image, FAT and a mark in
// front of the partition, is byte for byte what it was before the boot.
TEST_F(QemuKernelPath, EraseThroughTheKernel) {
    if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
    const fs::path sataImage = work / "sata.img";
    ASSERT_TRUE(MakeFatDisk(sataImage, kFatDiskBytes, "CARESATA"));
    ASSERT_TRUE(MakeFatDisk(work / "nvme.img", kFatDiskBytes, "CARENVME"));
    {
        std::vector<uint8_t> mark(64 << 10);
        std::mt19937 gen(19);
        for (auto& b : mark) b = static_cast<uint8_t>(gen());
        std::fstream image(sataImage, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(4096);
        image.write(reinterpret_cast<const char*>(mark.data()), static_cast<std::streamsize>(mark.size()));
    }
    const auto before = ReadFileBytes(sataImage, 0, kFatDiskBytes);

    BuildInitramfs(kEraseInit, {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "nvme", "vfat",
                                "nls_cp437", "nls_ascii", "nls_utf8"});
    std::vector<std::string> devices = AhciDisk(sataImage);
    const std::vector<std::string> nvme = {
        "-drive", "if=none,id=n0,format=raw,file=" + (work / "nvme.img").string(),
        "-device", std::string("nvme,drive=n0,serial=") + kNvmeSerial};
    devices.insert(devices.end(), nvme.begin(), nvme.end());
    auto v = RunGuest(devices);
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["exit"], "0");
    ASSERT_EQ(v["erase.sata.disk"], "sda");
    ASSERT_EQ(v["mount.sda1"], "0");
    ASSERT_EQ(v["mount." + v["erase.nvme.disk"] + "p1"], "0");
    const uint32_t sataMask = static_cast<uint32_t>(std::stoul(v["erase.sata.letters"]));
    const uint32_t nvmeMask = static_cast<uint32_t>(std::stoul(v["erase.nvme.letters"]));
    EXPECT_EQ(std::popcount(sataMask), 1);
    EXPECT_EQ(std::popcount(nvmeMask), 1);
    EXPECT_NE(sataMask, nvmeMask);
    ASSERT_EQ(v["erase.running"], "1");

    // The device's own word: no security feature set, before and after.
    EXPECT_EQ(v["erase.before.identify"], "0");
    EXPECT_EQ(v["erase.before.word82.security"], "0");
    EXPECT_EQ(v["erase.after.word128"], "0") << "no password was left enabled";
    if (decoders.count("hdparm")) {
        EXPECT_EQ(v["oracle.before.security.model"], kSataModel);
        EXPECT_EQ(v["oracle.before.security.supported"], "0") << v["oracle.before.security.block"];
        EXPECT_EQ(v["oracle.after.security.supported"], "0") << v["oracle.after.security.block"];
    }

    constexpr int32_t kLetterFlag = 0x40000000;
    struct EraseCase {
        const char* phase;
        uint32_t mask;
        const char* result;
        const char* function;       // of the task-log entry
        const char* sataMounted;    // after the job
    };
    const EraseCase cases[] = {
        {"othermask", nvmeMask, "6005", "5", "1"},
        {"security", sataMask, "4", "5", "0"},
        {"sanitize", sataMask, "4", "7", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        const std::string k = std::string("erase.") + c.phase + ".";
        EXPECT_EQ(v[k + "mask"], std::to_string(c.mask));
        ASSERT_EQ(v[k + "start"], "2000");
        EXPECT_EQ(v[k + "running"], "0") << "request 22 shows the job ended";
        EXPECT_EQ(v[k + "result"], c.result);
        EXPECT_EQ(v[k + "log.function"], c.function);
        EXPECT_EQ(v[k + "log.letter"], std::to_string(c.mask | kLetterFlag));
        EXPECT_EQ(v[k + "log.result"], c.result);
        EXPECT_EQ(v[k + "mounted.sata"], c.sataMounted);
        EXPECT_EQ(v[k + "mounted.nvme"], "1") << "the other disk's volume is never dismounted";
    }
    EXPECT_EQ(v["erase.remount"], "0");
    EXPECT_EQ(v["erase.exit"], "0");

    const auto after = ReadFileBytes(sataImage, 0, kFatDiskBytes);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(FirstDifference(after, before, 0, after.size()), -1) << "nothing reached the AHCI disk";
}

// Over-provisioning on the real kernel, over the NTFS volume of the TRIM
// boot: a reservation of 10 %, its release, and a reservation again that
// stays. Afterwards, judged by the ntfs-3g tools on the image: the file is
// there, every cluster it fills is a hole (its TRIM reached the disk) and
// no hole lies in a cluster of any other file.
TEST_F(QemuKernelPath, OverProvThroughTheKernel) {
    if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
    for (const char* tool : {"mkntfs", "ntfs-3g", "ntfscluster", "ntfsls", "ntfsinfo"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const fs::path image = work / "ntfs.img";
    const uint64_t offset = kNtfsStart * 512, bytes = kNtfsSectors * 512;
    const uint64_t clusterBytes = MakeFilledNtfsDisk(image);
    ASSERT_GT(clusterBytes, 0u);

    BuildInitramfs(NtfsInit("overprov"), {"crct10dif_generic", "crc64_rocksoft_generic", "ahci", "sd_mod", "fuse"},
                   {"ntfs-3g"});
    auto v = RunGuest(AhciDisk(image));
    SCOPED_TRACE("guest console:\n" + console);
    ASSERT_EQ(v["mount"], "0");
    ASSERT_EQ(v["op.running"], "1");
    const std::string letter = v["op.letterindex"];
    ASSERT_GE(std::stoi(letter), 2);
    // The share of the free space, short of the 1 GiB the volume keeps free.
    const auto share = [&](const std::string& phase) {
        const uint64_t free = std::stoull(v["op." + phase + ".free"]);
        const auto tenth = static_cast<uint64_t>(0.1 * static_cast<double>(free));
        return std::to_string(std::min<uint64_t>(tenth, free - (1ull << 30)));
    };
    struct Step {
        const char* phase;
        const char* exists;
    };
    for (const Step& step : {Step{"allocate", "1"}, Step{"release", "0"}, Step{"again", "1"}}) {
        SCOPED_TRACE(step.phase);
        const std::string k = std::string("op.") + step.phase + ".";
        ASSERT_EQ(v[k + "start"], "2000");
        EXPECT_EQ(v[k + "ended"], "1");
        EXPECT_EQ(v[k + "result"], "4000");
        EXPECT_EQ(v[k + "letter"], letter);
        EXPECT_EQ(v[k + "exists"], step.exists);
        if (std::string(step.exists) == "1") {
            EXPECT_EQ(v[k + "size"], share(step.phase));
        }
    }
    EXPECT_EQ(v["op.exit"], "0");
    ASSERT_EQ(v["umount"], "0");

    LoopDevice loop(image, offset, bytes);
    ASSERT_TRUE(loop.ok());
    EXPECT_NE(RunTool({"ntfsls", loop.path().string()}).out.find("SSDCareReserved.sys"), std::string::npos);
    // The reservation's runs ("VCN LCN Length" in hex after "Runlist:").
    const auto info = RunTool({"ntfsinfo", "-v", "-F", "/SSDCareReserved.sys", loop.path().string()});
    std::map<uint64_t, uint64_t> fileClusters;   // VCN -> cluster of the volume
    {
        std::istringstream in(info.out);
        bool runs = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("Runlist:") != std::string::npos) {
                runs = true;
                continue;
            }
            unsigned long long vcn = 0, lcn = 0, length = 0;
            if (!runs || std::sscanf(line.c_str(), " 0x%llx 0x%llx 0x%llx", &vcn, &lcn, &length) != 3) continue;
            for (uint64_t c = 0; c < length; ++c) fileClusters[vcn + c] = lcn + c;
        }
    }
    const uint64_t wholeClusters = std::stoull(v["op.again.size"]) / clusterBytes;
    ASSERT_GE(fileClusters.size(), wholeClusters) << info.out;

    std::set<uint64_t> holes;
    for (const auto& [first, last] : HoleClusterRuns(image, offset, bytes, clusterBytes)) {
        for (uint64_t c = first; c <= last; ++c) holes.insert(c);
        // Free clusters (the first reservation's, given back) or the
        // reservation's own: no other file lost data.
        const auto out = RunTool({"ntfscluster", "-c", std::to_string(first) + "-" + std::to_string(last),
                                  loop.path().string()});
        std::istringstream in(out.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Inode ", 0) == 0) {
                EXPECT_NE(line.find("/SSDCareReserved.sys/"), std::string::npos) << line;
            }
    }
    // Every cluster the file fills reached the disk as TRIM (the tail of a
    // last cluster it only begins may keep its data).
    uint64_t notTrimmed = 0;
    for (const auto& [vcn, lcn] : fileClusters) notTrimmed += vcn < wholeClusters && !holes.count(lcn) ? 1 : 0;
    EXPECT_EQ(notTrimmed, 0u) << "clusters of the reservation reached no TRIM";
}

}  // namespace
}  // namespace care::test
