// The download dialog, offscreen, over a real HTTP server: its texts per
// mode, the size and digest checks before it reports success, and Cancel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "common/update_list.h"
#include "desk/net/curl_http_client.h"
#include "desk/desk_test_app.h"
#include "desk/shell/update_dlg.h"
#include "http_test_server.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;

// Each test gets its own HTTP test server, string table, recording seam and curl client. Members
// are built in declaration order, so services must stay declared after strings, seam and http,
// which the constructor hands to it.
class DownloadDialog : public ::testing::Test {
protected:
    // Runs once per suite, because the offscreen application has to exist before any dialog widget
    // is built.
    static void SetUpTestSuite() { desk::test::EnsureOffscreenApp(); }

    DownloadDialog() : strings(desk::test::BuiltInStrings()), services{strings, seam, http} {}

    // Sets the source and target, the mode (0 unless given) and the expected digest. DoModal then
    // blocks in the dialog's own event loop until the dialog closes, and returns IDOK or IDCANCEL.
    int Run(CUpdateDlg& dlg, const std::string& url, const std::string& digest, int mode = 0) {
        dlg.SetSource(url, Target());
        dlg.SetMode(mode);
        dlg.SetExpectedDigest(digest);
        return dlg.DoModal();
    }

    // Every download lands at this one path in the server's folder, so cases run in a loop
    // overwrite it or must remove it.
    fs::path Target() const { return server.Folder() / "download.bin"; }

    care::test::HttpTestServer server;
    StringTable strings;
    desk::test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services;
};

TEST_F(DownloadDialog, MatchingFileOfEachModeIsAccepted) {
    server.Put("file.bin", care::test::PatternBytes(30000));
    // The digest is taken from the served file itself, so a correct download has to reproduce it
    // byte for byte.
    const std::string digest = care::test::Sha256SumOf(server.Folder() / "file.bin");
    struct Case {
        int mode;
        const char* title;
        const char* text;
    } cases[] = {
        {0, "Downloading SSD Care...",
         "Downloading the latest version.\nAfter downloaded, installer will run automatically."},
        {1, "Downloading the bootable module...",
         "Downloading the bootable module.\nAfter download, a bootable media will be created."},
        {2, "Downloading the bootable module...",
         "Downloading the bootable module.\nAfter download, ISO file folder will open."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CUpdateDlg dlg(services);
        EXPECT_EQ(Run(dlg, server.Url("file.bin"), digest, c.mode), IDOK);
        EXPECT_EQ(dlg.windowTitle(), c.title);
        EXPECT_EQ(dlg.findChild<QLabel*>("text")->text(), c.text);
        EXPECT_EQ(dlg.Job().result, kDownloadDone);
        EXPECT_EQ(care::test::Sha256SumOf(Target()), digest);
        // seam is never cleared inside this loop, so the check after each mode covers every
        // earlier mode as well.
        EXPECT_TRUE(seam.shown.empty());
    }
}

TEST_F(DownloadDialog, UncheckedFilesAreNeverHandedOn) {
    server.Put("small.bin", care::test::PatternBytes(29999));
    server.Put("file.bin", care::test::PatternBytes(30000));
    // The short file is paired with its own true digest, so in the first case something other than
    // the digest must reject it.
    const std::string smallDigest = care::test::Sha256SumOf(server.Folder() / "small.bin");
    const std::string failed = "Failed to download SSD Care.";
    struct Case {
        std::string name;
        std::string digest;
        QString message;
        MessageIcon icon;
        bool fileStays;
    } cases[] = {
        // Too small to be the real file, whatever its digest: kept for the caller.
        {"small.bin", smallDigest, QString::fromStdString(failed), MessageIcon::Error, true},
        // Complete but not the file the list describes: removed.
        {"file.bin", std::string(64, 'a'), QString::fromStdString(failed), MessageIcon::Error, false},
        // The list gives no digest: the user learns where the file is.
        {"file.bin", "",
         QString::fromStdString("The file was downloaded to " + Target().string() +
                                ".\nIt was not opened because the update list gives no checksum for it."),
         MessageIcon::Information, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.digest);
        // The seam is shared by all cases, so it is emptied on each pass to make index 0 this
        // case's only message.
        seam.Clear();
        CUpdateDlg dlg(services);
        EXPECT_EQ(Run(dlg, server.Url(c.name), c.digest), IDCANCEL);
        ASSERT_EQ(seam.shown.size(), 1u);
        EXPECT_EQ(seam.shown[0], c.message);
        EXPECT_EQ(seam.icons[0], c.icon);
        EXPECT_EQ(fs::exists(Target()), c.fileStays);
        // Clears the target so the next case's fileStays check cannot pass on a leftover file;
        // removing a missing file just returns false.
        fs::remove(Target());
    }
}

TEST_F(DownloadDialog, CancelDuringTransferClosesAndRemovesThePart) {
    server.Put("slow.bin", care::test::PatternBytes(200 * 1024));
    CUpdateDlg dlg(services);
    QTimer poll;
    // The timer fires inside DoModal's event loop. Once more than 1 KiB has arrived it presses
    // Cancel, so the transfer stops partway.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.Job().received > 1024) dlg.findChild<QPushButton*>("cancel")->click();
    });
    poll.start(20);
    // mode=throttle has the server send slowly, which keeps the 200 KiB transfer running long
    // enough for the poll to see it.
    EXPECT_EQ(Run(dlg, server.Url("slow.bin", "mode=throttle"), ""), IDCANCEL);
    EXPECT_EQ(dlg.Job().result, kDownloadCancelled);
    EXPECT_TRUE(seam.shown.empty());
    EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(DownloadDialog, ProgressFollowsTheTransfer) {
    server.Put("slow.bin", care::test::PatternBytes(60 * 1024));   // about 6 s at the server's pace
    CUpdateDlg dlg(services);
    int seen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int value = dlg.findChild<QProgressBar*>("progress")->value();
        // Only values strictly between 0 and 100 count, so a bar that went from 0 straight to 100
        // would leave seen at 0 and fail.
        if (value > 0 && value < 100) seen = value;
    });
    poll.start(50);
    EXPECT_EQ(Run(dlg, server.Url("slow.bin", "mode=throttle"), ""), IDCANCEL);   // no digest given
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace care::desk
