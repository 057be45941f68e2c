// The home page's update check against a real HTTP server on 127.0.0.1:
// a newer program shows the button and text, an equal one and a server
// that is down hide them without a word, and the notify-me box stores the
// choice and checks again, however it is ticked.
#include "desk/views/desc_dlg.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include "common/program_version.h"
#include "desk/desk_test_app.h"
#include "desk/fake_page_host.h"
#include "desk/net/curl_http_client.h"
#include "desk/shell/http_test_server.h"
#include "desk/shell/app_dlg.h"

namespace care::desk {
namespace {

// Builds an update list with CRLF line ends: List(3, 1) gives "[SSD]\r\nMajor=3\r\nMinor=1\r\n"
// followed by the news URL, the setup URL and its digest.
std::string List(int major, int minor) {
    return "[SSD]\r\nMajor=" + std::to_string(major) + "\r\nMinor=" + std::to_string(minor) +
           "\r\nURL=http://example.test/news\r\nSetupURL=http://example.test/setup.bin\r\nSetupSHA256=00ff\r\n";
}

class HomePage : public ::testing::Test {
protected:
    // services takes strings, seam and http, and host takes services; each is declared before its
    // user, since declaration order decides building order.
    HomePage() : strings(test::BuiltInStrings()), services{strings, seam, http}, host(services) {}
    // Constructing the page starts a check of url; waiting for UpdateChecked here lets every
    // caller read the finished result.
    std::unique_ptr<CDescDlg> Open(const std::string& url) {
        auto page = std::make_unique<CDescDlg>(host, url, nullptr);
        EXPECT_TRUE(test::WaitForSignal(page.get(), &CDescDlg::UpdateChecked));
        return page;
    }
    // The button and text must show or hide together; isVisibleTo is used because the page is
    // never shown, and the button must also be enabled to count as shown.
    bool Shown(const CDescDlg& page) const {
        auto* button = page.findChild<QWidget*>(QString::number(CDescDlg::IDC_UPDATE_INFO));
        auto* text = page.findChild<QWidget*>(QString::number(CDescDlg::IDC_UPDATE_TEXT));
        EXPECT_EQ(button->isVisibleTo(&page), text->isVisibleTo(&page));
        return button->isVisibleTo(&page) && button->isEnabled();
    }

    // A member rather than the fixture constructor's body, because that body would run only after
    // the server, host and other members are built.
    struct App {
        App() { test::EnsureOffscreenApp(); }
    } app;   // before any widget
    care::test::HttpTestServer server;
    StringTable strings;
    test::RecordingSeam seam;
    CurlHttpClient http;
    DeskServices services;
    test::FakePageHost host;
};

TEST_F(HomePage, ShowsTheUpdateOnlyForANewerProgram) {
    // One major higher, one minor higher with an equal major, and an equal version; only the first
    // two count as newer.
    const struct {
        int major, minor;
        bool shown;
    } cases[] = {
        {kFileVersionMajor + 1, 0, true},
        {kFileVersionMajor, kFileVersionMinor + 1, true},
        {kFileVersionMajor, kFileVersionMinor, false},
    };
    for (const auto& c : cases) {
        // Each case serves its own list and opens a fresh page on it.
        server.Put("update.ini", List(c.major, c.minor));
        const auto page = Open(server.Url("update.ini"));
        EXPECT_EQ(Shown(*page), c.shown) << c.major << "." << c.minor;
        // The stored check result agrees with what the page shows.
        EXPECT_EQ(page->LastCheck().available, c.shown);
        if (c.shown) {
            EXPECT_EQ(page->LastCheck().setupUrl, "http://example.test/setup.bin");
        }
    }
    // No case may have shown a message.
    EXPECT_TRUE(seam.shown.empty());
}

TEST_F(HomePage, AServerThatIsDownHidesTheUpdateSilently) {
    // A port that refuses connections: the check fails and the update stays hidden.
    const auto page = Open("http://127.0.0.1:" + std::to_string(care::test::HttpTestServer::RefusedPort()) + "/u.ini");
    EXPECT_FALSE(Shown(*page));
    server.Put("update.ini", "not a list");
    // The server is up, but the requested file was never put.
    const auto missing = Open(server.Url("missing.ini"));
    EXPECT_FALSE(Shown(*missing));
    EXPECT_TRUE(seam.shown.empty());
}

TEST_F(HomePage, NotifyMeStoresTheChoiceAndChecksAgainHoweverTheBoxChanges) {
    server.Put("update.ini", List(kFileVersionMajor + 1, 0));
    // A stored choice of 1 makes the box start ticked.
    host.settings.FWUpdate = 1;
    const auto page = Open(server.Url("update.ini"));
    auto* box = page->findChild<QCheckBox*>(QString::number(CDescDlg::IDC_NOTIFY));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(box)->actionInterface();
    ASSERT_TRUE(actions && actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // Taken after Open's check, so only the checks set off by the box count below.
    const std::size_t before = server.Requests().size();
    int checks = 0;
    QObject::connect(page.get(), &CDescDlg::UpdateChecked, [&] { ++checks; });
    // Unticked by a screen reader's toggle, as a click unticks it.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_FALSE(box->isChecked());
    // Unticking stores 0 at once.
    ASSERT_EQ(host.settings.FWUpdate, 0);
    box->click();   // while the first check may still run: one more follows it
    EXPECT_EQ(host.settings.FWUpdate, 1);
    while (checks < 2) ASSERT_TRUE(test::WaitForSignal(page.get(), &CDescDlg::UpdateChecked));
    // Exactly one request per check.
    EXPECT_EQ(server.Requests().size(), before + 2);
}

TEST_F(HomePage, TheNoticeGetsTheCheckedVersionsAndHandsOnTheInstaller) {
    server.Put("update.ini", List(kFileVersionMajor, kFileVersionMinor + 3));
    const auto page = Open(server.Url("update.ini"));
    ASSERT_TRUE(Shown(*page));
    // Replaces running the notice dialog: it checks the versions, news URL and installer digest
    // the notice got from the last check.
    page->runNotice = [&](CAppDlg& notice) {
        EXPECT_EQ(notice.currentMajor, kFileVersionMajor);
        EXPECT_EQ(notice.latestMinor, kFileVersionMinor + 3);
        EXPECT_EQ(notice.detailArgument, "http://example.test/news");
        EXPECT_EQ(notice.installerDigest, "00ff");
        // IDCANCEL declines the update.
        return IDCANCEL;
    };
    page->findChild<QAbstractButton*>(QString::number(CDescDlg::IDC_UPDATE_INFO))->click();
    EXPECT_TRUE(host.installers.empty());   // declined: the program goes on
}

}  // namespace
}  // namespace care::desk
