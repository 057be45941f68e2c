// The kernel backend without a kernel disk: disk naming, the sysfs reading
// over a built tree, partition tables written by sfdisk, ATA registers in
// sense data, the ATA PASS-THROUGH(16) block of the direct path, the device
// path dispatch, and a loop device as a real block device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/command/drive_handle.h"
#include "fake_device.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"
#include "platform/storage/kernel/kernel_backend.h"
#include "platform/storage/kernel/ata_passthrough.h"
#include "platform/storage/kernel/partitions.h"
#include "platform/storage/kernel/sysfs.h"

namespace care::test {
namespace {

namespace fs = std::filesystem;
using namespace care::platform;

// Runs the command through popen and returns only its standard output; standard error is not
// captured. If popen fails it returns an empty string and leaves status untouched, and a command
// ended by a signal gives status -1.
std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Asks the shell's own `command -v`, so the tool counts as present when the shell can find it on
// PATH (exit status 0), whatever kind of file it is.
bool HaveTool(const std::string& tool) {
    int status = 0;
    Shell("command -v " + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

// Wipes any folder left by an earlier run before recreating it, so each fixture starts from an
// empty tree under TestRoot().
fs::path FreshDir(const std::string& name) {
    const fs::path dir = TestRoot() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Creates missing parent folders first; the temporary stream is flushed and closed at the end of
// the statement, so the file is complete before the next line runs.
void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Most names here must be left out: loop, ram, zram, dm, md, virtio (vda), optical (sr0), the NVMe
// controller path nvme0c0n1, mmcblk0 and the bare "sd". Plain string order would put "sdaa" before
// "sdb" and "nvme10n1" before "nvme2n1". The expected list puts shorter sd names first and orders
// NVMe numerically, with every sd disk ahead of every NVMe namespace.
TEST(KernelDisks, OnlyScsiDisksAndNvmeNamespacesInNameOrder) {
    const fs::path sys = FreshDir("sys-names");
    for (const char* name : {"sdb", "loop0", "sdaa", "ram0", "zram0", "dm-0", "md127", "vda", "sr0", "nvme10n1",
                             "nvme2n1", "nvme0n1", "sda", "sdz", "nvme0c0n1", "mmcblk0", "sd"})
        fs::create_directories(sys / "block" / name);
    const std::vector<std::string> want = {"sda", "sdb", "sdz", "sdaa", "nvme0n1", "nvme2n1", "nvme10n1"};
    EXPECT_EQ(kernel::ListDisks(sys), want);
}

// Builds a miniature sysfs tree. Disk nodes sit below their device folders, each with a relative
// `device` symlink, and are listed in class/block the way the kernel lays them out. The four disks
// differ only in path, attribute files and the removable and max_hw_sectors_kb values.
class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override {
        sys = FreshDir("sys-tree");
        // A SATA disk with one partition.
        const fs::path ata = sys / "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
        WriteFile(ata / "vendor", "ATA     \n");
        WriteFile(ata / "model", "Example SSD 512 \n");
        WriteFile(ata / "rev", "1.0 \n");
        // A raw VPD page 80h: a 4-byte header whose last byte gives the length 0x0A (10), then
        // exactly 10 serial bytes with leading spaces. The test expects the trimmed "SN123456".
        WriteFile(ata / "vpd_pg80", std::string("\0\x80\0\x0A", 4) + "  SN123456");
        // The removable flag is "0", and max_hw_sectors_kb is 2048, which the test expects as a
        // maxTransferBytes of 2048 * 1024 = 2097152.
        Disk(ata / "block/sda", ata, "0", "2048");
        // The partition folder is nested inside sda's node, and its `partition` and `start` files
        // give the number 1 and start sector 2048 that PartitionBelongsToItsDisk expects.
        WriteFile(ata / "block/sda/sda1/partition", "1\n");
        WriteFile(ata / "block/sda/sda1/start", "2048\n");
        WriteFile(ata / "block/sda/sda1/size", "4096\n");
        Link(ata / "block/sda/sda1", "sda1");

        // A disk behind a USB bridge.
        const fs::path usbDev = sys / "devices/pci0000:00/0000:00:14.0/usb2/2-1";
        WriteFile(usbDev / "idVendor", "152d\n");
        WriteFile(usbDev / "idProduct", "0578\n");
        WriteFile(usbDev / "serial", "BRIDGE42\n");
        // The SCSI device has no vpd_pg80. The test still expects serial "BRIDGE42" and the IDs
        // 0x152D/0x0578, which exist only on the USB device several folders up.
        const fs::path usbScsi = usbDev / "2-1:1.0/host2/target2:0:0/2:0:0:0";
        WriteFile(usbScsi / "vendor", "UsbBrdg \n");
        WriteFile(usbScsi / "model", "Generic \n");
        Disk(usbScsi / "block/sdb", usbScsi, "0", "120");

        // An NVMe namespace: its device link leads to the controller.
        const fs::path ctrl = sys / "devices/pci0000:00/0000:00:04.0/nvme/nvme0";
        WriteFile(ctrl / "model", "Example NVMe\n");
        WriteFile(ctrl / "serial", "NV0001\n");
        WriteFile(ctrl / "firmware_rev", "2.1\n");
        // Unlike the SCSI disks, the namespace node has no block/ folder in between: it sits
        // directly in the controller folder, and its device link points back to that controller.
        Disk(ctrl / "nvme0n1", ctrl, "0", "512");

        // A virtio SCSI disk.
        const fs::path vscsi = sys / "devices/pci0000:00/0000:00:05.0/virtio1/host3/target3:0:0/3:0:0:0";
        // It has no vendor, model or serial files and is the only removable disk. The test expects
        // empty identity strings, kBusScsi and 256 * 1024 bytes.
        Disk(vscsi / "block/sdc", vscsi, "1", "256");
    }

    // Each disk reports the same size of 1000000; only removable and max_hw_sectors_kb vary
    // between rows.
    void Disk(const fs::path& node, const fs::path& device, const std::string& removable, const std::string& maxKb) {
        WriteFile(node / "removable", removable + "\n");
        WriteFile(node / "size", "1000000\n");
        WriteFile(node / "queue/max_hw_sectors_kb", maxKb + "\n");
        // The link is relative and resolved from the node folder that holds it, so it points into
        // this built tree rather than the host's /sys.
        fs::create_directory_symlink(fs::relative(device, node), node / "device");
        Link(node, node.filename().string());
    }

    // create_directories does nothing when class/block exists, so Link can be called once per disk
    // and again for the partition sda1.
    void Link(const fs::path& node, const std::string& name) {
        fs::create_directories(sys / "class/block");
        fs::create_directory_symlink(fs::relative(node, sys / "class/block"), sys / "class/block" / name);
    }

    fs::path sys;
};

TEST_F(SysfsTree, BusTypeIdentityAndLimitsOfEachKindOfDisk) {
    struct Row {
        const char* name;
        uint32_t bus;
        bool removable;
        const char* vendor;
        const char* product;
        const char* serial;
        uint32_t maxTransfer;
    };
    // maxTransfer is max_hw_sectors_kb times 1024; for example sdb's 120 becomes 122880 bytes.
    const Row rows[] = {
        {"sda", kBusSata, false, "ATA", "Example SSD 512", "SN123456", 2048 * 1024},
        {"sdb", kBusUsb, false, "UsbBrdg", "Generic", "BRIDGE42", 120 * 1024},
        {"nvme0n1", kBusNvme, false, "", "Example NVMe", "NV0001", 512 * 1024},
        {"sdc", kBusScsi, true, "", "", "", 256 * 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = kernel::ReadSysfsBlock(sys, row.name);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->property.busType, row.bus);
        EXPECT_EQ(info->property.removableMedia, row.removable);
        EXPECT_EQ(info->property.vendorId, row.vendor);
        EXPECT_EQ(info->property.productId, row.product);
        EXPECT_EQ(info->property.serialNumber, row.serial);
        EXPECT_EQ(info->maxTransferBytes, row.maxTransfer);
        // Whole disks must report partition number 0; only partition nodes carry a nonzero number.
        EXPECT_EQ(info->partitionNumber, 0u);
    }
    // Read again outside the loop for the USB and NVMe-only fields; the loop has already asserted
    // that both names resolve.
    const auto usb = kernel::ReadSysfsBlock(sys, "sdb");
    EXPECT_EQ(usb->property.usbVendorId, 0x152D);
    EXPECT_EQ(usb->property.usbProductId, 0x0578);
    EXPECT_EQ(kernel::ReadSysfsBlock(sys, "nvme0n1")->property.productRevision, "2.1");
}

// A partition takes its bus type from the parent disk's device, not from files of its own. A name
// with no class/block entry, such as sdx, yields an empty result.
TEST_F(SysfsTree, PartitionBelongsToItsDisk) {
    const auto part = kernel::ReadSysfsBlock(sys, "sda1");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->disk, "sda");
    EXPECT_EQ(part->partitionNumber, 1u);
    EXPECT_EQ(part->startSector, 2048u);
    EXPECT_EQ(part->property.busType, kBusSata);
    EXPECT_FALSE(kernel::ReadSysfsBlock(sys, "sdx"));
}

// Partition tables written by sfdisk, read back and compared with its dump.
struct DumpedPartition {
    // type is parsed only for MBR dumps; for GPT it stays 0 from the value-initialisation in
    // SfdiskDump.
    uint32_t number;
    uint64_t start, size;
    uint8_t type;
    bool boot;
};

// Keeps only dump lines that start with the image path, such as "<image>5 : start=10240,
// size=2048, type=83". Number, start, size, type and the bootable flag are cut out of each line by
// searching for their keys.
std::vector<DumpedPartition> SfdiskDump(const fs::path& image, bool gpt) {
    std::vector<DumpedPartition> parts;
    std::istringstream in(Shell("sfdisk -d '" + image.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(image.string(), 0) != 0) continue;
        DumpedPartition p{};
        // The partition number is the text between the image path and the first space. In
        // "<image>5 : start=…" that text is "5".
        p.number = std::stoul(line.substr(image.string().size(), line.find(' ') - image.string().size()));
        p.start = std::stoull(line.substr(line.find("start=") + 6));
        p.size = std::stoull(line.substr(line.find("size=") + 5));
        // sfdisk prints MBR types in hex, so "type=c" becomes 0x0C; GPT types are GUIDs and are
        // not parsed.
        if (!gpt) p.type = static_cast<uint8_t>(std::stoul(line.substr(line.find("type=") + 5), nullptr, 16));
        p.boot = line.find("bootable") != std::string::npos;
        // This leaves want holding only the entries ReadPartitionTable is expected to return,
        // since the sizes of the two lists are compared.
        if (!gpt && (p.type == 0x05 || p.type == 0x0F)) continue;  // the container
        parts.push_back(p);
    }
    return parts;
}

TEST(PartitionTables, MatchWhatSfdiskWrote) {
    if (!HaveTool("sfdisk")) GTEST_SKIP() << "sfdisk is not installed";
    struct Row {
        const char* name;
        const char* script;
        bool gpt;
    };
    // The MBR row mixes a bootable primary, an extended container (type 5) and partitions inside
    // and after it. The expected list comes from sfdisk's own dump, not from this script.
    const Row rows[] = {
        {"mbr with logical partitions",
         "label: dos\nstart=2048, size=4096, type=7, bootable\nstart=8192, size=16384, type=5\n"
         "start=10240, size=2048, type=83\nstart=14336, size=4096, type=c\nstart=32768, size=2048, type=b\n",
         false},
        {"gpt", "label: gpt\nstart=2048, size=4096\nstart=8192, size=8192\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new folder, so the second row's image does not inherit the first row's
        // table.
        const fs::path image = FreshDir("parts") / "disk.img";
        { std::ofstream(image).close(); }
        // A sparse file of 64 MiB, which is 131072 sectors of 512 bytes.
        fs::resize_file(image, 64ull << 20);
        int status = 0;
        // printf turns the script's \n sequences into the newlines sfdisk reads, one partition per
        // line.
        Shell("printf '" + std::string(row.script) + "' | sfdisk -q '" + image.string() + "' >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
        const auto want = SfdiskDump(image, row.gpt);
        ASSERT_FALSE(want.empty());

        // The reader callback clears the stream state before seeking, because a failed or short
        // read would otherwise leave fail/eof set and make every later seek fail. It returns true
        // only when the whole span was read.
        std::ifstream file(image, std::ios::binary);
        const auto got = kernel::ReadPartitionTable(
            [&](uint64_t offset, std::span<uint8_t> out) {
                file.clear();
                file.seekg(static_cast<std::streamoff>(offset));
                return static_cast<bool>(file.read(reinterpret_cast<char*>(out.data()),
                                                   static_cast<std::streamsize>(out.size())));
            },
            512, 64ull << 20);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].partitionNumber, want[i].number);
            // Offsets are in bytes and start sectors in 512-byte units; for example start 2048
            // becomes 1048576. hiddenSectors is expected to equal the absolute start sector from
            // the dump.
            EXPECT_EQ(got[i].startingOffset, want[i].start * 512);
            EXPECT_EQ(got[i].partitionLength, want[i].size * 512);
            EXPECT_EQ(got[i].hiddenSectors, want[i].start);
            EXPECT_EQ(got[i].gpt, row.gpt);
            if (!row.gpt) {
                EXPECT_EQ(got[i].partitionType, want[i].type);
                EXPECT_EQ(got[i].bootIndicator, want[i].boot);
            }
        }
    }
}

// A 64-sector disk whose EBR chain points back to itself. The reader must stop after one pass
// rather than loop or list the logical partition twice.
TEST(PartitionTables, LoopingEbrChainEnds) {
    std::vector<uint8_t> disk(64 * 512, 0);
    // Writes one 16-byte entry at 446 + 16 * slot: the type at byte 4, then the start and count as
    // 32-bit little-endian values at bytes 8 and 12. It also stamps the 55 AA signature on that
    // sector.
    auto entry = [&](uint64_t sector, int slot, uint8_t type, uint32_t start, uint32_t count) {
        uint8_t* e = disk.data() + sector * 512 + 446 + 16 * slot;
        e[4] = type;
        for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
        for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
        disk[sector * 512 + 510] = 0x55;
        disk[sector * 512 + 511] = 0xAA;
    };
    entry(0, 0, 0x05, 8, 32);
    // The start is relative to this EBR at sector 8, so the logical partition begins at sector 9.
    // That gives the expected offset of 9 * 512 = 4608 and the first logical number, 5.
    entry(8, 0, 0x83, 1, 4);
    entry(8, 1, 0x05, 0, 16);  // links back to itself
    const auto parts = kernel::ReadPartitionTable(
        [&](uint64_t offset, std::span<uint8_t> out) {
            // Refuses any read past the buffer, so a reader that wanders off the disk gets false
            // instead of garbage.
            if (offset + out.size() > disk.size()) return false;
            std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
            return true;
        },
        512, disk.size());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].partitionNumber, 5u);
    EXPECT_EQ(parts[0].startingOffset, 9u * 512);
}

