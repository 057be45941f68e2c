/*
 * These tests check where the settings, hive, drive-list and object-directory paths resolve. With
 * a CARE_ROOT set, every location moves under it, and the object directory is made with mode 0770
 * the first time it is asked for. With CARE_ROOT empty or unset, fixed machine locations apply,
 * and the user hive follows XDG_CONFIG_HOME or falls back to HOME. ScopedEnv changes one variable
 * per test and puts it back afterwards, so tests do not leak environment into each other.
 */
#include "platform/objects/roots.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/objects/object_dir.h"
#include "support/care_root.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is saved before anything changes. An unset variable leaves old_ empty, so the
    // destructor can tell "was unset" from "was set to an empty string".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was set gets its saved text back, and one that was unset is unset again.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // This holds the caller's pointer, not a copy, so the name must outlive the object; the string
    // literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(RootsTest, CareRootRelocatesEveryLocation) {
    test::CareRoot root;
    ASSERT_EQ(CareRoot(), root.Path());
    EXPECT_EQ(LocalMachineHivePath(), root.Path() / "registry" / "HKLM.reg");
    EXPECT_EQ(CurrentUserHivePath(), root.Path() / "registry" / "HKCU.reg");
    EXPECT_EQ(VirtualDriveListPath(), root.Path() / "vdrives.ini");
    // ObjectDir() must create the directory itself. It may not exist beforehand, which shows it is
    // made on first use and not by the root setup.
    EXPECT_FALSE(fs::exists(root.Path() / "objects"));
    EXPECT_EQ(ObjectDir(), root.Path() / "objects");

    struct stat st {};
    ASSERT_EQ(stat((root.Path() / "objects").c_str(), &st), 0) << "made on first use";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps only the permission bits and drops the file-type bits. 0770 gives owner and
    // group full access and others none.
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    // Ownership is only checked when running as root. If no admin group resolves, the expected
    // group falls back to 0.
    if (geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, AdminGroupId().value_or(0));
    }
}

TEST(RootsTest, CareRootMakesMissingParents) {
    test::CareRoot base;
    // Neither "a" nor "b" exists yet, so ObjectDir() has to create both parents before it can make
    // "objects".
    ScopedEnv deeper("CARE_ROOT", (base.Path() / "a" / "b").c_str());
    EXPECT_EQ(ObjectDir(), base.Path() / "a" / "b" / "objects");
    EXPECT_TRUE(fs::is_directory(base.Path() / "a" / "b" / "objects"));
}

TEST(RootsTest, WithoutCareRootTheMachineLocationsHold) {
    // An empty CARE_ROOT is set on purpose, to check that it behaves like an unset one.
    ScopedEnv noRoot("CARE_ROOT", "");
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/care-config");
    EXPECT_FALSE(CareRoot()) << "empty counts as unset";
    // The shipped ZelStoApp.ini: ServiceName=ssdcareagent, AppNameReg=SSDCare.
    EXPECT_EQ(ObjectDirPath(), fs::path("/run/ssdcareagent"));
    EXPECT_EQ(LocalMachineHivePath(), fs::path("/var/lib/SSDCare/HKLM.reg"));
    // Only the user hive follows XDG_CONFIG_HOME; the machine-wide locations ignore it.
    EXPECT_EQ(CurrentUserHivePath(), fs::path("/tmp/care-config/SSDCare/HKCU.reg"));
    EXPECT_EQ(VirtualDriveListPath(), fs::path("/var/lib/SSDCare/vdrives.ini"));
}

TEST(RootsTest, UserHiveFallsBackToHomeConfig) {
    ScopedEnv noRoot("CARE_ROOT", nullptr);
    // A relative XDG_CONFIG_HOME is not used, so the hive falls back to HOME/.config.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(CurrentUserHivePath(), fs::path("/home/someone/.config/SSDCare/HKCU.reg"));
}

TEST(RootsTest, SettingsLieBesideTheProgram) {
    // Test programs land in build/tests, beside build/bin.
    EXPECT_EQ(fs::canonical(ProgramDir()), fs::canonical(fs::path(CARE_BIN_DIR).parent_path() / "tests"));
    // The settings file is looked up in the running program's own directory, not the working
    // directory.
    EXPECT_EQ(AppIniPath(), ProgramDir() / "ZelStoApp.ini");
    EXPECT_TRUE(fs::exists(AppIniPath())) << "copied beside the test program by the build";
}

TEST(RootsTest, AdminGroupIsTheConfiguredGroup) {
    // The shipped setting is AdminGroup=sudo.
    const group* sudo = getgrnam("sudo");
    // When no group named sudo exists, AdminGroupId() is expected to be empty rather than 0.
    EXPECT_EQ(AdminGroupId(), sudo ? std::optional<unsigned>(sudo->gr_gid) : std::nullopt);
    if (geteuid() == 0) {
        // When the process runs as root, the test expects it to count as a suite administrator.
        EXPECT_TRUE(IsSuiteAdministrator());
    }
}

}  // namespace
}  // namespace care::platform
