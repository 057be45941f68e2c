// The waits for the lock of the object namespace, with real processes
// holding it: a live holder (busy under strace, asleep) is waited for as long
// as the caller's bound allows, a wait ends by that bound, and a stopped
// holder is known for what it is, also on a btrfs subvolume.
#include "platform/objects/namespace_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objects/named_objects.h"
#include "platform/objects/wait_bound.h"
#include "support/care_root.h"
#include "support/namespace_holder.h"
#include "support/volume_images.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NamespaceHolder;
using Way = NamespaceHolder::Way;

// Slack for a loaded machine on top of a bound that a wait must end by.
constexpr auto kMargin = 5s;

// A call's bound, long enough for any holder below to let go within it.
constexpr auto kCallBound = 60s;

class NamespaceLockTest : public ::testing::Test {
protected:
    fs::path Objects() const { return root_.Path() / "objects"; }

    test::CareRoot root_;
    // Makes the namespace and its lock file; held, so that a probe finds it.
    std::optional<NamedEvent> before_ = NamedEvent::Create("Global\\Before", false, false);
};

// A live holder is waited for within the caller's bound, however it looks:
// a process traced by strace shows stopped at each of its system calls, and
// one asleep holds the lock past the lock's own bound.
TEST_F(NamespaceLockTest, ALiveHolderIsWaitedForWithinTheCallersBound) {
    struct Case {
        Way way;
        std::chrono::milliseconds holds;
    };
    for (const Case c : {Case{Way::BusyTraced, 3s}, Case{Way::Asleep, kNamespaceWaitLongest + 2s}}) {
        SCOPED_TRACE(test::WayName(c.way));
        if (c.way == Way::BusyTraced && !NamespaceHolder::CanTrace()) {
            ADD_FAILURE() << "strace is not installed";
            continue;
        }
        NamespaceHolder holder(Objects(), c.way, c.holds);
        ASSERT_NE(holder.Pid(), 0);
        const WaitBound call(Clock::now() + kCallBound);
        EXPECT_EQ(ProbeNamedObject("Global\\Before"), ObjectPresence::Live);
        EXPECT_EQ(holder.Wait(), 0);
    }
}

// A wait for a holder that keeps the lock ends by the caller's bound, or
// without one by the lock's own, and not before: a live holder is waited for
// as long as the caller may wait. Then the probe says it could not look.
TEST_F(NamespaceLockTest, AWaitEndsByItsBound) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> bound;   // none: the lock's own
    };
    const Case cases[] = {{"the caller's", 2s}, {"one already past", 0ms}, {"the lock's own", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamespaceHolder holder(Objects(), Way::Held);
        ASSERT_NE(holder.Pid(), 0);
        const auto start = Clock::now();
        const auto limit = c.bound.value_or(kNamespaceWaitLongest);
        std::optional<WaitBound> call;
        if (c.bound) call.emplace(start + *c.bound);
        EXPECT_EQ(ProbeNamedObject("Global\\Before"), ObjectPresence::Unknown);
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, limit);
        EXPECT_LT(waited, limit + kMargin);
    }
}

// A caller that would rather wait out a stopped holder (the service's
// start) hears of it by its process id, once, and waits for it: continued,
// it lets go and the create goes through; kept stopped, the wait ends at the
// bound and says so. `root` is the CARE_ROOT to run in.
void ExpectAStoppedHolderToldOf(const fs::path& root) {
    ASSERT_EQ(setenv("CARE_ROOT", root.c_str(), 1), 0);
    ASSERT_TRUE(NamedEvent::Create("Global\\Made", false, false));   // the namespace and its lock file
    for (const bool continued : {true, false}) {
        SCOPED_TRACE(continued ? "continued" : "kept stopped");
        NamespaceHolder holder(root / "objects", Way::Stopped);
        ASSERT_NE(holder.Pid(), 0);
        std::vector<std::pair<int32_t, bool>> told;
        const WaitBound start(Clock::now() + (continued ? kCallBound : 2s), [&](int32_t pid, bool gaveUp) {
            told.emplace_back(pid, gaveUp);
            if (continued && !gaveUp) holder.Continue();
        });
        EXPECT_EQ(NamedEvent::Create("Global\\During", false, false).has_value(), continued);
        using Told = std::vector<std::pair<int32_t, bool>>;
        const Told want = continued ? Told{{holder.Pid(), false}} : Told{{holder.Pid(), false}, {holder.Pid(), true}};
        EXPECT_EQ(told, want);
    }
}

TEST_F(NamespaceLockTest, AStoppedHolderIsToldOfByItsProcessId) { ExpectAStoppedHolderToldOf(root_.Path()); }

// A btrfs file system on a loop device with a subvolume, mounted: a file's
// device as fstat gives it there is the subvolume's, while /proc/locks names
// the file system's, and inode numbers repeat from one subvolume to the next.
class BtrfsSubvolume {
public:
    explicit BtrfsSubvolume(const fs::path& dir) {
        if (auto why = Unavailable()) {
            skip = *why;
            return;
        }
        constexpr uint64_t kBytes = 256 << 20;   // above mkfs.btrfs's least
        const fs::path image = dir / "btrfs.img";
        std::ofstream(image).close();
        std::error_code ec;
        fs::resize_file(image, kBytes, ec);
        loop_ = std::make_unique<test::LoopDevice>(image, 0, kBytes);
        if (ec || !loop_->ok() || !test::FormatBtrfs(loop_->path())) {
            skip = "cannot make a btrfs file system on a loop device";
            return;
        }
        mount_ = std::make_unique<test::TestMount>(loop_->path(), dir / "btrfs", test::TestMount::Kind::Btrfs);
        path = dir / "btrfs/sub";
        if (!mount_->ok() || test::RunTool({"btrfs", "subvolume", "create", path.string()}).status != 0)
            skip = "cannot mount btrfs or make a subvolume on it";
    }

    std::string skip;   // why there is none; empty when there is
    fs::path path;

private:
    static std::optional<std::string> Unavailable() {
        if (geteuid() != 0) return "needs root to attach a loop device and mount";
        for (const char* tool : {"mkfs.btrfs", "btrfs", "losetup", "mount"})
            if (!test::HaveTool(tool)) return std::string("tool missing: ") + tool + " (package btrfs-progs)";
        return std::nullopt;
    }
    std::unique_ptr<test::LoopDevice> loop_;   // before the mount, so that it is unmounted first
    std::unique_ptr<test::TestMount> mount_;
};

TEST_F(NamespaceLockTest, AStoppedHolderIsToldOfByItsProcessIdOnABtrfsSubvolume) {
    BtrfsSubvolume btrfs(root_.Path());
    if (!btrfs.skip.empty()) GTEST_SKIP() << btrfs.skip;
    ExpectAStoppedHolderToldOf(btrfs.path);   // CARE_ROOT comes back with root_'s end
}

}  // namespace
}  // namespace care::platform
