// The start-up checks in their order, with the system's answers faked: the
// first failing check shows its message and nothing after it is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/app/caredesk_run.h"
#include "desk/app/startup_checks.h"
#include "desk/desk_test_app.h"
#include "support/care_root.h"

namespace care::desk {
namespace {

class FakeProbe : public StartupProbe {
public:
    FakeProbe(bool admin, bool remote, InstanceProbe instance, int service)
        : admin(admin), remote(remote), instance(instance), service(service) {}
    bool admin = true, remote = false;
    InstanceProbe instance = InstanceProbe::Free;
    int service = 2000;
    std::vector<std::string> asked;

    bool IsAdministrator() override { return asked.push_back("admin"), admin; }
    bool IsRemoteSession() override { return asked.push_back("remote"), remote; }
    InstanceProbe SingleInstance() override { return asked.push_back("instance"), instance; }
    int ServiceIsExist() override { return asked.push_back("service"), service; }
};

TEST(StartupChecks, RefusesWithTheMessageOfTheFirstFailingCheck) {
    test::EnsureOffscreenApp();
    const StringTable strings = test::BuiltInStrings();
    const std::string needsAdmin = "Requires administrative privileges for start.";
    const std::string remote = "In a remote desktop, this program is not possible to start. ";
    const std::string another = "Another user is now using this program.\nIt is not possible to use it at the same time. ";
    const std::string noService = "Cannot execute this program, because the necessary service program has not already "
                                  "been started.";
    const struct {
        const char* name;
        bool admin, remote;
        InstanceProbe instance;
        int service;
        StartupOutcome outcome;
        std::string message;   // empty: none shown
        std::vector<std::string> asked;
    } cases[] = {
        {"all pass", true, false, InstanceProbe::Free, 2000, StartupOutcome::Run, "", {"admin", "remote", "instance", "service"}},
        {"no rights, nothing else either", false, true, InstanceProbe::Busy, 2004, StartupOutcome::Refused, needsAdmin, {"admin"}},
        {"remote", true, true, InstanceProbe::Busy, 2004, StartupOutcome::Refused, remote, {"admin", "remote"}},
        {"another instance", true, false, InstanceProbe::Busy, 2004, StartupOutcome::Refused, another, {"admin", "remote", "instance"}},
        {"running instance raised", true, false, InstanceProbe::Activated, 2004, StartupOutcome::HandedOver, "",
         {"admin", "remote", "instance"}},
        {"no service", true, false, InstanceProbe::Free, 2004, StartupOutcome::Refused, noService,
         {"admin", "remote", "instance", "service"}},
        {"refused request", true, false, InstanceProbe::Free, 255, StartupOutcome::Refused, noService,
         {"admin", "remote", "instance", "service"}},
    };
    for (const auto& c : cases) {
        FakeProbe probe(c.admin, c.remote, c.instance, c.service);
        test::RecordingSeam seam;
        EXPECT_EQ(PassStartupChecks(probe, strings, seam), c.outcome) << c.name;
        EXPECT_EQ(probe.asked, c.asked) << c.name;
        if (c.message.empty()) {
            EXPECT_TRUE(seam.shown.empty()) << c.name;
        } else {
            ASSERT_EQ(seam.shown.size(), 1u) << c.name;
            EXPECT_EQ(seam.shown[0].toStdString(), c.message) << c.name;
        }
    }
}

// Whoever starts caredesk (a script, the tray program) learns from its exit
// status that it refused; a hand-over to the running instance is no failure.
TEST(CaredeskExitStatus, RefusedStartsFailAndAHandOverDoesNot) {
    test::EnsureOffscreenApp();
    const struct {
        const char* name;
        bool admin, remote;
        InstanceProbe instance;
        int service;
        int exit;
    } cases[] = {
        {"no rights", false, false, InstanceProbe::Free, 2000, kExitRefused},
        {"remote", true, true, InstanceProbe::Free, 2000, kExitRefused},
        {"another user", true, false, InstanceProbe::Busy, 2000, kExitRefused},
        {"no service", true, false, InstanceProbe::Free, 2004, kExitRefused},
        {"running instance raised", true, false, InstanceProbe::Activated, 2000, kExitRan},
    };
    for (const auto& c : cases) {
        FakeProbe probe(c.admin, c.remote, c.instance, c.service);
        test::RecordingSeam seam;
        LinkDriveSource drives;
        EXPECT_EQ(RunCaredesk(seam, probe, drives), c.exit) << c.name;
    }
}

// The system's own answers under a CARE_ROOT where no service runs: the
// message is shown (and answered) first, then the program fails.
TEST(CaredeskExitStatus, NoServiceShowsItsMessageThenFails) {
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    unsetenv("SSH_CONNECTION");
    unsetenv("SSH_CLIENT");
    // Its own runtime folder: another caredesk of this user elsewhere on the
    // machine would otherwise hold the single-instance lock.
    const std::filesystem::path runtime = root.Path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.c_str());
    SystemStartupProbe probe;
    if (!probe.IsAdministrator()) GTEST_SKIP() << "needs root or the suite's admin group";
    test::RecordingSeam seam;
    LinkDriveSource drives;
    EXPECT_EQ(RunCaredesk(seam, probe, drives), kExitRefused);
    ASSERT_EQ(seam.shown.size(), 1u);
    EXPECT_EQ(seam.shown[0].toStdString(), test::BuiltInStrings().Get(400));
    EXPECT_EQ(seam.icons[0], MessageIcon::Error);
    oldRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

}  // namespace
}  // namespace care::desk