// Register slots follow the later tests: index 0 is error, 2 lbaLow, 3 lbaMid and 6 status. regs
// is what every found case must yield as current; high is expected as previous only where EXTEND
// is set.
TEST(SenseRegisters, WhatCountsAsReturnedRegisters) {
    const TaskFile regs = {0x00, 0x01, 0x02, 0x4F, 0xC2, 0xA0, 0x50, 0};
    const TaskFile high = {0, 0x11, 0x12, 0x13, 0x14, 0, 0, 0};

    // The status descriptor behind another descriptor.
    std::vector<uint8_t> two = DescriptorSense(0x01, 0x00, 0x1D, regs, high, true);
    // Puts an 8-byte descriptor of type 02h ahead of the status descriptor and raises the
    // additional length to 14 + 8 = 22. The parser must skip the first descriptor to find the
    // second.
    two.insert(two.begin() + 8, {0x02, 0x06, 0, 0, 0, 0, 0, 0});
    two[7] = 14 + 8;

    std::vector<uint8_t> fixed = FixedSense(0x01, 0x00, 0x1D);
    // The sense key is 01h with ASC/ASCQ 00h/1Dh, the SCSI code for ATA pass-through information.
    // Bytes 3–6 take error 0x00, status 0x50, device 0xA0 and count 0x01, and bytes 9–11 take
    // lbaLow 0x02, mid 0x4F and high 0xC2, matching regs.
    fixed[3] = 0x00;
    fixed[4] = 0x50;
    fixed[5] = 0xA0;
    fixed[6] = 0x01;
    fixed[8] = 0x80;
    fixed[9] = 0x02;
    fixed[10] = 0x4F;
    fixed[11] = 0xC2;

    // Cut to 16 bytes with an additional length of 8, the 14-byte status descriptor no longer
    // fits, so nothing may be found.
    std::vector<uint8_t> truncated = DescriptorSense(0x01, 0x00, 0x1D, regs);
    truncated.resize(16);
    truncated[7] = 8;

    struct Row {
        const char* name;
        std::vector<uint8_t> sense;
        bool found;
        TaskFile previous;
    };
    const Row rows[] = {
        {"descriptor 09h", DescriptorSense(0x01, 0x00, 0x1D, regs), true, {}},
        {"descriptor 09h with EXTEND", DescriptorSense(0x01, 0x00, 0x1D, regs, high, true), true, high},
        {"second descriptor", two, true, high},
        {"fixed, pass-through information", fixed, true, {}},
        {"fixed, illegal request", FixedSense(0x05, 0x24, 0x00), false, {}},
        {"descriptor cut short", truncated, false, {}},
        {"empty", {}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = AtaRegistersFromSense(row.sense);
        ASSERT_EQ(got.has_value(), row.found);
        if (!got) continue;
        EXPECT_EQ(got->current, regs);
        EXPECT_EQ(got->previous, row.previous);
    }
    // An ATA error in fixed format: only the caller knows it is one.
    std::vector<uint8_t> aborted = FixedSense(0x0B, 0x00, 0x00);
    aborted[3] = 0x04;
    aborted[4] = 0x51;
    EXPECT_FALSE(AtaRegistersFromSense(aborted));
    const auto err = AtaRegistersFromFixedSense(aborted);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->current[0], 0x04);
    EXPECT_EQ(err->current[6], 0x51);
}

