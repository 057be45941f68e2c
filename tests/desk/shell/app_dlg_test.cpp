// The update notice over a real HTTP server: the installer keeps the name
// its address gives, is handed to the desktop only when its SHA-256
// matches, and the notice ends (so the program closes) only when that
// hand-off succeeded; a failed download leaves nothing behind, a new major
// version is offered only as information, and only web addresses reach the
// tray program, and a failure to open is told.
#include "desk/shell/app_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "desk/desk_test_app.h"
#include "desk/help_opener_stand_in.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "desk/shell/stand_in_opener.h"
#include "desk/shell/update_dlg.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;

// The notice's private download folders in the temporary folder (the
// test's own, so other tests' downloads never show here).
std::set<fs::path> InstallerFolders() {
    std::set<fs::path> out;
    // fs::temp_directory_path reads TMPDIR, which the fixture points into the server's folder, so
    // this scan sees only this test's downloads; rfind with position 0 is a prefix test on the
    // folder name.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("ssdcare-installer.", 0) == 0) out.insert(e.path());
    return out;
}

// Each test owns an HTTP server folder and redirects TMPDIR into it for its whole lifetime. The
// destructor puts back the earlier value, or unsets the variable when there was none. services
// bundles the built-in strings, a recording message seam and a curl client.
class UpdateNotice : public ::testing::Test {
protected:
    // services is declared after strings, seam and http, so all three exist when it is built from
    // them. server is declared first, so its folder is ready in the constructor body.
    UpdateNotice() : strings(test::BuiltInStrings()), services{strings, seam, http} {
        test::EnsureOffscreenApp();
        if (const char* tmp = std::getenv("TMPDIR")) previousTmp_ = tmp;
        tmp_ = server.Folder() / "tmp";
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
    }
    ~UpdateNotice() override {
        if (previousTmp_) ::setenv("TMPDIR", previousTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    // Clicks Update inside the notice's own loop; returns what it ended with.
    int RunUpdate(CAppDlg& notice) {
        // A zero-delay single shot runs only once DoModal's event loop is spinning, so the click
        // happens inside the notice's modal loop. When the notice is still visible after the
        // click, the update failed, and reject ends the loop so DoModal returns instead of waiting
        // forever.
        QTimer::singleShot(0, &notice, [&] {
            notice.UpdateButton()->click();
            if (notice.isVisible()) notice.reject();   // the notice stays open after a failure
        });
        return notice.DoModal();
    }

    care::test::HttpTestServer server;
    fs::path tmp_;
    std::optional<std::string> previousTmp_;
    StringTable strings;
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services;
};

TEST_F(UpdateNotice, CheckedInstallerIsHandedToTheDesktopUnderItsOwnName) {
    const std::string body = care::test::PatternBytes(40000);
    server.Put("ssdcare_2.10_amd64.deb", body);
    test::StandInOpener opener(0);
    CAppDlg notice(services);
    // Same major version with a newer minor: the Update button is enabled, as the 2.5 to 2.10 case
    // further down also checks.
    notice.currentMajor = 1, notice.latestMajor = 1, notice.latestMinor = 2;
    // The query string is appended on purpose: the expected name below has no "?from=notice", so
    // only the address's last path segment names the file.
    notice.installerUrl = server.Url("ssdcare_2.10_amd64.deb") + "?from=notice";
    // The digest is taken from the server's own copy of the file, so the check after download
    // passes.
    notice.installerDigest = care::test::Sha256SumOf(server.Folder() / "ssdcare_2.10_amd64.deb");
    ASSERT_EQ(RunUpdate(notice), IDOK);
    const fs::path installer = notice.Installer();
    EXPECT_EQ(installer.filename(), "ssdcare_2.10_amd64.deb");
    EXPECT_EQ(opener.Opened(), installer.string() + "\n") << "handed over before the notice ended";
    ASSERT_TRUE(fs::is_regular_file(installer));
    // The file sits one folder below tmp_: a private per-download folder inside the redirected
    // TMPDIR.
    EXPECT_EQ(installer.parent_path().parent_path(), tmp_);
    EXPECT_EQ(fs::file_size(installer), body.size());
    struct stat st {};
    ASSERT_EQ(::stat(installer.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(seam.shown.empty());
    // A successful update keeps the installer and its folder, so the test removes them itself.
    fs::remove_all(installer.parent_path());
}

// A failed hand-off keeps the program: the notice stays open, the user is
// told the file and its folder, and the file stays there.
TEST_F(UpdateNotice, AFailedHandOffKeepsTheNoticeAndTellsWhereTheFileIs) {
    server.Put("setup.run", care::test::PatternBytes(40000));
    const std::string digest = care::test::Sha256SumOf(server.Folder() / "setup.run");
    const struct {
        std::optional<int> opener;
        std::string reason;
    } cases[] = {{4, "the program that opens it failed (xdg-open ended with status 4)."},
                 {std::nullopt, "xdg-open, the program that opens it, was not found."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        seam.Clear();
        test::StandInOpener opener(c.opener);
        CAppDlg notice(services);
        notice.installerUrl = server.Url("setup.run");
        notice.installerDigest = digest;
        const auto before = InstallerFolders();
        bool stayedOpen = false;
        // Unlike RunUpdate, this records whether the notice was still visible after the click
        // before rejecting it, so the test can tell that it stayed open.
        QTimer::singleShot(0, &notice, [&] {
            notice.UpdateButton()->click();
            stayedOpen = notice.isVisible();
            notice.reject();
        });
        EXPECT_NE(notice.DoModal(), IDOK);
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(notice.Installer().empty());
        const auto after = InstallerFolders();
        // Exactly one new folder appears: a download whose hand-off failed is kept, not cleaned
        // up.
        ASSERT_EQ(after.size(), before.size() + 1) << "the download stays";
        fs::path folder;
        for (const auto& f : after)
            if (!before.count(f)) folder = f;
        const fs::path file = folder / "setup.run";
        EXPECT_TRUE(fs::is_regular_file(file));
        ASSERT_EQ(seam.shown.size(), 1u);
        EXPECT_EQ(seam.shown[0].toStdString(), file.string() + " could not be opened: " + c.reason +
                                                   "\nThe installer is kept in the folder " + folder.string() +
                                                   ". Open it from there to update.");
        EXPECT_EQ(seam.icons[0], MessageIcon::Error);
        fs::remove_all(folder);
    }
}

// Worked example: "..%2F..%2Fetc%2Fpasswd" decodes to "../../etc/passwd", and each slash becomes
// an underscore, giving ".._.._etc_passwd". Backslashes and control characters are replaced the
// same way. The query is dropped. Names that are empty or "." or ".." fall back to "installer".
TEST(InstallerName, TheAddressesLastSegmentCannotLeaveItsFolder) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h.test/dl/ssdcare_2.10_amd64.deb", "ssdcare_2.10_amd64.deb"},
        {"https://h.test/dl/setup%20v2.run?token=..%2F..", "setup v2.run"},
        {"http://h.test/dl/..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},
        {"http://h.test/dl/a%5Cb.deb", "a_b.deb"},
        {"http://h.test/dl/bad%0Aname", "bad_name"},
        {"http://h.test/dl/%2E%2E", "installer"},
        {"http://h.test/dl/%2E", "installer"},
        {"http://h.test/dl/", "installer"},
        {"http://h.test", "installer"},
        {"", "installer"},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallerFileName(c.url), c.name) << c.url;
    // The cutoff sits between 255 and 256 characters. A last segment of 256 falls back to
    // "installer", while one of exactly 255 is kept whole.
    EXPECT_EQ(InstallerFileName("http://h.test/" + std::string(256, 'a')), "installer");
    EXPECT_EQ(InstallerFileName("http://h.test/" + std::string(255, 'a')), std::string(255, 'a'));
}

TEST_F(UpdateNotice, AFailedDownloadLeavesNothingBehind) {
    server.Put("setup.bin", care::test::PatternBytes(40000));
    server.Put("short.bin", care::test::PatternBytes(100));
    const std::string good = care::test::Sha256SumOf(server.Folder() / "setup.bin");
    const struct {
        std::string name, digest;
    } cases[] = {{"missing.bin", good}, {"short.bin", good}, {"setup.bin", std::string(64, '0')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAppDlg notice(services);
        notice.installerUrl = server.Url(c.name);
        notice.installerDigest = c.digest;
        const auto before = InstallerFolders();
        EXPECT_NE(RunUpdate(notice), IDOK);
        EXPECT_TRUE(notice.Installer().empty());
        // The set of download folders is unchanged, so a failed download removes its partial file
        // and its private folder too.
        EXPECT_EQ(InstallerFolders(), before);
    }
}

TEST_F(UpdateNotice, ANewMajorVersionIsOfferedAsInformationOnly) {
    const struct {
        int current, currentMinor, latest, latestMinor;
        bool update;
    } cases[] = {{2, 5, 3, 0, false}, {2, 5, 2, 10, true}};
    for (const auto& c : cases) {
        CAppDlg notice(services);
        notice.currentMajor = c.current, notice.currentMinor = c.currentMinor;
        notice.latestMajor = c.latest, notice.latestMinor = c.latestMinor;
        QTimer::singleShot(0, &notice, [&] {
            EXPECT_EQ(notice.UpdateButton()->isEnabled(), c.update);
            const auto* current = notice.findChild<QLabel*>(QString::number(CAppDlg::IDC_CURRENT));
            const auto* latest = notice.findChild<QLabel*>(QString::number(CAppDlg::IDC_LATEST));
            EXPECT_TRUE(current->text().endsWith(QString::asprintf(" %d.%02d", c.current, c.currentMinor)));
            EXPECT_TRUE(latest->text().endsWith(QString::asprintf(" %d.%02d", c.latest, c.latestMinor)));
            notice.reject();
        });
        notice.DoModal();
    }
}

// Detailed Information: only web addresses reach the tray program, which is
// waited for; a missing tray program or one that failed (its browser did
// not take the address) is told with the address.
TEST_F(UpdateNotice, OnlyWebAddressesReachTheTrayProgramAndItsFailureIsTold) {
    const fs::path dir = server.Folder() / "tray";
    fs::create_directories(dir);
    const fs::path record = dir / "args.txt";
    const auto makeTray = [&](const fs::path& tray, int status) {
        std::ofstream(tray) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\nexit " << status
                            << "\n";
        fs::permissions(tray, fs::perms::owner_all);
    };
    makeTray(dir / "carenotifier", 0);
    makeTray(dir / "failing", 3);
    // The scheme is in upper case, so the accepted-address check ignores case.
    const std::string web = "HTTP://example.test/x";
    const struct {
        std::string address;
        fs::path tray;
        // args.txt is never truncated, so this holds the total over all cases so far. The three
        // rejected addresses add nothing. The working tray adds one line, the failing tray a
        // second, and the missing tray cannot run, so the total stays at two.
        std::string recorded;   // what the tray was handed, in all
        std::string message;
    } cases[] = {
        {"file:///etc/passwd", dir / "carenotifier", "", ""},
        {"httpx://a", dir / "carenotifier", "", ""},
        {"http/../x.desktop", dir / "carenotifier", "", ""},
        {web, dir / "carenotifier", web + "\n", ""},
        {web, dir / "failing", web + "\n" + web + "\n",
         web + " could not be opened: there is no program to open it (" + (dir / "failing").string() +
             " ended with status 3)."},
        {web, dir / "missing", web + "\n" + web + "\n",
         web + " could not be opened: " + (dir / "missing").string() + ", the program that opens it, was not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " " + c.tray.string());
        seam.Clear();
        CAppDlg notice(services);
        notice.trayProgram = c.tray;
        notice.detailArgument = c.address;
        // Detail is clicked inside the modal loop. The tray program is waited for, so its
        // arguments are already in args.txt when DoModal returns.
        QTimer::singleShot(0, &notice, [&] {
            notice.findChild<QPushButton*>(QString::number(CAppDlg::IDC_DETAIL))->click();
            notice.reject();
        });
        notice.DoModal();
        std::ifstream in(record);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.recorded);
        if (c.message.empty()) {
            EXPECT_TRUE(seam.shown.empty());
        } else {
            ASSERT_EQ(seam.shown.size(), 1u);
            EXPECT_EQ(seam.shown[0].toStdString(), c.message);
        }
    }
}

TEST_F(UpdateNotice, F1OpensTheHelp) {
    care::test::CareRoot root;
    test::HelpOpenerStandIn opener(root.Path());
    CAppDlg notice(services);
    // F1 is delivered straight to the notice with no window shown. WaitForOpen returns a non-empty
    // result once the help opener was started.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&notice, &press);
    EXPECT_NE(opener.WaitForOpen(), "");
}

}  // namespace
}  // namespace care::desk
