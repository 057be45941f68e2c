// The service's start while another process holds the lock of the object
// namespace, with a real careagent and real holders: a live one is waited
// for; a stopped one is named on the error output and in the debug log with
// the bound of the wait, and the start goes on once it does, or gives up at
// that bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/host/start_wait.h"
#include "common/object_names.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/namespace_lock.h"
#include "platform/objects/roots.h"
#include "platform/service/service_dispatcher.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/namespace_holder.h"
#include "support/service_process.h"
#include "support/test_program.h"

namespace care {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NamespaceHolder;
using Way = NamespaceHolder::Way;

// Slack for a loaded machine on top of a bound.
constexpr auto kMargin = 15s;

std::string Text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The service program in a folder of the test's own, beside settings that
// name a debug log, so that the test reads what the service logs.
fs::path ProgramWithDebugLog(const fs::path& dir, const fs::path& log) {
    const fs::path bin = fs::path(CARE_BIN_DIR);
    fs::create_directories(dir);
    std::error_code ec;
    fs::create_hard_link(bin / "careagent", dir / "careagent", ec);
    if (ec) fs::copy_file(bin / "careagent", dir / "careagent");
    for (const char* ini : {"ZelStoCfg.ini", "ZelStoDrv.ini"}) fs::copy_file(bin / ini, dir / ini);
    std::istringstream settings(Text(bin / "ZelStoApp.ini"));
    std::ofstream out(dir / "ZelStoApp.ini");
    for (std::string line; std::getline(settings, line);)
        out << (line.rfind("DebugLogFileName=", 0) == 0 ? "DebugLogFileName=" + log.string() : line) << '\n';
    return dir / "careagent";
}

// Starts `program` with its error output going to `errors`.
test::ChildProcess StartService(const fs::path& program, const fs::path& errors) {
    const std::string path = program.string(), errorPath = errors.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    return test::ChildProcess::Fork([&] {
        const int fd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return 127;
        execv(argv[0], argv);
        return 127;
    });
}

bool Running() {
    const auto status = platform::ReadServiceStatus(test::TestServiceName());
    return status && status->state == platform::ServiceState::Running &&
           platform::NamedObjectExists(names::RequestEventName(test::TestServiceName()));
}

TEST(StartNamespaceHolder, TheStartWaitsForAHolderAndNamesAStoppedOneWithItsBound) {
    struct Case {
        const char* name;
        Way way;
        std::chrono::milliseconds holds;
        bool continued;   // a stopped holder goes on once the service named it
    };
    const Case cases[] = {
        {"asleep past the lock's own bound", Way::Asleep, platform::kNamespaceWaitLongest + 2s, false},
        {"stopped, then continued", Way::Stopped, 0ms, true},
        {"stopped for good", Way::Stopped, 0ms, false},
    };
    const std::string bound = std::to_string(host::kStartNamespaceWait.count()) + " s";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CareRoot root;
        const auto made = platform::NamedEvent::Create("Global\\Before", false, false);   // the namespace's lock file
        ASSERT_TRUE(made);
        const fs::path log = root.Path() / "service.log", errors = root.Path() / "errors.txt";
        const fs::path program = ProgramWithDebugLog(root.Path() / "bin", log);

        NamespaceHolder holder(platform::ObjectDir(), c.way, c.holds);
        ASSERT_NE(holder.Pid(), 0);
        const auto start = Clock::now();
        test::ChildProcess service = StartService(program, errors);
        const std::string named = "process " + std::to_string(holder.Pid()) + " is stopped";
        if (c.way == Way::Stopped) {
            ASSERT_TRUE(test::WaitUntil([&] { return Text(errors).find(named) != std::string::npos; }, kMargin))
                << Text(errors);
            EXPECT_NE(Text(errors).find("waiting up to " + bound + " for it to go on"), std::string::npos)
                << Text(errors);
            EXPECT_TRUE(test::WaitUntil([&] { return Text(log).find(named) != std::string::npos; }, kMargin))
                << Text(log);
        }

        if (c.way == Way::Stopped && !c.continued) {
            ASSERT_TRUE(test::WaitUntil([&] { return test::ProcessState(service.Pid()) == 'Z'; },
                                        host::kStartNamespaceWait + kMargin));
            EXPECT_GE(Clock::now() - start, host::kStartNamespaceWait);
            EXPECT_EQ(service.Wait(), 1);
            EXPECT_NE(Text(errors).find("gave up after " + bound + ": process " + std::to_string(holder.Pid())),
                      std::string::npos)
                << Text(errors);
            continue;
        }
        holder.Continue();
        EXPECT_TRUE(test::WaitUntil(Running, c.holds + kMargin)) << Text(errors);
        if (c.way == Way::Asleep) {
            EXPECT_EQ(Text(errors).find("is stopped"), std::string::npos) << Text(errors);
        }
        kill(service.Pid(), SIGTERM);
        EXPECT_EQ(service.Wait(), 0) << Text(errors);
    }
}

}  // namespace
}  // namespace care
