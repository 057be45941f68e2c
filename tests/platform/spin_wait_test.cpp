// The spin of the request exchange must never hold a CPU that the process it
// waits for needs: it spins only for a process last seen on another CPU,
// and after a spin that ran out it sleeps at once for the next few waits.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>

#include "platform/objects/spin_wait.h"

namespace care::platform {
namespace {

using namespace std::chrono_literals;

// Keeps the calling thread on the CPU it runs on, for a stable CurrentCpu().
class PinnedHere {
public:
    PinnedHere() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedHere() { sched_setaffinity(0, sizeof saved_, &saved_); }

private:
    cpu_set_t saved_;
};

TEST(SpinWait, SpinsOnlyForAnotherCpuAndBacksOffAfterAMiss) {
    PinnedHere pinned;
    const int32_t here = CurrentCpu();
    ASSERT_GE(here, 0);
    Spinner spinner(200us);
    int looks = 0;
    const auto never = [&] {
        ++looks;
        return false;
    };

    // Done at once: true, whatever the CPUs.
    EXPECT_TRUE(spinner.Wait([] { return true; }, here));
    // The other process on this CPU, or not known: one look, no spin.
    for (int32_t other : {here, -1}) {
        looks = 0;
        EXPECT_FALSE(spinner.Wait(never, other));
        EXPECT_EQ(looks, 1);
    }
    // On another CPU: it looks until the bound, then the next waits do not
    // spin (one look each) until the back-off is over.
    looks = 0;
    EXPECT_FALSE(spinner.Wait(never, here + 1));
    EXPECT_GT(looks, 1);
    int quickWaits = 0;
    for (;; ++quickWaits) {
        looks = 0;
        spinner.Wait(never, here + 1);
        if (looks > 1) break;
        ASSERT_LT(quickWaits, 100) << "never spins again";
    }
    EXPECT_GT(quickWaits, 0);
    // A condition that comes true while spinning ends the spin with true.
    // (Back-off over: the last wait above spun and missed, so skip it.)
    for (int i = 0; i < quickWaits; ++i) spinner.Wait(never, here + 1);
    int calls = 0;
    EXPECT_TRUE(spinner.Wait([&] { return ++calls == 50; }, here + 1));
    EXPECT_EQ(calls, 50);
}

}  // namespace
}  // namespace care::platform
