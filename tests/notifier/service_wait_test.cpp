// The start-up wait for the service, on an injected pause: one probe every
// 500 ms, 102 probes at most.
#include <gtest/gtest.h>

#include <chrono>

#include "notifier/service_wait.h"

namespace care::notifier {
namespace {

using namespace std::chrono_literals;

TEST(ServiceWait, ProbesEveryHalfSecondUntilTheServiceAnswersOrAboutFiftySecondsPass) {
    const struct {
        std::chrono::milliseconds upAfter;   // when the service starts answering
        bool found;
        int probes;
        std::chrono::milliseconds waited;
    } cases[] = {
        {0ms, true, 1, 0ms},
        {10s, true, 21, 10s},
        {50500ms, true, 102, 50500ms},
        {50501ms, false, 102, 50500ms},
        {std::chrono::hours(1), false, 102, 50500ms},
    };
    for (const auto& c : cases) {
        std::chrono::milliseconds now{0};
        int probes = 0;
        const bool found = WaitForService(
            [&] {
                ++probes;
                return now >= c.upAfter ? 2000 : 2004;
            },
            [&](std::chrono::milliseconds pause) { now += pause; });
        EXPECT_EQ(found, c.found) << c.upAfter.count();
        EXPECT_EQ(probes, c.probes) << c.upAfter.count();
        EXPECT_EQ(now, c.waited) << c.upAfter.count();
    }
}

}  // namespace
}  // namespace care::notifier
