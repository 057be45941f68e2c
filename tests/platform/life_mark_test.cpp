// The life mark says whether its holder still runs, however the holder ends.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <thread>

#include "platform/objects/life_mark.h"
#include "platform/objects/process_id.h"
#include "support/child_process.h"

namespace care::platform {
namespace {

using namespace std::chrono_literals;

// A mark in memory shared with child processes.
class SharedMark {
public:
    SharedMark()
        : mark_(static_cast<LifeMark*>(
              mmap(nullptr, sizeof(LifeMark), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
    ~SharedMark() { munmap(mark_, sizeof(LifeMark)); }
    LifeMark& operator*() const { return *mark_; }

private:
    LifeMark* mark_;
};

TEST(LifeMark, NamesItsRunningHolderUntilItLetsGoOrEnds) {
    SharedMark mark;
    EXPECT_EQ(LifeMarkHolder(*mark), 0) << "a fresh mark has no holder";

    // Held and dropped by this thread.
    ASSERT_TRUE(HoldLifeMark(*mark));
    EXPECT_EQ(LifeMarkHolder(*mark), CurrentThreadId());
    DropLifeMark(*mark);
    EXPECT_EQ(LifeMarkHolder(*mark), 0);

    // A thread that ends holding it.
    int32_t holder = 0;
    std::thread([&] {
        ASSERT_TRUE(HoldLifeMark(*mark));
        holder = CurrentThreadId();
        EXPECT_EQ(LifeMarkHolder(*mark), holder);
    }).join();
    EXPECT_NE(holder, 0);
    EXPECT_EQ(LifeMarkHolder(*mark), 0) << "the holder's thread ended";

    // A process killed holding it, then a new holder over what it left.
    test::Notice held;
    test::ChildProcess child = test::ChildProcess::Fork([&] {
        if (!HoldLifeMark(*mark)) return 1;
        held.Give();
        for (;;) pause();
    });
    ASSERT_TRUE(held.Await(10s));
    EXPECT_EQ(LifeMarkHolder(*mark), child.Pid()) << "a single-threaded child holds it by its process id";
    child.Kill();
    EXPECT_EQ(LifeMarkHolder(*mark), 0) << "the holding process was killed";
    ASSERT_TRUE(HoldLifeMark(*mark));
    EXPECT_EQ(LifeMarkHolder(*mark), CurrentThreadId());
    DropLifeMark(*mark);
}

}  // namespace
}  // namespace care::platform
