// The bootable USB page and the CD/DVD steps page end to end: offscreen
// against a real careagent, the boot module served by a real HTTP server on
// 127.0.0.1, the images and sticks read back by cmp, blkid and the bytes.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTimer>

#include <cstdlib>
#include <fstream>

#include "desk/controls/image_button.h"
#include "desk/pages/iso_file_dlg.h"
#include "desk/pages/secure_erase_dlg.h"
#include "desk/shell/http_test_server.h"
#include "desk/shell/stand_in_opener.h"
#include "desk/shell/update_dlg.h"
#include "support/boot_image_lock.h"
#include "usb_stick_rig.h"

namespace care::desk::test {
namespace {

using care::test::HaveTool;
using care::test::HttpTestServer;
using care::test::ReadFileBytes;
using care::test::Sha256SumOf;

// Room for FAT32 with one-sector clusters, and a last chunk of 40 sectors.
constexpr uint64_t kModuleSectors = 40 * 2048 + 40;
// Bytes appended after the last whole sector by ServeModule. The upload test expects the file to
// keep them and the stick to hold zeros in their place.
constexpr std::size_t kModuleTail = 100;   // a partial last sector, never written
constexpr uint64_t kModulePartition = 63;

// Each test starts and ends with neither boot image beside the programs. The lock is held for the
// fixture's life while those files are created and removed.
class BootMediaPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApp(); }
    void SetUp() override {
        // GTEST_SKIP here only leaves SetUp, so a subclass has to check IsSkipped after calling
        // this.
        for (const char* tool : {"sfdisk", "mkfs.fat", "blkid", "cmp", "xorriso", "md5sum"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
        // Leftover images from an earlier run are removed so "no image yet" holds at the start.
        fs::remove(usbImage);
        fs::remove(isoImage);
    }
    void TearDown() override {
        fs::remove(usbImage);
        fs::remove(isoImage);
    }

    // A FAT32 boot module as the server offers it, and its digest.
    std::string ServeModule(const fs::path& work) {
        // Built in the test's own folder first; the digest is taken from this copy, whose bytes
        // match the copy the server offers.
        const fs::path module = work / "module.img";
        EXPECT_TRUE(care::test::MakePartitionedImage(module, kModuleSectors * 512,
                                                     {{kModulePartition, kModuleSectors - kModulePartition, "c", true}}));
        // Labelled ORIGINAL, so finding the SSDENG label on the stick later shows the image was
        // restamped after the download.
        EXPECT_EQ(RunTool({"mkfs.fat", "-F", "32", "-s", "1", "-n", "ORIGINAL", "--offset",
                           std::to_string(kModulePartition), module.string(),
                           std::to_string((kModuleSectors - kModulePartition) / 2)})
                      .status,
                  0);
        // Opening in append mode after formatting makes the file 100 bytes longer than its 81960
        // sectors, so its size is not a whole number of sectors.
        std::ofstream(module, std::ios::binary | std::ios::app) << std::string(kModuleTail, '\xab');
        fs::copy_file(module, server.Folder() / "module.img", fs::copy_options::overwrite_existing);
        return Sha256SumOf(module);
    }
    std::string ServeList(const std::string& name, const std::string& url, const std::string& digest) {
        // One list section with version 1.0, the module URL and its digest. An empty digest still
        // writes an empty UsbSHA256 entry.
        server.Put(name, "[00]\nMajor=1\nMinor=0\nUsbDownloadURL=" + url + "\nUsbSHA256=" + digest + "\n");
        return server.Url(name);
    }
    static void Quiet(CUsbMediaPage& page) {
        // Every volume wait reports success at once, whatever value it is passed.
        page.volumeWait = [](uint32_t) { return true; };
    }

    care::test::BootImageLock lock;   // the images beside the programs
    const fs::path bin = CARE_BIN_DIR;
    const fs::path usbImage = bin / "ssdcare_usb.img";
    const fs::path isoImage = bin / "ssdcare_cd.iso";
    HttpTestServer server;
    ScriptedHost sh;
};

TEST_F(BootMediaPages, UsbModuleIsDownloadedStampedAndWrittenOntoTheStick) {
    if (auto reason = care::test::MountSkipReason()) GTEST_SKIP() << *reason;
    StickRig rig;
    // 512001 sectors are accepted here, while the size test below refuses 512000; that pins the
    // capacity limit between the two.
    rig.AddStick(512001ull * 512, "Care Flash Stick");   // last sector 512000: just big enough
    const std::string digest = ServeModule(rig.root.Path());
    // The service starts only after the stick is added.
    ASSERT_TRUE(rig.service.Start());

    CSecureEraseDlg page(sh.host, nullptr, {bin, ServeList("list.ini", server.Url("module.img"), digest), ""});
    Quiet(page);
    bool restarted = false;
    // The assignment's value, true, is what the page receives.
    page.restart = [&] { return restarted = true; };
    int ended = -1;
    QObject::connect(&page, &CUsbMediaPage::RunEnded, [&](int result) { ended = result; });
    // Answers are used in the order the page asks.
    sh.seam.answers = {IDYES, IDYES, IDNO};   // download, wipe the stick, no restart now

    ASSERT_TRUE(StickRig::Run(page));
    EXPECT_EQ(ended % 100, 0) << ended;
    ASSERT_FALSE(sh.seam.shown.empty());
    // The first message is the download question (3852) and the last one is string 245.
    EXPECT_EQ(sh.seam.shown.front(), sh.host.Text(3852));
    EXPECT_EQ(sh.seam.shown.back(), sh.host.Text(245));
    EXPECT_FALSE(restarted);
    EXPECT_FALSE(page.Progress()->isVisible());
    // The download goes to a ".download" file first, which must be gone once the run ends.
    EXPECT_FALSE(fs::exists(fs::path(usbImage) += ".download"));

    // The stick starts with the image as the service stamped it, in whole
    // sectors: the partial last one is left out.
    const fs::path stick = rig.sticks[0].image;
    ASSERT_TRUE(fs::exists(usbImage));
    // 81960 × 512 + 100 = 41,963,620 bytes: the file as served, tail included.
    ASSERT_EQ(fs::file_size(usbImage), kModuleSectors * 512 + kModuleTail);
    // cmp compares only the first 41,963,520 bytes, the whole sectors.
    EXPECT_EQ(RunTool({"cmp", "-n", std::to_string(kModuleSectors * 512), usbImage.string(), stick.string()}).status, 0);
    // The 100 bytes after those sectors must read as zeros, which shows the partial sector was
    // never copied.
    EXPECT_EQ(ReadFileBytes(stick, kModuleSectors * 512, kModuleTail), std::vector<uint8_t>(kModuleTail, 0));
    // blkid probes at byte 63 × 512 = 32256, where the partition starts.
    const auto blkid = RunTool({"blkid", "-p", "-o", "export", "-O", std::to_string(kModulePartition * 512),
                                stick.string()});
    EXPECT_NE(blkid.out.find("LABEL=SSDENG"), std::string::npos) << blkid.out;
    EXPECT_NE(blkid.out.find("TYPE=vfat"), std::string::npos) << blkid.out;
}

TEST_F(BootMediaPages, AFailedDownloadLeavesNoImageAndNeverOpensTheStick) {
    if (auto reason = care::test::MountSkipReason()) GTEST_SKIP() << *reason;
    StickRig rig;
    rig.AddStick(300ull << 20, "Care Flash Stick");
    const std::string digest = ServeModule(rig.root.Path());
    // 200 KiB that the "broken off" case fetches throttled, so the download is still running when
    // it is cancelled.
    server.Put("slow.img", std::string(200 * 1024, 'x'));
    ASSERT_TRUE(rig.service.Start());

    // The reject is queued on the dialog's own loop, so DoModal starts, cancels at once and
    // returns the rejected result.
    const auto cancelAtOnce = [](CUpdateDlg& dlg) {
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.reject(); });
        return dlg.DoModal();
    };
    struct Case {
        const char* what;
        std::string url, digest;
        std::function<int(CUpdateDlg&)> run;
    };
    // Each case breaks the download differently: a short body, a 404, a digest of zeros that
    // cannot match, a cancel, or no digest at all.
    const Case cases[] = {
        {"short", server.Url("module.img", "mode=short"), digest, {}},
        {"not found", server.Url("module.img", "status=404"), digest, {}},
        {"wrong digest", server.Url("module.img"), std::string(64, '0'), {}},
        {"broken off", server.Url("slow.img", "mode=throttle"), digest, cancelAtOnce},
        {"no digest", server.Url("module.img"), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSecureEraseDlg page(sh.host, nullptr, {bin, ServeList("list.ini", c.url, c.digest), ""});
        Quiet(page);
        page.dialogs.runDownload = c.run;
        int confirmations = 0;
        // The comma expression counts the call and still approves. The count must stay 0 because a
        // failed download has to stop before the wipe is confirmed.
        page.confirm = [&] { return ++confirmations, true; };
        sh.seam.answers = {IDYES};
        page.OnStart();
        EXPECT_FALSE(page.Running());
        EXPECT_EQ(confirmations, 0);
        EXPECT_FALSE(fs::exists(usbImage));
        EXPECT_FALSE(fs::exists(fs::path(usbImage) += ".download"));
        // A dismount would have shown the stick was opened; it must still be mounted.
        EXPECT_TRUE(care::test::IsMounted(rig.mounts[0].mountPoint)) << "request 11 would have dismounted it";
        EXPECT_TRUE(page.StartButton()->isEnabled());
    }

    // An empty image file counts as missing; declining the download stops.
    std::ofstream(usbImage).close();
    CSecureEraseDlg page(sh.host, nullptr, {bin, server.Url("list.ini"), ""});
    // The request count is taken before OnStart; an equal count afterwards shows that declining
    // fetched nothing.
    const std::size_t requests = server.Requests().size();
    // Earlier cases' messages are cleared so only this run's single question is counted.
    sh.seam.Clear();
    sh.seam.answers = {IDNO};
    page.OnStart();
    EXPECT_FALSE(page.Running());
    ASSERT_EQ(sh.seam.shown.size(), 1u);
    EXPECT_EQ(sh.seam.shown[0], sh.host.Text(3852));
    EXPECT_EQ(server.Requests().size(), requests);
}

TEST_F(BootMediaPages, StickBelowTheBootImageCapacityOrBlockSizeIsRefused) {
    if (auto reason = care::test::MountSkipReason()) GTEST_SKIP() << *reason;
    StickRig rig;
    // One sector short of the accepted stick above.
    rig.AddStick(512000ull * 512, "Care Small Stick");   // last sector 511999
    ServeModule(rig.root.Path());
    // The image is already present, so no list URL is needed and nothing is downloaded.
    fs::copy_file(server.Folder() / "module.img", usbImage);
    ASSERT_TRUE(rig.service.Start());

    CSecureEraseDlg page(sh.host, nullptr, {bin, "", ""});
    Quiet(page);
    sh.seam.answers = {IDYES};   // the wipe is confirmed; the size check follows it
    page.OnStart();
    EXPECT_FALSE(page.Running());
    ASSERT_FALSE(sh.seam.shown.empty());
    // The refusal is string 251, shown with an error icon, and the stick stays mounted.
    EXPECT_EQ(sh.seam.shown.back(), sh.host.Text(251));
    EXPECT_EQ(sh.seam.icons.back(), MessageIcon::Error);
    EXPECT_TRUE(care::test::IsMounted(rig.mounts[0].mountPoint));
    EXPECT_TRUE(page.StartButton()->isEnabled());
}

class IsoPage : public BootMediaPages {
protected:
    void SetUp() override {
        BootMediaPages::SetUp();
        // The base SetUp may have skipped the test without ending this function.
        if (IsSkipped()) return;
        // A stand-in file manager on PATH that notes what it was asked to open.
        const fs::path tools = root.Path() / "tools";
        fs::create_directories(tools);
        opened = root.Path() / "opened.txt";
        // The script appends one line with its arguments to opened.txt for each call.
        std::ofstream(tools / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << opened.string() << "'\n";
        // owner_all includes execute, so the shell can run the script through PATH.
        fs::permissions(tools / "xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH");
        // The tools folder goes first, so this script is found before any other xdg-open.
        setenv("PATH", (tools.string() + ":" + oldPath).c_str(), 1);

        const fs::path tree = root.Path() / "tree";
        fs::create_directories(tree);
        std::ofstream(tree / "readme.txt") << "boot media";
        // The ISO is created with volume label ORIG; a later label of SSDENG shows it was stamped.
        ASSERT_EQ(RunTool({"xorriso", "-as", "mkisofs", "-J", "-V", "ORIG", "-o", isoImage.string(), tree.string()})
                      .status,
                  0);
        ASSERT_TRUE(service.Start());
    }
    void TearDown() override {
        if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
        BootMediaPages::TearDown();
    }
    // ISO 9660 keeps its primary volume descriptor at byte 0x8000 (sector 16 of 2048-byte
    // sectors), with the 32-byte volume identifier at offset 40 within it.
    std::string VolumeId() const {
        const auto pvd = ReadFileBytes(isoImage, 0x8000 + 40, 32);
        return std::string(pvd.begin(), pvd.end());
    }

    care::test::CareRoot root;
    care::test::ServiceProcess service;
    fs::path opened;
    std::string oldPath;
};

TEST_F(IsoPage, PresentImageIsStampedAndItsFolderOpenedWithoutTheNetwork) {
    // The list names an ISO that is never put on the server; the empty request log at the end
    // shows the page used the present image.
    server.Put("list.ini", "[00]\nMajor=1\nMinor=0\nIsoDownloadURL=" + server.Url("none.iso") + "\n");
    CIsoFileDlg page(sh.host, nullptr, {bin, server.Url("list.ini"), server.Url("list.ini")});
    sh.seam.answers = {IDYES};
    page.OnOpenIsoFolder();
    ASSERT_EQ(sh.seam.shown.size(), 1u);
    EXPECT_EQ(sh.seam.shown[0], sh.host.Text(3460));
    // rfind at position 0 only matches at the start, so this reads "begins with SSDENG"; the rest
    // of the field is padding.
    EXPECT_EQ(VolumeId().rfind("SSDENG", 0), 0u) << VolumeId();
    // The script runs in its own process, so the test waits up to 60000 ms for its first line.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }, 60000));
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(fs::path(line), bin) << line;
    EXPECT_TRUE(server.Requests().empty());
}

// When the file manager cannot open the folder the user has to go there by
// hand: the message says where.
TEST_F(IsoPage, AFolderThatCouldNotBeOpenedIsNamed) {
    CIsoFileDlg page(sh.host, nullptr, {bin, server.Url("list.ini"), ""});
    // With a value the opener is still handed the folder, so it notes it; with no value it notes
    // nothing. Either way the page shows its error.
    for (const std::optional<int> opener : {std::optional<int>(1), std::optional<int>()}) {
        StandInOpener failing(opener);
        sh.seam.Clear();
        sh.seam.answers = {IDYES};
        page.OnOpenIsoFolder();
        // Two messages: the stamping question, then the error naming the bin folder.
        ASSERT_EQ(sh.seam.shown.size(), 2u);
        EXPECT_EQ(sh.seam.shown[1], "Unable to open ISO file folder.\n" + QString::fromStdString(bin.string()));
        EXPECT_EQ(sh.seam.icons[1], MessageIcon::Error);
        EXPECT_EQ(failing.Opened(), opener ? bin.string() + "\n" : "");
    }
}

TEST_F(IsoPage, DecliningStampsNothingAndOpensNothing) {
    // The checksum taken before the call is compared afterwards, which shows declining left the
    // ISO's bytes alone.
    const std::string before = Md5(isoImage);
    CIsoFileDlg page(sh.host, nullptr, {bin, server.Url("list.ini"), ""});
    int opens = 0;
    // Counts folder opens and reports success; the count must stay 0 after declining.
    page.openFolder = [&](const QUrl&) { return ++opens, true; };
    sh.seam.answers = {IDNO};
    page.OnOpenIsoFolder();
    EXPECT_EQ(Md5(isoImage), before);
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace care::desk::test
