#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/objects/named_objects.h"
#include "platform/objects/object_file.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/mutex_holder.h"
#include "support/service_process.h"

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

namespace care::platform {
namespace {

// True once `pid` sleeps in the futex system call (a waiter in the queue).
bool BlockedInFutex(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    long nr = -1;
    const bool read = std::fscanf(f, "%ld", &nr) == 1;
    std::fclose(f);
    return read && nr == SYS_futex;
}

// Processes that each lock once and note the order in which they got it.
class QueuedLockers {
public:
    explicit QueuedLockers(const char* name) : name_(name) {
        order_ = static_cast<std::atomic<int>*>(
            mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    }
    ~QueuedLockers() { munmap(order_, 4096); }

    // Starts locker `id` and returns once it waits in the queue. A locker
    // with a timeout gives up then; the others wait without limit.
    // With `hold`, it keeps the mutex until that notice is given.
    bool Queue(int id, Timeout timeout = std::nullopt, Notice* hold = nullptr) {
        children_.push_back(ChildProcess::Fork([this, id, timeout, hold] {
            auto m = NamedMutex::Open(name_);
            if (!m) return 1;
            const WaitResult r = m->Lock(timeout);
            if (r == WaitResult::Timeout) return 3;
            if (r != WaitResult::Signaled) return 2;
            order_[1 + order_[0].fetch_add(1)].store(id);
            if (hold && !hold->Await(10s)) return 5;
            return m->Unlock() ? 0 : 4;
        }));
        return test::WaitUntil([&] { return BlockedInFutex(children_.back().Pid()); }, 10s);
    }
    ChildProcess& Child(std::size_t i) { return children_[i]; }
    std::vector<int> Order() const {
        std::vector<int> out;
        for (int i = 0; i < order_[0].load(); ++i) out.push_back(order_[1 + i].load());
        return out;
    }

private:
    const char* name_;
    std::atomic<int>* order_;
    std::vector<ChildProcess> children_;
};

// Also what a look without locking sees: free only while nobody owns the
// mutex or waits for it.
TEST_F(NamedMutexTest, WaitersAreServedInTheOrderTheyArrive) {
    auto mutex = NamedMutex::Create("Global\\ZelSVCcMutex", false);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(mutex->LooksFree());
    ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    EXPECT_FALSE(mutex->LooksFree());
    QueuedLockers lockers("Global\\ZelSVCcMutex");
    Notice release;
    ASSERT_TRUE(lockers.Queue(0, std::nullopt, &release));
    for (int id = 1; id < 6; ++id) ASSERT_TRUE(lockers.Queue(id));
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_FALSE(mutex->LooksFree()) << "waiters are queued";
    // Releasing and locking again at once does not overtake the queue.
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Timeout);
    release.Give();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lockers.Child(i).Wait(), 0);
    EXPECT_EQ(lockers.Order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(mutex->LooksFree());
}

// A waiter that dies or gives up loses its place and blocks nobody; an owner
// that dies still leaves the mutex abandoned to the next in line.
TEST_F(NamedMutexTest, DeadOrTimedOutWaitersAreSkipped) {
    auto mutex = NamedMutex::Create("Global\\ZelSVCcMutex", false);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    QueuedLockers lockers("Global\\ZelSVCcMutex");
    ASSERT_TRUE(lockers.Queue(0));
    ASSERT_TRUE(lockers.Queue(1, 200ms));
    ASSERT_TRUE(lockers.Queue(2));
    lockers.Child(0).Kill();
    EXPECT_EQ(lockers.Child(1).Wait(), 3) << "timed out in the queue";
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_EQ(lockers.Child(2).Wait(), 0);
    EXPECT_EQ(lockers.Order(), (std::vector<int>{2}));

    Notice locked;
    ChildProcess owner = ChildProcess::Fork([&] {
        auto m = NamedMutex::Open("Global\\ZelSVCcMutex");
        if (!m || m->Lock(0ms) != WaitResult::Signaled) return 1;
        locked.Give();
        for (;;) pause();
    });
    ASSERT_TRUE(locked.Await(10s));
    std::thread killer([&] {
        // Once the lock below waits behind the owner.
        test::WaitUntil([] { return test::LockersOf("Global\\ZelSVCcMutex") == 2; }, 10s);
        owner.Kill();
    });
    EXPECT_EQ(mutex->Lock(std::nullopt), WaitResult::Abandoned);
    killer.join();
    EXPECT_TRUE(mutex->Unlock());
}

constexpr char kPassedOver[] = "Global\\PassOver";

// A locker stopped at the head of the queue, at its turn's arrival (it
// holds the pthread mutex but has not claimed the turn), while it owns the
// mutex, or in its release (the turn let go, the pthread mutex not yet, the
// turn not passed on), is passed over once its hold limit is up: the next
// locker owns the mutex. Continued, it does not own it alongside: it queues
// again behind the new owner, or its unlock finds the turn gone, or its
// release was its own. The queue then serves later lockers in order.
TEST_F(NamedMutexTest, ALockerStoppedInItsTurnIsPassedOverAfterItsHoldLimit) {
    struct Case {
        const char* name;
        const char* mode;    // of the holder program
        const char* point;   // the stop point, after "<name>/"; none: the program stops itself
        const char* before;  // its steps before it stops
        const char* after;   // its steps once continued, the new owner still in (none: queued again)
    };
    const Case cases[] = {
        {"at its turn's arrival", "once", "arrived", "", ""},
        {"owning the mutex", "stop", nullptr, "L", "F"},
        {"releasing the mutex", "once", "releasing", "L", "U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mutex = NamedMutex::Create(kPassedOver, false);
        ASSERT_TRUE(mutex);
        const std::string point = c.point ? std::string(kPassedOver) + "/" + c.point : "";
        test::MutexVisitor stopped({kPassedOver, "100", c.mode}, point);
        for (const char* step = c.before; *step; ++step) ASSERT_EQ(stopped.NextStep(10s), *step);
        ASSERT_TRUE(test::WaitUntil([&] { return stopped.Stopped(); }, 10s));

        // A hang guard: the turn passes one hold limit after the stop.
        ASSERT_EQ(mutex->Lock(30s), WaitResult::Signaled);
        EXPECT_TRUE(stopped.Stopped()) << "served while the other is still stopped";
        stopped.Continue();
        if (*c.after == 0) {
            EXPECT_TRUE(test::WaitUntil([] { return test::LockersOf(kPassedOver) == 2; }, 10s))
                << "did not queue again";
        }
        for (const char* step = c.after; *step; ++step) EXPECT_EQ(stopped.NextStep(10s), *step);
        EXPECT_EQ(stopped.NextStep(0ms), 0) << "took the mutex while another owns it";
        EXPECT_EQ(OnOtherThread([&] { return mutex->Lock(0ms); }), WaitResult::Timeout) << "no longer owned";
        EXPECT_TRUE(mutex->Unlock());
        if (*c.after == 0) {
            // Its turn comes after ours.
            EXPECT_EQ(stopped.NextStep(10s), 'L');
            EXPECT_EQ(stopped.NextStep(10s), 'U');
        }
        EXPECT_EQ(stopped.Wait(), 0);

        // Nothing left held: the queue serves in order, as before.
        ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
        QueuedLockers lockers(kPassedOver);
        for (int id = 0; id < 3; ++id) ASSERT_TRUE(lockers.Queue(id));
        EXPECT_TRUE(mutex->Unlock());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(lockers.Child(i).Wait(), 0);
        EXPECT_EQ(lockers.Order(), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(test::LockersOf(kPassedOver), 0);
    }
}

// A locker stopped after drawing its ticket (before it registers) or at its
// turn's arrival, that wakes after its ticket's slot passed to a later
// ticket, writes nothing there: the later ticket's owner keeps its
// recursion depth, and is still passed over once it makes no progress for
// its hold limit. The late locker queues again.
TEST_F(NamedMutexTest, ALockerThatWakesAfterItsSlotPassedOnWritesNothingThere) {
    constexpr char kName[] = "Global\\SlotReuse";
    for (const char* point : {"drawn", "arrived"}) {
        SCOPED_TRACE(point);
        auto mutex = NamedMutex::Create(kName, false);
        ASSERT_TRUE(mutex);
        mutex->SetHoldLimit(300ms);
        test::MutexVisitor late({kName, "100", "once"}, std::string(kName) + "/" + point);
        ASSERT_TRUE(test::WaitUntil([&] { return late.Stopped(); }, 10s));
        ASSERT_EQ(test::LockersOf(kName), 1) << "the late locker holds ticket 0";

        // Tickets 1 to kMutexWaiterSlots - 1 come and go (the first passes
        // the late one over); the next one, in ticket 0's slot, owns the
        // mutex twice over.
        for (uint32_t t = 1; t < kMutexWaiterSlots; ++t) {
            ASSERT_EQ(mutex->Lock(10s), WaitResult::Signaled) << t;
            ASSERT_TRUE(mutex->Unlock());
        }
        ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
        ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);

        late.Continue();
        ASSERT_TRUE(test::WaitUntil([&] { return test::LockersOf(kName) == 2; }, 10s)) << "did not queue again";
        EXPECT_TRUE(mutex->Unlock());
        EXPECT_EQ(test::LockersOf(kName), 2) << "the owner lost its depth: its first unlock let the mutex go";
        EXPECT_EQ(late.NextStep(0ms), 0) << "took the mutex while another owns it";

        // The owner now stays silent past its hold limit: the late locker,
        // waiting behind it, passes it over.
        EXPECT_EQ(late.NextStep(10s), 'L') << "the owner could not be passed over";
        EXPECT_EQ(late.NextStep(10s), 'U');
        EXPECT_EQ(late.Wait(), 0);
        EXPECT_FALSE(mutex->Unlock()) << "passed over";
        mutex.reset();
    }
}

}  // namespace
}  // namespace care::platform

namespace care::platform {
namespace {

// Turns: the owner locks again ahead of the queue for the locks of its turn,
// and no longer; a turn its owner leaves unused passes at its time limit,
// or at once when the owner closes its handle.
TEST_F(NamedMutexTest, ATurnKeepsItsOwnerFirstForItsLocksOnly) {
    auto mutex = NamedMutex::Create("Global\\Turns", false);
    ASSERT_TRUE(mutex);
    mutex->SetTurns(4, 1h);
    ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    QueuedLockers lockers("Global\\Turns");
    Notice release;
    ASSERT_TRUE(lockers.Queue(0, std::nullopt, &release));
    for (int lock = 2; lock <= 4; ++lock) {
        ASSERT_TRUE(mutex->Unlock());
        EXPECT_EQ(mutex->Lock(0ms), WaitResult::Signaled) << "lock " << lock << " of the turn";
    }
    ASSERT_TRUE(mutex->Unlock());
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Timeout) << "a fifth lock overtook the queue";
    release.Give();
    EXPECT_EQ(lockers.Child(0).Wait(), 0);
    EXPECT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
    EXPECT_TRUE(mutex->Unlock());
}

TEST_F(NamedMutexTest, ATurnLeftUnusedPassesAtItsTimeLimitOrWhenItsHandleCloses) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "handle closed" : "time limit");
        auto mutex = NamedMutex::Create("Global\\Turns", false);
        ASSERT_TRUE(mutex);
        // Closing: a limit no test outlives, so only the close can pass it.
        mutex->SetTurns(16, close ? std::chrono::microseconds(1h) : std::chrono::microseconds(50ms));
        ASSERT_EQ(mutex->Lock(0ms), WaitResult::Signaled);
        QueuedLockers lockers("Global\\Turns");
        ASSERT_TRUE(lockers.Queue(0));
        ASSERT_TRUE(mutex->Unlock());   // keeps the turn: someone waits
        if (close) mutex.reset();
        EXPECT_TRUE(test::WaitUntil([&] { return lockers.Order().size() == 1; }, 10s));
        EXPECT_EQ(lockers.Child(0).Wait(), 0);
    }
}

}  // namespace
}  // namespace care::platform
