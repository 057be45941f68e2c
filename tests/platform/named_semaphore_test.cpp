/*
 * Checks NamedSemaphore's counting. Wait takes one unit and gives Timeout at zero, and Release
 * adds units up to the maximum and reports the count it found. Create refuses counts that cannot
 * hold, and it leaves an existing semaphore's count and maximum as they were. A release in one
 * process wakes a waiter in another.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/child_process.h"

namespace care::platform {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

class NamedSemaphoreTest : public ::testing::Test {
protected:
    test::CareRoot root_;
};

TEST_F(NamedSemaphoreTest, CountsUpToItsMaximum) {
    // Starts at 1 of a maximum of 2: the first Wait takes the unit and the second finds none.
    auto semaphore = NamedSemaphore::Create("SemaphoreDevice2012", 1, 2);
    ASSERT_TRUE(semaphore);
    EXPECT_EQ(semaphore->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(semaphore->Wait(0ms), WaitResult::Timeout);

    int32_t previous = -1;
    EXPECT_TRUE(semaphore->Release(1, &previous));
    EXPECT_EQ(previous, 0);
    // The refused release leaves the count at 1, as the next previous value shows.
    EXPECT_FALSE(semaphore->Release(2, &previous)) << "1 + 2 passes the maximum";
    EXPECT_TRUE(semaphore->Release(1, &previous));
    EXPECT_EQ(previous, 1);
    // At the maximum of 2 a release of one is refused, and a release of 0 is refused at any count.
    EXPECT_FALSE(semaphore->Release());
    EXPECT_FALSE(semaphore->Release(0));

    EXPECT_EQ(semaphore->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(semaphore->Wait(0ms), WaitResult::Signaled);
    EXPECT_EQ(semaphore->Wait(100ms), WaitResult::Timeout);
}

TEST_F(NamedSemaphoreTest, RefusesImpossibleCounts) {
    // Initial above maximum, a maximum of zero, and a negative initial are each refused with
    // Failed.
    for (auto [initial, maximum] : {std::pair{3, 2}, std::pair{0, 0}, std::pair{-1, 1}}) {
        ObjectError error = ObjectError::None;
        EXPECT_FALSE(NamedSemaphore::Create("Bad", initial, maximum, nullptr, &error));
        EXPECT_EQ(error, ObjectError::Failed);
    }
    // A refused create leaves no object behind.
    EXPECT_FALSE(NamedObjectExists("Bad"));
}

TEST_F(NamedSemaphoreTest, ExistingSemaphoreKeepsItsCount) {
    auto first = NamedSemaphore::Create("Kept", 0, 1);
    ASSERT_TRUE(first);
    bool existed = false;
    // The existing semaphore is opened with its count of 0 and maximum of 1; the new arguments 1
    // and 5 are ignored.
    auto second = NamedSemaphore::Create("Kept", 1, 5, &existed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed);
    EXPECT_EQ(second->Wait(0ms), WaitResult::Timeout);
    EXPECT_TRUE(second->Release());
    EXPECT_FALSE(second->Release()) << "the maximum stays 1";
}

TEST_F(NamedSemaphoreTest, ReleasesWakeAnotherProcess) {
    auto semaphore = NamedSemaphore::Create("Global\\Tokens", 0, 4);
    ASSERT_TRUE(semaphore);
    ChildProcess taker = ChildProcess::Fork([] {
        auto s = NamedSemaphore::Open("Global\\Tokens");
        if (!s) return 1;
        for (int i = 0; i < 2; ++i)
            if (s->Wait(10s) != WaitResult::Signaled) return 2;
        return 0;
    });
    ASSERT_TRUE(taker.started());
    // One release of 2 must wake the child for both its waits, leaving the count at 0.
    EXPECT_TRUE(semaphore->Release(2));
    EXPECT_EQ(taker.Wait(), 0);
    EXPECT_EQ(semaphore->Wait(0ms), WaitResult::Timeout);
}

}  // namespace
}  // namespace care::platform
