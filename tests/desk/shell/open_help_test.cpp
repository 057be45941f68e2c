// Handing files, folders and addresses to the desktop: how the help opens
// for each release type, and what the user is told when the opener is
// missing, fails (each status in words) or has no file to open (a stand-in
// opener on PATH).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/app_settings.h"
#include "desk/desk_test_app.h"
#include "desk/shell/open_help.h"
#include "desk/shell/stand_in_opener.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

TEST(OpenHelp, PlanFollowsTheReleaseType) {
    const auto address = [](Argv argv) { return OpenPlan{argv, argv[1], OpenTarget::Address}; };
    const auto file = [](std::string path) { return OpenPlan{{"xdg-open", path}, path, OpenTarget::File}; };
    struct Case {
        uint32_t release;
        std::string help;
        OpenPlan plan;
    } cases[] = {
        // The tray program takes only web addresses: any other first argument
        // would select one of its own modes, so a help file opens the
        // desktop's way as in the other editions.
        {2, "https://help.test/x", address({"/opt/care/carenotifier", "https://help.test/x"})},
        {2, "HTTP://help.test/x", address({"/opt/care/carenotifier", "HTTP://help.test/x"})},
        {2, "Remove.html", file("/opt/care/Remove.html")},
        {2, "http/../x.desktop", file("/opt/care/http/../x.desktop")},
        {2, "", file("/opt/care/")},
        {1, "https://help.test/x", file("/opt/care/https://help.test/x")},
        {1, "help.html", file("/opt/care/help.html")},
        {7, "help.html", file("/opt/care/help.html")},
        {0, "Http://help.test/x", address({"xdg-open", "Http://help.test/x"})},
        {0, "help.html", file("/opt/care/help.html")},
        {0, "-x.html", file("/opt/care/-x.html")},
        // Text that starts like an address but is none names a file.
        {0, "http/../x.desktop", file("/opt/care/http/../x.desktop")},
        // No help named: the folder is no file, so opening it is refused.
        {0, "", file("/opt/care/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.release) + " " + c.help);
        HelpSource source;
        source.releaseType = c.release;
        source.helpText = c.help;
        source.programDir = "/opt/care";
        source.trayProgram = "/opt/care/carenotifier";
        EXPECT_EQ(PlanOpenHelp(source), c.plan);
    }
}

class DesktopOpen : public ::testing::Test {
protected:
    DesktopOpen() : strings(test::BuiltInStrings()) {
        test::EnsureOffscreenApp();
        dir = root.Path() / "files";
        fs::create_directories(dir);
        std::ofstream(dir / "manual.html") << "<html></html>";
    }
    care::test::CareRoot root;
    fs::path dir;
    StringTable strings;
    test::RecordingSeam seam;
};

TEST_F(DesktopOpen, EachFailureIsToldWithWhatCouldNotBeOpened) {
    const std::string manual = (dir / "manual.html").string();
    const std::string gone = (dir / "gone.html").string();
    const struct Case {
        std::optional<int> opener;   // its exit status; nothing: none on PATH
        std::string target;
        OpenTarget kind;
        std::string message;         // empty: it opened
        bool openerRan;
    } cases[] = {
        {0, manual, OpenTarget::File, "", true},
        {0, dir.string(), OpenTarget::Folder, "", true},
        {0, "https://help.test/x", OpenTarget::Address, "", true},
        // Each of the opener's statuses in words, with what it could not open.
        {1, manual, OpenTarget::File,
         manual + " could not be opened: xdg-open did not understand the request (status 1).", true},
        {2, manual, OpenTarget::File, manual + " could not be opened: xdg-open found no such file (status 2).", true},
        {3, manual, OpenTarget::File,
         manual + " could not be opened: there is no program to open it (xdg-open ended with status 3).", true},
        {4, "https://help.test/x", OpenTarget::Address,
         "https://help.test/x could not be opened: the program that opens it failed (xdg-open ended with status 4).",
         true},
        {9, manual, OpenTarget::File, manual + " could not be opened: xdg-open ended with status 9.", true},
        {std::nullopt, manual, OpenTarget::File,
         manual + " could not be opened: xdg-open, the program that opens it, was not found.", false},
        {0, gone, OpenTarget::File, gone + " could not be opened because it does not exist.", false},
        {0, dir.string(), OpenTarget::File, dir.string() + " could not be opened because it does not exist.", false},
        {0, manual, OpenTarget::Folder, manual + " could not be opened because it does not exist.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + std::to_string(c.opener.value_or(-1)));
        test::StandInOpener opener(c.opener);
        seam.Clear();
        const bool opened = OpenAndTell(strings, seam, nullptr, c.target, c.kind);
        EXPECT_EQ(opened, c.message.empty());
        EXPECT_EQ(opener.Opened(), c.openerRan ? c.target + "\n" : "");
        if (c.message.empty()) {
            EXPECT_TRUE(seam.shown.empty());
        } else {
            ASSERT_EQ(seam.shown.size(), 1u);
            EXPECT_EQ(seam.shown[0].toStdString(), c.message);
            EXPECT_EQ(seam.icons[0], MessageIcon::Error);
        }
    }
}

// The help and the licence text ship beside the programs and are what the
// settings name; the shipped help opens in every edition, the tray
// program's included.
TEST_F(DesktopOpen, TheShippedHelpAndLicenceOpen) {
    const fs::path help = GetAppIniFilePath("HelpFileName");
    const fs::path licence = GetAppIniFilePath("EULAFileName");
    ASSERT_TRUE(fs::is_regular_file(help)) << help;
    ASSERT_TRUE(fs::is_regular_file(licence)) << licence;
    std::ifstream in(licence);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("MIT License"), std::string::npos);
    EXPECT_NE(text.find("Copyright (c) 2026 SSD Care developers"), std::string::npos);

    for (uint32_t release : {0u, 1u, 2u}) {
        SCOPED_TRACE(release);
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "ReleaseType",
                                   platform::RegValue::Dword(release)),
                  platform::RegResult::Ok);
        {
            test::StandInOpener opener(0);
            seam.Clear();
            OpenHelp(strings, seam, nullptr);
            EXPECT_EQ(opener.Opened(), help.string() + "\n");
            EXPECT_TRUE(seam.shown.empty());
        }
        {
            test::StandInOpener opener(4);
            OpenHelp(strings, seam, nullptr);
            ASSERT_EQ(seam.shown.size(), 1u);
            EXPECT_EQ(seam.shown[0].toStdString(),
                      help.string() + " could not be opened: the program that opens it failed (xdg-open ended with "
                                      "status 4).");
        }
    }
}

}  // namespace
}  // namespace care::desk