// Sense data as libata returned it in the QEMU guest (kernel 6.1), and as
// newer kernels format it.
TEST(SenseRegisters, WhatLibataReturns) {
    struct Row {
        const char* name;
        std::vector<uint8_t> sense;
        bool found;
        uint8_t error, status, lbaLow, lbaMid;
    };
    // In the 0x70 rows (VALID clear) the expected error and status come from bytes 8 and 9, and
    // lbaLow from byte 17. In the 0xF0 row they come from bytes 3, 4 and 9. The descriptor row
    // places mid 0x4F at byte 17 and status 0x50 at byte 21.
    const Row rows[] = {
        {"smart return status, descriptor",
         {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0xA0, 0x50},
         true, 0x00, 0x50, 0x00, 0x4F},
        {"aborted smart log read, fixed without VALID",
         {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0xA0, 0x01, 0, 0, 0, 0, 0, 0x80},
         true, 0x04, 0x41, 0x80, 0x00},
        {"identify, DRQ in status, fixed without VALID",
         {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x00, 0x58, 0x40, 0x01, 0, 0, 0, 0, 0, 0},
         true, 0x00, 0x58, 0x00, 0x00},
        {"aborted, fixed with VALID at the standard offsets",
         {0xF0, 0, 0x0B, 0x04, 0x51, 0xA0, 0x01, 0x0A, 0x00, 0x80, 0x4F, 0xC2, 0, 0, 0, 0, 0, 0},
         true, 0x04, 0x51, 0x80, 0x4F},
        {"no translation for ATA", {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}, false, 0, 0, 0, 0},
        {"nothing", {}, false, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto regs = kernel::LibataSenseRegisters(row.sense);
        ASSERT_EQ(regs.has_value(), row.found);
        if (!regs) continue;
        EXPECT_EQ(regs->current[0], row.error);
        EXPECT_EQ(regs->current[6], row.status);
        EXPECT_EQ(regs->current[2], row.lbaLow);
        EXPECT_EQ(regs->current[3], row.lbaMid);
    }
}

// Byte 1 is the protocol shifted left by one, plus the extend bit: non-data 3 gives 06h (07h with
// 48-bit), PIO in 4 gives 08h, PIO out 5 gives 0Ah, and DMA 6 with extend gives 0Dh. Byte 2 is 20h
// (CK_COND) for non-data; data transfers add BYT_BLOK and a sector-count length, giving 26h, plus
// T_DIR for 2Eh on input.
TEST(DirectAtaBlock, ProtocolDirectionAndExtend) {
    struct Row {
        const char* name;
        uint16_t flags;
        std::array<uint8_t, 3> head;
    };
    const Row rows[] = {
        {"non-data", kAtaDrdyRequired, {0x85, 0x06, 0x20}},
        {"non-data 48-bit, DMA flag ignored", kAta48Bit | kAtaUseDma, {0x85, 0x07, 0x20}},
        {"PIO in", kAtaDataIn, {0x85, 0x08, 0x2E}},
        {"PIO out", kAtaDataOut, {0x85, 0x0A, 0x26}},
        {"DMA in 48-bit", kAtaDataIn | kAtaUseDma | kAta48Bit, {0x85, 0x0D, 0x2E}},
        {"DMA out 48-bit", kAtaDataOut | kAtaUseDma | kAta48Bit, {0x85, 0x0D, 0x26}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AtaPassThrough req;
        req.flags = row.flags;
        req.current = {0x01, 0x02, 0x03, 0x04, 0x05, 0x40, 0x06, 0};
        req.previous = {0x11, 0x12, 0x13, 0x14, 0x15, 0, 0, 0};
        const auto cdb = kernel::AtaPassThrough16Cdb(req);
        EXPECT_EQ(cdb[0], row.head[0]);
        EXPECT_EQ(cdb[1], row.head[1]);
        EXPECT_EQ(cdb[2], row.head[2]);
        const bool ext = row.flags & kAta48Bit;
        // Bytes 3–12 pair each previous byte with its current byte for slots 0–4, then come device
        // 0x40, command 0x06 and control 0. The previous bytes must be zero unless the request is
        // 48-bit.
        const std::array<uint8_t, 13> rest = {
            static_cast<uint8_t>(ext ? 0x11 : 0), 0x01, static_cast<uint8_t>(ext ? 0x12 : 0), 0x02,
            static_cast<uint8_t>(ext ? 0x13 : 0), 0x03, static_cast<uint8_t>(ext ? 0x14 : 0), 0x04,
            static_cast<uint8_t>(ext ? 0x15 : 0), 0x05, 0x40, 0x06, 0x00};
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), cdb.begin() + 3));
    }
}

