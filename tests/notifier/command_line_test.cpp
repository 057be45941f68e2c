// The tray program's command-line modes: which mode a command line picks,
// which addresses reach the browser (a stand-in xdg-open on PATH records
// them), and the removal mode against temporary hives and a running tray.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desk/shell/single_instance.h"
#include "notifier/command_modes.h"
#include "notifier/notifier_process.h"
#include "notifier/removal_mode.h"
#include "notifier/scoped_env.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care::notifier {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Hive;

// Settings of the shipped ZelStoApp.ini beside the test program.
constexpr char kSuiteKey[] = "SOFTWARE\\SSDCare Labs\\SSDCare";
constexpr char kCompanyKey[] = "SOFTWARE\\SSDCare Labs";
constexpr char kTrayMutex[] = "SSDCareNotifierInstance";

TEST(TrayMode, ChosenByTheFirstCharacters) {
    const struct {
        const char* line;
        TrayMode mode;
    } cases[] = {
        {"http://example.test/", TrayMode::OpenAddress}, {"HTTP://example.test/", TrayMode::OpenAddress},
        {"hTtPs://example.test/", TrayMode::OpenAddress}, {"httpx", TrayMode::OpenAddress},
        {"httx://example.test/", TrayMode::Tray},         {"R", TrayMode::Removal},
        {"Remove", TrayMode::Removal},                    {"r", TrayMode::Tray},
        {"remove", TrayMode::Tray},                       {"", TrayMode::Tray},
        {"file:///etc/passwd", TrayMode::Tray},           {"htt", TrayMode::Tray},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseTrayMode(c.line), c.mode) << c.line;
}

// A stand-in xdg-open first on PATH that appends its arguments, one line
// each, and a line "--" after them, to a file.
class StandInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        folder = root.Path() / "bin";
        fs::create_directories(folder);
        const fs::path script = folder / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << Record().string()
                              << "'\necho -- >> '" << Record().string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        env.Set("PATH", folder.string() + ":" + getenv("PATH"));
        env.PrivateRuntimeDir(root.Path());
    }

    fs::path Record() const { return root.Path() / "opened.txt"; }

    // Every line recorded once the stand-in has recorded `last` (the
    // sentinel started after the addresses under test).
    std::vector<std::string> RecordedUpTo(const std::string& last) {
        std::vector<std::string> lines;
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                lines.clear();
                std::ifstream in(Record());
                for (std::string line; std::getline(in, line);) lines.push_back(line);
                return lines.size() >= 2 && lines[lines.size() - 2] == last && lines.back() == "--";
            },
            30s));
        return lines;
    }

    test::CareRoot root;
    test::ScopedEnv env;
    fs::path folder;
};

TEST_F(StandInBrowser, OnlyHttpAddressesWithAHostAreOpenedAsOneArgument) {
    // Shell syntax in an address stays text: no shell ever sees it.
    const std::string shellish = "http://example.test/?q=$(touch${IFS}" + (root.Path() / "x").string() + ");x";
    const struct {
        std::string address;
        bool opened;
    } cases[] = {
        {"HTTP://example.test/x", true},    {"https://example.test/a?b=c&d", true},
        {"httpx", false},                   {"file:///etc/passwd", false},
        {"http/../x.desktop", false},       {"http:///etc/passwd", false},
        {"http://example.test/a b", false}, {shellish, true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(OpenWebAddress(c.address), c.opened) << c.address;
        // Detached starts may record in any order; each opened address is
        // waited for before the next one starts.
        if (c.opened) {
            expected.insert(expected.end(), {c.address, "--"});
            EXPECT_EQ(RecordedUpTo(c.address), expected);
        }
    }
    EXPECT_FALSE(fs::exists(root.Path() / "x"));
}

TEST_F(StandInBrowser, TheProgramOpensAnAddressAndEndsWithoutATray) {
    for (const char* refused : {"http/../x.desktop", "httpx"}) {
        test::NotifierProcess program({refused});
        EXPECT_EQ(program.WaitFor(30s), 0) << refused;
    }
    test::NotifierProcess program({"HTTP://example.test/x"});
    EXPECT_EQ(program.WaitFor(30s), 0);
    EXPECT_EQ(RecordedUpTo("HTTP://example.test/x"), (std::vector<std::string>{"HTTP://example.test/x", "--"}));
    EXPECT_FALSE(desk::InstanceLockHeld(kTrayMutex));
}

// The program that handed the address over learns from the exit status
// whether the browser took it, and if not, why: the opener's own status,
// or 3 (a tool it needs is missing) when there is no opener at all.
TEST_F(StandInBrowser, AnAddressTheBrowserDidNotTakeEndsWithTheOpenersStatus) {
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\nexit 4\n";
    EXPECT_FALSE(OpenWebAddress("https://example.test/x"));
    {
        test::NotifierProcess program({"https://example.test/x"});
        EXPECT_EQ(program.WaitFor(30s), 4);
    }
    fs::remove(folder / "xdg-open");
    env.Set("PATH", folder.string());
    {
        test::NotifierProcess program({"https://example.test/x"});
        EXPECT_EQ(program.WaitFor(30s), 3);
    }
    test::NotifierProcess refused({"httpx"});
    EXPECT_EQ(refused.WaitFor(30s), 0) << "no address: nothing to fail";
}

TEST(RemovalNames, OnlyPlainNamesFormTheSuiteKey) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x"}) EXPECT_FALSE(IsPlainKeyName(bad)) << bad;
    for (const char* good : {"SSDCare", "SSDCare Labs", "a..b"}) EXPECT_TRUE(IsPlainKeyName(good)) << good;
}

