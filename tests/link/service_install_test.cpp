// Installing and removing the service: the unit written, what is asked of
// `systemctl` (a stand-in on PATH that records its calls), the registry
// description, and the refusals that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "link/carelink.h"
#include "common/service_install.h"
#include "platform/objects/named_objects.h"
#include "platform/settings/registry.h"
#include "platform/service/service_control.h"
#include "platform/settings/text.h"
#include "support/care_root.h"

namespace care {
namespace {

namespace fs = std::filesystem;
namespace err = platform::service_error;

// A path that cannot be opened gives an empty string, since the failed stream yields no
// characters; Calls() relies on this to return no entries after Forget().
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A `systemctl` first on PATH that appends its arguments to
// $CARE_ROOT/systemctl.log and fails the verb named in
// $CARE_ROOT/systemctl.fail.
class FakeSystemctl {
public:
    // The script logs "$*", so each call becomes one line of its arguments joined by spaces, such
    // as "enable --now x.service". It exits 1 only when the whole content of the fail file equals
    // its first argument, the verb. The script finds its files through $CARE_ROOT, so log_ and
    // fail_ agree with it only while that variable names `root`.
    explicit FakeSystemctl(const fs::path& root) : log_(root / "systemctl.log"), fail_(root / "systemctl.fail") {
        const fs::path bin = root / "fakebin";
        fs::create_directories(bin);
        std::ofstream(bin / "systemctl") << "#!/bin/sh\n"
                                            "printf '%s\\n' \"$*\" >> \"$CARE_ROOT/systemctl.log\"\n"
                                            "[ -f \"$CARE_ROOT/systemctl.fail\" ] && "
                                            "[ \"$(cat \"$CARE_ROOT/systemctl.fail\")\" = \"$1\" ] && exit 1\n"
                                            "exit 0\n";
        // Setting owner_all makes the script executable; without it, lookup on PATH would skip the
        // script and reach any real systemctl.
        fs::permissions(bin / "systemctl", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "/usr/bin:/bin";
        // fakebin goes first on PATH so this script is found before any real systemctl. When PATH
        // was unset, the fallback is stored, and the destructor restores that fallback rather than
        // an unset PATH.
        setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeSystemctl() { setenv("PATH", oldPath_.c_str(), 1); }

    // Returns one entry per invocation in call order, because printf ends each logged line with a
    // newline.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(log_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Clears the log so that a later Calls() shows only the invocations made after this point.
    void Forget() { fs::remove(log_); }
    // Overwrites any earlier verb. The file stays until it is removed, so every later call with
    // that verb keeps failing.
    void Fail(const std::string& verb) { std::ofstream(fail_) << verb; }

    // FindTool searches this PATH, which leaves out fakebin.
    const std::string& OldPath() const { return oldPath_; }

private:
    fs::path log_, fail_;
    std::string oldPath_;
};

// Handed to InstallService so that any wait it makes returns at once.
void NoSleep(std::chrono::milliseconds) {}

// Members are initialised in declaration order: systemctl needs root.Path(), and unit needs both
// name and unitName, so reordering these fields would read unset values.
class ServiceInstall : public ::testing::Test {
public:
    test::CareRoot root;
    FakeSystemctl systemctl{root.Path()};
    const std::string name = GetAppIniString("ServiceName");
    const std::string unitName = name + ".service";
    const fs::path unit = root.Path() / "systemd" / unitName;
    const std::string serviceKey = "SYSTEM\\CurrentControlSet\\Services\\" + name;

    // The "no service manager" refusal deletes this directory to get kManagerAbsent, so every
    // other test needs it present.
    void SetUp() override { fs::create_directories(root.Path() / "run/systemd/system"); }

    // An executable file at `relative` under the root.
    fs::path MakeProgram(const std::string& relative) {
        const fs::path p = root.Path() / relative;
        fs::create_directories(p.parent_path());
        // Copying /bin/true gives a real executable. overwrite_existing lets repeated cases reuse
        // the same relative path.
        fs::copy_file("/bin/true", p, fs::copy_options::overwrite_existing);
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }

    // Returns nullopt when the query fails, either because the key is gone or because no
    // description was written.
    std::optional<std::string> RegisteredDescription() {
        platform::RegValue v;
        if (platform::RegQuery(platform::Hive::LocalMachine, serviceKey, "Description", v) != platform::RegResult::Ok)
            return std::nullopt;
        return v.text;
    }

    std::string FindTool(const std::string& tool) {
        std::istringstream dirs(systemctl.OldPath());
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && access((fs::path(dir) / tool).c_str(), X_OK) == 0) return (fs::path(dir) / tool);
        return {};
    }

    // A successful install reloads the manager before it enables and starts the unit; the order is
    // part of the expectation.
    std::vector<std::string> InstallCalls() const { return {"daemon-reload", "enable --now " + unitName}; }
};

TEST_F(ServiceInstall, UnitCarriesAnAwkwardPathAndDescriptionAndPassesVerify) {
    // The space, "%n", "$HOME" and ";" all mean something on an ExecStart= line, so the unit must
    // escape them for systemd to reach this exact file.
    const fs::path program = MakeProgram("agent dir %n $HOME;x/careagent");
    // The expected unit line shows what happens to this text: the newline becomes a space, "%" is
    // doubled, and the trailing backslash is dropped. The registry keeps the text unchanged as
    // UTF-8.
    const std::u16string description = u"Keeps drives\nhealthy 100%\\";
    ASSERT_EQ(InstallService(program, description, NoSleep), 0);

    EXPECT_EQ(systemctl.Calls(), InstallCalls());
    const std::string text = ReadFile(unit);
    EXPECT_NE(text.find("\nDescription=Keeps drives healthy 100%%\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWantedBy=multi-user.target\n"), std::string::npos) << text;
    EXPECT_EQ(RegisteredDescription(), platform::Utf16ToUtf8(description));

    const std::string verify = FindTool("systemd-analyze");
    if (verify.empty()) GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
    // systemd-analyze resolves ExecStart= as systemd would and fails on a
    // program that does not exist at the unescaped path.
    const std::string command = "'" + verify + "' verify '" + unit.string() + "' 2>&1";
    // Both paths are wrapped in single quotes for the shell, and 2>&1 sends diagnostics into
    // `output`. pclose returns the wait status, which is 0 only when verify exited 0.
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) output += buf;
    EXPECT_EQ(pclose(p), 0) << output << text;
}

TEST_F(ServiceInstall, ExportInstallsStartsWaitsForTheDoorbellAndWritesNoDescription) {
    // The service's doorbell is up already, so the wait ends at its first look.
    auto doorbell = platform::NamedEvent::Create(names::RequestEventName(name), false, false);
    ASSERT_TRUE(doorbell);
    const std::u16string program = platform::Utf8ToUtf16(MakeProgram("bin/careagent").string());

    // Unlike InstallService, SSDSVCInstall takes the unit description from ServiceDisplayName and
    // writes no registry description.
    ASSERT_EQ(SSDSVCInstall(program.c_str()), 0);
    EXPECT_EQ(systemctl.Calls(), InstallCalls());
    EXPECT_NE(ReadFile(unit).find("\nDescription=" + GetAppIniString("ServiceDisplayName") + "\n"),
              std::string::npos);
    EXPECT_EQ(RegisteredDescription(), std::nullopt);
    EXPECT_EQ(SSDSVCIsExist(), 2000);

    // A second install finds the service and starts nothing.
    const std::string before = ReadFile(unit);
    // Clearing the log means the check below sees only the calls made by the second install.
    systemctl.Forget();
    EXPECT_EQ(SSDSVCInstall(program.c_str()), err::kServiceExists);
    EXPECT_TRUE(systemctl.Calls().empty());
    EXPECT_EQ(ReadFile(unit), before);
}

// Each case runs its own install call against the fixture and names the error that call must
// return.
struct RefusalCase {
    const char* name;
    std::function<int(ServiceInstall&)> install;
    int expected;
};

TEST_F(ServiceInstall, RefusedInstallsLeaveNothingBehind) {
    // The 270-character narrow path is "/" plus 269 letters; it must be refused for length before
    // any file is looked at.
    const RefusalCase cases[] = {
        {"no service manager",
         [](ServiceInstall& t) {
             fs::remove_all(t.root.Path() / "run");
             return SSDSVCInstallA(t.MakeProgram("bin/careagent").c_str());
         },
         err::kManagerAbsent},
        {"relative path", [](ServiceInstall&) { return SSDSVCInstallA("bin/careagent"); }, err::kBadPathname},
        {"missing program",
         [](ServiceInstall& t) { return SSDSVCInstallA((t.root.Path() / "none").c_str()); }, err::kFileNotFound},
        {"directory as program", [](ServiceInstall& t) { return SSDSVCInstallA(t.root.Path().c_str()); },
         err::kFileNotFound},
        {"newline in path",
         [](ServiceInstall& t) { return SSDSVCInstallA(t.MakeProgram("a\nExecStartPre=/x").c_str()); },
         err::kBadPathname},
        {"quote in path", [](ServiceInstall& t) { return SSDSVCInstallA(t.MakeProgram("a\"b").c_str()); },
         err::kBadPathname},
        {"backslash in path", [](ServiceInstall& t) { return SSDSVCInstallA(t.MakeProgram("a\\b").c_str()); },
         err::kBadPathname},
        {"narrow path not UTF-8", [](ServiceInstall&) { return SSDSVCInstallA("/tmp/\xff"); },
         err::kNoUnicodeTranslation},
        {"wide path with a lone surrogate", [](ServiceInstall&) { return SSDSVCInstall(u"/tmp/\xD800"); },
         err::kNoUnicodeTranslation},
        {"narrow path of 270 characters",
         [](ServiceInstall&) { return SSDSVCInstallA(("/" + std::string(269, 'a')).c_str()); },
         err::kInsufficientBuffer},
        {"no path", [](ServiceInstall&) { return SSDSVCInstall(nullptr); }, err::kInvalidParameter},
    };
    // All cases share one root, so each case must leave no unit file, no registry key and no
    // systemctl call for the next check to pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.install(*this), c.expected);
        EXPECT_TRUE(systemctl.Calls().empty());
        EXPECT_FALSE(fs::exists(unit));
        EXPECT_FALSE(platform::RegKeyExists(platform::Hive::LocalMachine, serviceKey));
        // The first case deletes the manager directory, so it is recreated here for the cases
        // after it.
        fs::create_directories(root.Path() / "run/systemd/system");
    }
}

TEST_F(ServiceInstall, UninstallStopsDisablesAndRemovesTheService) {
    ASSERT_EQ(InstallService(MakeProgram("bin/careagent"), u"Keeps drives healthy.", NoSleep), 0);
    ASSERT_TRUE(RegisteredDescription());
    systemctl.Forget();

    EXPECT_EQ(SSDSVCUnInstall(), 0);
    // Stop uses --no-block so removal does not wait for the service to end, and the reload comes
    // last, after the unit file is gone.
    EXPECT_EQ(systemctl.Calls(),
              (std::vector<std::string>{"stop --no-block " + unitName, "disable " + unitName, "daemon-reload"}));
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_FALSE(platform::RegKeyExists(platform::Hive::LocalMachine, serviceKey));

    systemctl.Forget();
    // With the unit already removed, a second uninstall reports kServiceDoesNotExist without
    // calling systemctl.
    EXPECT_EQ(SSDSVCUnInstall(), err::kServiceDoesNotExist);
    EXPECT_TRUE(systemctl.Calls().empty());
}

// `unitRemains` states whether the unit file must still exist after the failed step.
struct FailedStepCase {
    const char* name;
    std::string failingVerb;
    bool uninstall;
    int expected;
    bool unitRemains;
};

TEST_F(ServiceInstall, FailedSystemctlStepsAreReported) {
    const FailedStepCase cases[] = {
        // The manager never learnt of the unit: nothing stays.
        {"reload after writing the unit", "daemon-reload", false, err::kControlFailed, false},
        // Registered but not running, as a service that fails to start.
        {"start", "enable", false, err::kStartFailed, true},
        // Still enabled: the unit stays so a later removal can finish.
        {"disable", "disable", true, err::kControlFailed, true},
    };
    const fs::path program = MakeProgram("bin/careagent");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit and fail file are cleared so that each case starts from no install and no
        // failing verb. The log is not cleared, because these cases do not check calls.
        fs::remove(unit);
        fs::remove(root.Path() / "systemctl.fail");
        if (c.uninstall) {
            // The service is installed before the fail file is written, so only the uninstall
            // meets the failure.
            ASSERT_EQ(InstallService(program, {}, NoSleep), 0);
        }
        systemctl.Fail(c.failingVerb);
        const int r = c.uninstall ? UninstallService() : InstallService(program, {}, NoSleep);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(fs::exists(unit), c.unitRemains);
    }
}

TEST(ServiceNames, OnlyNamesSafeAsUnitFileNamesAndArguments) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"ssdcareagent", true},
        {"Care_Agent-2.x", true},
        {std::string(247, 'a'), true},
        {std::string(248, 'a'), false},  // with ".service" over 255 bytes
        {"", false},
        {"-H", false},  // an option of systemctl
        {"../etc", false},
        {"a/b", false},
        {"a b", false},
        {"a\nb", false},
        {"agent@1", false},
    };
    for (const auto& c : cases) {
        // A true result means the name was accepted as both a unit file name and a systemctl
        // argument.
        EXPECT_EQ(platform::IsValidServiceName(c.name), c.valid) << c.name;
    }
}

}  // namespace
}  // namespace care