// Device names in the Windows style, including lower case and malformed numbers, must report
// NotFound on this platform, as must missing paths and the empty string. Existing files that are
// not block devices, the character device /dev/null and a regular file, must report
// InvalidArgument.
TEST(StorageDispatch, PathsThatNameNothing) {
    TestRoot();  // CARE_ROOT without a drive list: no real disks, no virtual ones
    EXPECT_TRUE(EnumeratePhysicalDrives().empty());
    const fs::path regular = FreshDir("dispatch") / "file.img";
    WriteFile(regular, "x");
    struct Row {
        std::string path;
        IoError error;
    };
    const Row rows[] = {
        {"\\\\.\\PhysicalDrive0", IoError::NotFound},   {"\\\\.\\physicaldrive7", IoError::NotFound},
        {"\\\\.\\PhysicalDrive", IoError::NotFound},    {"\\\\.\\PhysicalDrive1x", IoError::NotFound},
        {"\\\\.\\C:", IoError::NotFound},               {"\\\\.\\Z:", IoError::NotFound},
        {"/nonexistent/disk", IoError::NotFound},       {"/dev/null", IoError::InvalidArgument},
        {regular.string(), IoError::InvalidArgument},   {"", IoError::NotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Starting from None shows that OpenStorage itself writes the error on each failure.
        IoError error = IoError::None;
        EXPECT_EQ(OpenStorage(row.path, &error), nullptr);
        EXPECT_EQ(error, row.error);
    }
}

// A loop device is a real kernel block device: length, sector size, the
// partition table and partitions, raw I/O, and ATA pass-through refused.
class LoopDevice : public ::testing::Test {
protected:
    // The image is a sparse 16 MiB file with one type 83 partition at sector 2048, 8192 sectors
    // long. losetup attaches the first free device, scans it for partitions (-P) and prints the
    // device name, and the trailing newline is stripped. Skipping here also skips the test body.
    void SetUp() override {
        if (geteuid() != 0 || !HaveTool("losetup") || !HaveTool("sfdisk")) GTEST_SKIP() << "needs root, losetup, sfdisk";
        image = FreshDir("loop") / "disk.img";
        { std::ofstream(image).close(); }
        fs::resize_file(image, 16ull << 20);
        Shell("printf 'label: dos\\nstart=2048, size=8192, type=83\\n' | sfdisk -q '" + image.string() +
            "' >/dev/null 2>&1");
        int status = 0;
        device = Shell("losetup -f -P --show '" + image.string() + "' 2>/dev/null", &status);
        while (!device.empty() && device.back() == '\n') device.pop_back();
        if (status != 0 || device.empty()) GTEST_SKIP() << "no loop device available";
    }
    void TearDown() override {
        // TearDown runs even after a skip, so the device is detached only when one was attached.
        if (!device.empty()) Shell("losetup -d " + device + " 2>/dev/null");
    }
    fs::path image;
    std::string device;
};

TEST_F(LoopDevice, BlockDeviceOperations) {
    IoError error = IoError::Failed;
    auto disk = OpenStorage(device, &error);
    ASSERT_NE(disk, nullptr) << static_cast<int>(error);
    // The length is 16 << 20 = 16777216 bytes, and the partition starts at 2048 * 512 = 1048576.
    EXPECT_EQ(disk->GetLength(), 16ull << 20);
    const auto geometry = disk->GetGeometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->bytesPerSector, 512u);
    const auto table = disk->GetPartitionTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].startingOffset, 2048u * 512);
    EXPECT_EQ(table[0].partitionType, 0x83);

    std::array<uint8_t, 512> out{}, in{};
    out.fill(0x6D);
    ASSERT_EQ(disk->Write(4096 * 512, out), IoError::None);
    ASSERT_EQ(disk->Read(4096 * 512, in), IoError::None);
    EXPECT_EQ(in, out);
    // The request starts 256 bytes before the end of the device and asks for 512 bytes, so it runs
    // past the end; any error code is accepted.
    EXPECT_NE(disk->Read((16ull << 20) - 256, in), IoError::None);  // past the end

    // No ATA behind a loop device, and no SCSI either: the kernel refuses
    // SG_IO, so both requests fail (7, 255), and not as a vanished device.
    CDriveHandle handle(DriveEnvironment{[&](std::string_view p) { return OpenStorage(p); }, DriveListWithUseUsb(1), nullptr});
    ASSERT_EQ(handle.OpenPath(device), 0);
    std::array<uint8_t, 512> id{};
    // This is an IDENTIFY DEVICE (command ECh in slot 6, device 0x40, count 1) reading 512 bytes
    // in.
    _ATA_REQUEST r = MakeAtaRequest({0, 1, 0, 0, 0, 0x40, 0xEC}, kDataIn, id.data(), 512, 10, kSatBlocksIn);
    EXPECT_EQ(handle.AtaPassThrough(r), 7);
    EXPECT_NE(handle.LastKind(), PassThroughKind::DeviceGone);
    _SCSI_REQUEST inquiry{};
    // A 6-byte INQUIRY with an allocation length of 36 in byte 4, matching dataLength.
    inquiry.cdb[0] = 0x12;
    inquiry.cdb[4] = 36;
    inquiry.cdbLength = 6;
    inquiry.direction = kDataIn;
    inquiry.dataLength = 36;
    inquiry.dataBuffer = id.data();
    inquiry.timeout = 10;
    EXPECT_EQ(handle.ScsiPassThrough(inquiry), 255);
    EXPECT_NE(handle.LastKind(), PassThroughKind::DeviceGone);
}

