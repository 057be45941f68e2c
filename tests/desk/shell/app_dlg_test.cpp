// The update notice over a real HTTP server: the installer is kept and
// handed on only when its SHA-256 matches, a failed download leaves
// nothing behind, a new major version is offered only as information, and
// only web addresses reach the tray program.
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
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("ssdcare-installer.", 0) == 0) out.insert(e.path());
    return out;
}

class UpdateNotice : public ::testing::Test {
protected:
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

TEST_F(UpdateNotice, InstallerWithItsDigestIsKeptInAPrivateFolder) {
    const std::string body = care::test::PatternBytes(40000);
    server.Put("setup.bin", body);
    CAppDlg notice(services);
    notice.currentMajor = 1, notice.latestMajor = 1, notice.latestMinor = 2;
    notice.installerUrl = server.Url("setup.bin");
    notice.installerDigest = care::test::Sha256SumOf(server.Folder() / "setup.bin");
    ASSERT_EQ(RunUpdate(notice), IDOK);
    const fs::path installer = notice.Installer();
    ASSERT_TRUE(fs::is_regular_file(installer));
    EXPECT_EQ(installer.parent_path().parent_path(), tmp_);
    EXPECT_EQ(fs::file_size(installer), body.size());
    struct stat st {};
    ASSERT_EQ(::stat(installer.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove_all(installer.parent_path());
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

TEST_F(UpdateNotice, OnlyWebAddressesReachTheTrayProgram) {
    const fs::path dir = server.Folder() / "tray";
    fs::create_directories(dir);
    const fs::path record = dir / "args.txt";
    const fs::path tray = dir / "carenotifier";
    std::ofstream(tray) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
    fs::permissions(tray, fs::perms::owner_all);
    const std::string addresses[] = {"file:///etc/passwd", "httpx://a", "http/../x.desktop", "HTTP://example.test/x"};
    for (const auto& address : addresses) {
        CAppDlg notice(services);
        notice.trayProgram = tray;
        notice.detailArgument = address;
        QTimer::singleShot(0, &notice, [&] {
            notice.findChild<QPushButton*>(QString::number(CAppDlg::IDC_DETAIL))->click();
            notice.reject();
        });
        notice.DoModal();
    }
    // The stand-in runs detached: wait for its line.
    ASSERT_TRUE(care::test::WaitUntil([&] { return fs::exists(record) && fs::file_size(record) > 0; },
                                      std::chrono::seconds(30)));
    std::ifstream in(record);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "HTTP://example.test/x\n");
}

TEST_F(UpdateNotice, F1OpensTheHelp) {
    care::test::CareRoot root;
    test::HelpOpenerStandIn opener(root.Path());
    CAppDlg notice(services);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&notice, &press);
    EXPECT_NE(opener.WaitForOpen(), "");
}

}  // namespace
}  // namespace care::desk
