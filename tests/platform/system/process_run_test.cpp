// The waited start reports how the program ended: its exit status, 128 plus
// the signal that ended it, or nothing when it could not be started.
#include "platform/system/process_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace care::platform {
namespace {

TEST(RunForExitStatus, ReportsHowTheProgramEnded) {
    const struct {
        std::vector<std::string> argv;
        std::optional<int> status;
    } cases[] = {
        {{"sh", "-c", "exit 0"}, 0},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"no-such-program-anywhere"}, std::nullopt},
        {{"/nonexistent/folder/program"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv.back());
        EXPECT_EQ(RunForExitStatus(c.argv), c.status);
    }
}

}  // namespace
}  // namespace care::platform