// Opens the partition through a hand-made node and expects the values from the fixture's sfdisk
// script: number 1, start 2048 * 512, length 8192 * 512 = 4194304 bytes, and type 0x83.
TEST_F(LoopDevice, PartitionDeviceKnowsItsPlace) {
    IoError error = IoError::Failed;
    // Without udev there is no /dev node for the partition: make one.
    const std::string name = fs::path(device).filename().string() + "p1";
    // A kernel built without MBR support reads no table: the partition is
    // then added from user space (partx, through BLKPG), as a real one.
    if (!fs::exists("/sys/class/block/" + name) && HaveTool("partx")) Shell("partx -a '" + device + "' 2>/dev/null");
    std::ifstream devFile("/sys/class/block/" + name + "/dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    // The sysfs dev file holds "major:minor"; the colon is read into its own char. A missing file
    // or a bad parse skips the test rather than failing it.
    if (!(devFile >> major >> colon >> minor)) GTEST_SKIP() << "the kernel made no partition " << name;
    const fs::path part = image.parent_path() / name;
    // The block node is made beside the image; mknod of a block device needs root, which SetUp has
    // already required.
    ASSERT_EQ(mknod(part.c_str(), S_IFBLK | 0600, makedev(major, minor)), 0);
    auto partition = OpenStorage(part.string(), &error);
    ASSERT_NE(partition, nullptr);
    const auto info = partition->GetPartitionInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->partitionNumber, 1u);
    EXPECT_EQ(info->startingOffset, 2048u * 512);
    EXPECT_EQ(info->partitionLength, 8192u * 512);
    EXPECT_EQ(info->partitionType, 0x83);
}

}  // namespace
}  // namespace care::test
