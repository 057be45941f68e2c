// Which mutexes each exported function waits for: the trace mutex (all but
// the five drive-data and security functions and the service management
// exports) and the client mutex (every export).
#include <gtest/gtest.h>
#include <sys/prctl.h>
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
#include "platform/named_objects.h"
#include "support/care_root.h"

namespace care {
namespace {

using namespace std::chrono_literals;

// Another process that holds a named mutex until released.
class MutexHolder {
public:
    explicit MutexHolder(std::string_view name) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            auto m = platform::NamedMutex::Create(name, false);
            const char ok = m && m->Lock(std::nullopt) == platform::WaitResult::Signaled ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(release_[0], &c, 1);
            if (ok) m->Unlock();
            _exit(0);
        }
        char ok = 0;
        held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~MutexHolder() { Release(); }

    bool Held() const { return held_; }
    void Release() {
        if (pid_ <= 0) return;
        const char c = 1;
        (void)!write(release_[1], &c, 1);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// Time a wrongly waiting call gets to show itself; a correct call is never
// affected by it.
constexpr auto kSettle = 100ms;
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
    MutexHolder holder(names::kTraceMutex);
    ASSERT_TRUE(holder.Held());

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
    EXPECT_EQ(traced.wait_for(kSettle), std::future_status::timeout);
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
    MutexHolder holder(names::kClientMutex);
    ASSERT_TRUE(holder.Held());

    auto request = std::async(std::launch::async, [] {
        int temperature = 0;
        return SSDSVCGetTemperature(1, &temperature);
    });
    auto presence = std::async(std::launch::async, [] { return SSDSVCIsExist(); });
    EXPECT_EQ(request.wait_for(kSettle), std::future_status::timeout);
    EXPECT_EQ(presence.wait_for(kSettle), std::future_status::timeout);
    EXPECT_EQ(service.Served(), 0u);
    holder.Release();
    EXPECT_EQ(request.get(), 2000);
    EXPECT_EQ(presence.get(), 2000);
    EXPECT_EQ(service.ServedCodes(), (std::vector<int32_t>{23}));
}

}  // namespace
}  // namespace care