class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        // Both hives live under CARE_ROOT; the user's config folder is a
        // temporary one too, so nothing of the machine is touched.
        env.Set("XDG_CONFIG_HOME", (root.Path() / "config").string());
        fs::create_directories(root.Path() / "config");
        env.PrivateRuntimeDir(root.Path());
        std::ofstream(root.Path() / "config" / "other.conf") << "kept\n";
        for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
            platform::RegSet(hive, kSuiteKey, "Xpos", platform::RegValue::Dword(10));
            platform::RegSet(hive, std::string(kSuiteKey) + "\\Schedule\\Disk0", "Next", platform::RegValue::Sz("x"));
            platform::RegSet(hive, "SOFTWARE\\Other Vendor\\Tool", "Kept", platform::RegValue::Dword(1));
        }
    }
    void ExpectOnlyTheSuiteGone() {
        for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
            EXPECT_FALSE(platform::RegKeyExists(hive, kSuiteKey));
            EXPECT_FALSE(platform::RegKeyExists(hive, kCompanyKey));
            EXPECT_TRUE(platform::RegKeyExists(hive, "SOFTWARE\\Other Vendor\\Tool"));
        }
        EXPECT_TRUE(fs::exists(root.Path() / "config" / "other.conf"));
    }

    test::CareRoot root;
    test::ScopedEnv env;
};

TEST_F(Removal, EmptyOrPathLikeNamesRemoveNothing) {
    for (const auto& [company, app] : std::vector<std::pair<std::string, std::string>>{
             {"", "SSDCare"}, {"SSDCare Labs", ""}, {"SSDCare Labs", ".."}, {"..", "SSDCare"}, {"SSDCare Labs/..", "x"}}) {
        EXPECT_FALSE(RemoveSuiteKeys(company, app)) << company << " / " << app;
        for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) EXPECT_TRUE(platform::RegKeyExists(hive, kSuiteKey));
    }
}

TEST_F(Removal, TheCompanyKeyStaysWhileAnotherProductOfItRemains) {
    platform::RegSet(Hive::CurrentUser, "SOFTWARE\\SSDCare Labs\\Other Product", "V", platform::RegValue::Dword(1));
    EXPECT_TRUE(RemoveSuiteKeys("SSDCare Labs\\", "SSDCare"));
    EXPECT_FALSE(platform::RegKeyExists(Hive::CurrentUser, kSuiteKey));
    EXPECT_TRUE(platform::RegKeyExists(Hive::CurrentUser, "SOFTWARE\\SSDCare Labs\\Other Product"));
    EXPECT_FALSE(platform::RegKeyExists(Hive::LocalMachine, kCompanyKey));
}

TEST_F(Removal, ARunningTrayQuitsAndOnlyTheSuitesSettingsAreGone) {
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    env.Set("QT_QPA_PLATFORM", "offscreen");
    test::NotifierProcess tray;
    ASSERT_TRUE(test::WaitUntil([] { return desk::InstanceAnswers(kTrayMutex); }, 60s));

    // A second tray program leaves the first alone and ends.
    test::NotifierProcess second;
    EXPECT_EQ(second.WaitFor(30s), 0);
    EXPECT_TRUE(tray.Running());

    test::NotifierProcess removal({"R"});
    EXPECT_EQ(removal.WaitFor(30s), 0);
    EXPECT_EQ(tray.WaitFor(5s), 0) << "the tray quits once asked";
    ExpectOnlyTheSuiteGone();
}

TEST_F(Removal, WithNoTrayRunningTheKeysStillGo) {
    test::NotifierProcess removal({"Rx"});
    EXPECT_EQ(removal.WaitFor(30s), 0);
    ExpectOnlyTheSuiteGone();
}

}  // namespace
}  // namespace care::notifier
