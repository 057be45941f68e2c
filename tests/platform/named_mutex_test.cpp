#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/child_process.h"

namespace care::platform {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::Notice;

class NamedMutexTest : public ::testing::Test {
protected:
    test::CareRoot root_;
};

template <class F>
auto OnOtherThread(F&& f) {
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

TEST_F(NamedMutexTest, LocksRecursivelyAndOnlyTheOwnerUnlocks) {
    auto mutex = NamedMutex::Create("Global\\ZelSVCcMutex", false);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    EXPECT_FALSE(OnOtherThread([&] { return mutex->Unlock(); }));
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Timeout);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Timeout) << "still held once";
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_FALSE(mutex->Unlock()) << "no longer owned";
    EXPECT_TRUE(OnOtherThread([&] { return mutex->Lock(0ms) == WaitResult::Signaled && mutex->Unlock(); }));
}

TEST_F(NamedMutexTest, InitialOwnerOwnsOnlyANewMutex) {
    auto mutex = NamedMutex::Create("Global\\ZelmarkScheduleMutex7003", true);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Timeout);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_FALSE(mutex->Unlock());

    bool existedAndOwned = OnOtherThread([] {
        bool existed = false;
        auto again = NamedMutex::Create("Global\\ZelmarkScheduleMutex7003", true, &existed);
        return again && existed && again->Unlock();
    });
    EXPECT_FALSE(existedAndOwned);
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    EXPECT_TRUE(mutex->Unlock());
}

TEST_F(NamedMutexTest, TimedLockTimesOutWhileAnotherProcessHoldsIt) {
    auto mutex = NamedMutex::Create("Global\\ZelmarkLOGCTRLMutex7003", false);
    ASSERT_TRUE(mutex);
    Notice locked;
    Notice release;
    ChildProcess holder = ChildProcess::Fork([&] {
        auto m = NamedMutex::Open("Global\\ZelmarkLOGCTRLMutex7003");
        if (!m || m->Lock(0ms) != WaitResult::Signaled) return 1;
        locked.Give();
        if (!release.Await(10s)) return 2;
        return m->Unlock() ? 0 : 3;
    });
    ASSERT_TRUE(locked.Await(10s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex->Lock(150ms), WaitResult::Timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 5s);
    release.Give();
    EXPECT_EQ(mutex->Lock(10s), WaitResult::Signaled);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(NamedMutexTest, OwnerKilledLeavesItAbandonedToTheNextLocker) {
    auto mutex = NamedMutex::Create("Global\\Riririd", false);
    ASSERT_TRUE(mutex);
    Notice locked;
    ChildProcess holder = ChildProcess::Fork([&] {
        auto m = NamedMutex::Open("Global\\Riririd");
        if (!m || m->Lock(0ms) != WaitResult::Signaled || m->Lock(0ms) != WaitResult::Signaled) return 1;
        locked.Give();
        for (;;) pause();
    });
    ASSERT_TRUE(locked.Await(10s));
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Timeout);
    holder.Kill();

    EXPECT_EQ(mutex->Lock(10s), WaitResult::Abandoned);
    // Owned once, by us, whatever depth the dead owner had.
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Timeout);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_FALSE(mutex->Unlock());
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms) == WaitResult::Signaled && mutex->Unlock(); }), true);
}

TEST_F(NamedMutexTest, OwnerThreadEndingLeavesItAbandoned) {
    auto mutex = NamedMutex::Create("Global\\CorvixPDoing2014", false);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Signaled);
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Abandoned);
    EXPECT_TRUE(mutex->Unlock());
}

TEST_F(NamedMutexTest, ClosingTheHandleItWasLockedThroughAbandonsIt) {
    auto mutex = NamedMutex::Create("Global\\BrevixSeriousDoing2015", false);
    ASSERT_TRUE(mutex);
    const bool lockedAndClosed = OnOtherThread([] {
        auto own = NamedMutex::Open("Global\\BrevixSeriousDoing2015");
        return own && own->Lock(0ms) == WaitResult::Signaled && own->Lock(0ms) == WaitResult::Signaled;
    });
    ASSERT_TRUE(lockedAndClosed);
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Abandoned);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    EXPECT_TRUE(mutex->Unlock());
}

TEST_F(NamedMutexTest, ClosingASecondHandleKeepsOwnership) {
    auto mutex = NamedMutex::Create("Global\\TwoHandles", false);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    {
        auto second = NamedMutex::Open("Global\\TwoHandles");
        ASSERT_TRUE(second);
        EXPECT_EQ(second->Lock(0ms), WaitResult::Signaled);
        EXPECT_TRUE(second->Unlock());
    }
    EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Timeout);
    EXPECT_TRUE(mutex->Unlock());
}

}  // namespace
}  // namespace care::platform
