// The start-up checks in their order, with the system's answers faked: the
// first failing check shows its message and nothing after it is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/app/startup_checks.h"
#include "desk/desk_test_app.h"

namespace care::desk {
namespace {

class FakeProbe : public StartupProbe {
public:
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
        bool runs;
        std::string message;   // empty: none shown
        std::vector<std::string> asked;
    } cases[] = {
        {"all pass", true, false, InstanceProbe::Free, 2000, true, "", {"admin", "remote", "instance", "service"}},
        {"no rights, nothing else either", false, true, InstanceProbe::Busy, 2004, false, needsAdmin, {"admin"}},
        {"remote", true, true, InstanceProbe::Busy, 2004, false, remote, {"admin", "remote"}},
        {"another instance", true, false, InstanceProbe::Busy, 2004, false, another, {"admin", "remote", "instance"}},
        {"running instance raised", true, false, InstanceProbe::Activated, 2004, false, "",
         {"admin", "remote", "instance"}},
        {"no service", true, false, InstanceProbe::Free, 2004, false, noService,
         {"admin", "remote", "instance", "service"}},
        {"refused request", true, false, InstanceProbe::Free, 255, false, noService,
         {"admin", "remote", "instance", "service"}},
    };
    for (const auto& c : cases) {
        FakeProbe probe;
        probe.admin = c.admin;
        probe.remote = c.remote;
        probe.instance = c.instance;
        probe.service = c.service;
        test::RecordingSeam seam;
        EXPECT_EQ(PassStartupChecks(probe, strings, seam), c.runs) << c.name;
        EXPECT_EQ(probe.asked, c.asked) << c.name;
        if (c.message.empty()) {
            EXPECT_TRUE(seam.shown.empty()) << c.name;
        } else {
            ASSERT_EQ(seam.shown.size(), 1u) << c.name;
            EXPECT_EQ(seam.shown[0].toStdString(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace care::desk
