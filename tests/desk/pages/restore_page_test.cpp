// The USB capacity restore page end to end: offscreen against a real
// careagent over virtual sticks, the result read back by the real FAT tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <cstring>
#include <fstream>

#include "desk/controls/image_button.h"
#include "desk/pages/restore_dlg.h"
#include "link/carelink.h"
#include "usb_stick_rig.h"

namespace care::desk::test {
namespace {

using care::test::ReadFileBytes;
using care::test::WriteVirtualDriveList;

class RestorePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApp(); }
    void SetUp() override {
        // MountSkipReason yields a reason when virtual sticks cannot be mounted here, and each of
        // the three tools is run later to check the restored image, so the test is skipped rather
        // than failed without them.
        if (auto reason = care::test::MountSkipReason()) GTEST_SKIP() << *reason;
        for (const char* tool : {"fsck.fat", "blkid", "md5sum"})
            if (!care::test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    }

    // A page that records the volume wait instead of polling for a letter
    // nothing will mount again here.
    static void Quiet(CRestoreDlg& page, uint32_t& waited) {
        // The run calls volumeWait with the stick's letter mask; storing it lets the test compare
        // it with the listed stick's letters, and returning true lets the run go on at once.
        page.volumeWait = [&waited](uint32_t mask) {
            waited = mask;
            return true;
        };
    }
    // Shared by every case of a test, so its seam, which collects each message box text and icon
    // the page shows, is cleared between cases.
    ScriptedHost sh;
};

// Copies four bytes at offset at in host byte order; memcpy avoids an unaligned read, and at + 4
// must lie within b.
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST_F(RestorePage, LeavesOneCleanFat32VolumeOverEachStickSize) {
    struct Case {
        uint64_t bytes;
        bool dirty;   // every byte in front of the old partition 0xFF first
    };
    // 64 MiB, 300 MiB and 9 GiB sticks, two of them with sectors 1 to 2047 filled with 0xFF first.
    const Case cases[] = {{64ull << 20, true}, {300ull << 20, false}, {9ull << 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        StickRig rig;
        rig.AddStick(c.bytes, "Care Flash Stick");
        const fs::path image = rig.sticks[0].image;
        if (c.dirty) {
            std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
            // Starts at byte 512 so sector 0 is kept, and writes 2047 × 512 bytes, ending at byte
            // 1048576, which is the 1 MiB mark.
            f.seekp(512);
            const std::string ff(2047 * 512, '\xff');
            f.write(ff.data(), static_cast<std::streamsize>(ff.size()));
        }
        // Started after the image is dirtied so the service sees the stick as it now is.
        ASSERT_TRUE(rig.service.Start());
        // Clears the messages of the previous size, so shown.back() belongs to this run.
        sh.seam.Clear();
        CRestoreDlg page(sh.host, nullptr);
        ASSERT_EQ(page.List()->topLevelItemCount(), 1);
        uint32_t waited = 0;
        Quiet(page, waited);
        // A fixed volume serial: 0x2a5b with a zero high half is what blkid prints below as UUID
        // 0000-2A5B.
        page.serial = [] { return 0x2a5bu; };
        // A fixed clock, 2026-12-13 05:06:07, so the label entry's time and date fields have known
        // values.
        page.now = [] { return FatStamp{2026, 12, 13, 5, 6, 7}; };
        // Read before the run, since the run rewrites the stick; the volume wait must be given
        // exactly these letters.
        const uint32_t letters = page.Sticks()[0].letterMask;

        ASSERT_TRUE(StickRig::Run(page));
        // A remainder of 0 is the success family here: 1000, 2000 and 6000 all end in 00.
        EXPECT_EQ(page.Result() % 100, 0) << page.Result();
        ASSERT_FALSE(sh.seam.shown.empty());
        EXPECT_EQ(sh.seam.shown.back(), sh.host.Text(249));
        EXPECT_EQ(sh.seam.icons.back(), MessageIcon::Information);
        EXPECT_EQ(waited, letters);
        EXPECT_FALSE(page.Progress()->isVisible());
        EXPECT_TRUE(page.Status()->text().isEmpty());

        // -n checks without repairing; status 0 means fsck.fat found nothing to fix.
        const auto fsck = RunTool({"fsck.fat", "-n", image.string()});
        EXPECT_EQ(fsck.status, 0) << fsck.out;
        const auto blkid = RunTool({"blkid", "-p", "-o", "export", image.string()});
        EXPECT_NE(blkid.out.find("TYPE=vfat"), std::string::npos) << blkid.out;
        EXPECT_NE(blkid.out.find("UUID=0000-2A5B"), std::string::npos) << blkid.out;

        // The first 32 sectors, read as the FAT32 reserved area, which holds the boot sector,
        // FSInfo and their backups.
        const auto head = ReadFileBytes(image, 0, 32 * 512);
        const auto sector = [&](int i) { return std::vector<uint8_t>(head.begin() + i * 512, head.begin() + (i + 1) * 512); };
        // A FAT32 volume keeps a backup of its boot sector in sector 6 and of FSInfo in sector 7,
        // and the boot sector sits at byte 0 of the image.
        EXPECT_EQ(sector(0), sector(6));
        EXPECT_EQ(sector(1), sector(7));
        // These reserved sectors were 0xFF in the dirty cases, so they must come back zeroed, not
        // merely untouched.
        for (int i : {2, 3, 4, 5, 8, 9, 20, 31}) EXPECT_EQ(sector(i), std::vector<uint8_t>(512, 0)) << "sector " << i;
        // The label entry carries the run's date and time.
        const uint32_t fat = U32(head, 36);
        // The root directory follows 32 reserved sectors and two FATs; with a FAT of 1000 sectors
        // it starts at sector 2032, byte 1040384.
        const auto label = ReadFileBytes(image, (32ull + 2 * fat) * 512, 32);
        EXPECT_EQ(std::string(label.begin(), label.begin() + 11), "FAT32      ");
        // 0x08 is the FAT volume-label attribute.
        EXPECT_EQ(label[11], 0x08);
        // FAT time is hour << 11 | minute << 5 | seconds / 2, so 05:06:07 gives 5 << 11 | 6 << 5 |
        // 3, which is 10435.
        EXPECT_EQ(label[22] | label[23] << 8, 5 << 11 | 6 << 5 | 3);
        // FAT date is (year − 1980) << 9 | month << 5 | day: 46 << 9 | 12 << 5 | 13 gives 23949.
        EXPECT_EQ(label[24] | label[25] << 8, (2026 - 1980) << 9 | 12 << 5 | 13);
    }
}

TEST_F(RestorePage, AVolumeInUseGives6004AndLeavesTheStickAlone) {
    StickRig rig;
    rig.AddStick(64ull << 20, "Care Flash Stick");
    // An open file on the stick's mounted filesystem, held until after the run, keeps the volume
    // busy.
    const int busy = ::open((rig.mounts[0].mountPoint / "busy").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(busy, 0);
    // Flushes the new file into the image so the checksum taken next is the one the run must leave
    // unchanged.
    RunTool({"sync"});
    const std::string before = Md5(rig.sticks[0].image);
    ASSERT_TRUE(rig.service.Start());
    CRestoreDlg page(sh.host, nullptr);
    uint32_t waited = 0;
    Quiet(page, waited);

    ASSERT_TRUE(StickRig::Run(page));
    ::close(busy);
    // 6004 maps to message 422 in the task and USB tables.
    EXPECT_EQ(page.Result(), 6004);
    ASSERT_FALSE(sh.seam.shown.empty());
    EXPECT_EQ(sh.seam.shown.back(), sh.host.Text(422));
    EXPECT_EQ(sh.seam.icons.back(), MessageIcon::Error);
    // The stick is still mounted and its image is unchanged byte for byte, so the run neither
    // unmounted nor wrote anything.
    EXPECT_TRUE(care::test::IsMounted(rig.mounts[0].mountPoint));
    EXPECT_EQ(Md5(rig.sticks[0].image), before);
    EXPECT_TRUE(page.StartButton()->isEnabled()) << "the page is ready for another try";
}

// While the confirmation is open the chosen stick is pulled, the others move
// up the list and the chosen one comes back under a new drive number: the
// run writes nothing, and the list catches up afterwards.
TEST_F(RestorePage, AReplugWhileConfirmingWritesNoStick) {
    StickRig rig;
    const VirtualDriveSpec a = rig.AddStick(96ull << 20, "Care Stick A");
    const VirtualDriveSpec b = rig.AddStick(80ull << 20, "Care Stick B");
    const VirtualDriveSpec c = rig.AddStick(88ull << 20, "Care Stick C");
    // Three images exist, but the service is started seeing only A and B.
    WriteVirtualDriveList(rig.bench.ListPath(), {a, b});
    ASSERT_TRUE(rig.service.Start());
    // Checksums of all three images, C's included, taken before any run.
    std::vector<std::string> sums;
    for (const auto& s : rig.sticks) sums.push_back(Md5(s.image));

    CRestoreDlg page(sh.host, nullptr);
    uint32_t waited = 0;
    Quiet(page, waited);
    ASSERT_EQ(page.List()->topLevelItemCount(), 2);
    ASSERT_EQ(page.List()->currentItem()->text(0).contains("Stick A"), true);
    int rowsWhileConfirming = -1;
    int ended = -1;
    // RunEnded carries the run's result code; ended stays −1 if it is never emitted.
    QObject::connect(&page, &CUsbMediaPage::RunEnded, [&](int result) { ended = result; });
    // Called where the user would confirm: three list rewrites unplug A, add C, then bring A back
    // last, all before the run may write.
    page.confirm = [&] {
        const auto plug = [&](std::vector<VirtualDriveSpec> list) {
            WriteVirtualDriveList(rig.bench.ListPath(), list);
            auto seen = std::make_unique<char[]>(33800);
            // Makes the service read the new list before the page is told of the change.
            EXPECT_EQ(SSDSVCGetUSBInfo(seen.get()), 6000);   // the service takes in the change
            // The device-change event the page reacts to, emitted by hand after each rewrite.
            emit sh.host.Events().DeviceChanged(7);
        };
        plug({b});
        plug({b, c});
        plug({b, c, a});
        rowsWhileConfirming = page.List()->topLevelItemCount();
        // Confirming lets the run continue, so only the page's own check can stop the write.
        return true;
    };

    ASSERT_TRUE(StickRig::Run(page));
    EXPECT_EQ(rowsWhileConfirming, 2) << "the list waits while the stick is pinned";
    EXPECT_EQ(ended, kStickChanged);
    // Message 421 is what the USB table gives for code 4 instead of the other tables' 414.
    EXPECT_EQ(sh.seam.shown.back(), sh.host.Text(421));
    for (std::size_t i = 0; i < rig.sticks.size(); ++i) EXPECT_EQ(Md5(rig.sticks[i].image), sums[i]) << i;
    ASSERT_EQ(page.List()->topLevelItemCount(), 3) << "the deferred refresh ran";
    // Row 0 now holds another stick, which a page going by rows would have wiped.
    EXPECT_TRUE(page.List()->topLevelItem(0)->text(0).contains("Stick B"));
    EXPECT_TRUE(page.List()->topLevelItem(2)->text(0).contains("Stick A"));
}

}  // namespace
}  // namespace care::desk::test
