// Which mutexes each exported function waits for: the trace mutex (all but
// the five drive-data and security functions and the service management
// exports) and the client mutex (every export).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string_view>
#include <vector>

#include "common/object_names.h"
#include "link/carelink.h"
#include "link/fresh_process.h"
#include "link/recording_service.h"
#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"
#include "support/service_process.h"

namespace care {
namespace {

using namespace std::chrono_literals;

// Bound on a call reaching the queue of a held mutex.
constexpr auto kQueueGuard = 10s;
// Bound on a call that must not wait, so a wrong one fails the test rather
// than hanging it.
constexpr auto kHangGuard = 20s;

TEST(CallOrder, TraceMutexHoldsBackTheTracedFunctionsOnly) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    test::CareRoot root;
    test::RecordingService service;
    ASSERT_TRUE(service.Start());
    test::MutexHolder holder(names::kTraceMutex);
    ASSERT_TRUE(holder.held());

    auto untraced = std::async(std::launch::async, [] {
        int temperature = 0, length = 0;
        std::vector<uint8_t> sector(512);
        return std::vector<int>{SSDSVCGetTemperature(1, &temperature), SSDSVCGetTempHistory(1, sector.data()),
                                SSDSVCGetLog(1, 4, &length, nullptr), SSDSVCSetPassword(1, "pw", 2),
                                SSDSVCUnlockPassword(1, "pw", 2), SSDSVCIsExist()};
    });
    if (untraced.wait_for(kHangGuard) != std::future_status::ready) {
        holder.Release();
        untraced.wait();
        FAIL() << "an untraced function waited for the trace mutex";
    }
    EXPECT_EQ(untraced.get(), (std::vector<int>{2000, 2000, 2000, 2000, 2000, 2000}));
    EXPECT_EQ(service.ServedCodes(), (std::vector<int32_t>{23, 24, 25, 26, 27}));

    auto traced = std::async(std::launch::async, [] { return SSDSVCTrimCancel(); });
    // Queued behind the holder, the call can send nothing until it lets go.
    EXPECT_TRUE(test::WaitUntil([] { return test::LockersOf(names::kTraceMutex) == 2; }, kQueueGuard))
        << "a traced function did not wait for the trace mutex";
    EXPECT_EQ(service.Served(), 5u) << "a traced request went out while the trace mutex was held";
    holder.Release();
    EXPECT_EQ(traced.get(), 2000);
    EXPECT_EQ(service.ServedCodes().back(), 3);
}

TEST(CallOrder, ClientMutexHoldsBackEveryExport) {
    if (!test::InFreshProcess()) {
        EXPECT_EQ(test::RunCurrentTestFresh(), 0);
        return;
    }
    test::CareRoot root;
    test::RecordingService service;
    ASSERT_TRUE(service.Start());
    test::MutexHolder holder(names::kClientMutex);
    ASSERT_TRUE(holder.held());

    auto request = std::async(std::launch::async, [] {
        int temperature = 0;
        return SSDSVCGetTemperature(1, &temperature);
    });
    auto presence = std::async(std::launch::async, [] { return SSDSVCIsExist(); });
    EXPECT_TRUE(test::WaitUntil([] { return test::LockersOf(names::kClientMutex) == 3; }, kQueueGuard))
        << "an export did not wait for the client mutex";
    EXPECT_EQ(service.Served(), 0u);
    holder.Release();
    EXPECT_EQ(request.get(), 2000);
    EXPECT_EQ(presence.get(), 2000);
    EXPECT_EQ(service.ServedCodes(), (std::vector<int32_t>{23}));
}

}  // namespace
}  // namespace care
