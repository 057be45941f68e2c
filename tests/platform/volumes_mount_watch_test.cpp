// The mount watch reports a mount and an unmount once each, and nothing
// while the table stays as it is. It runs in a mount namespace of its own,
// so mounts made by other programs meanwhile cannot show up.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/volumes/mount_watch.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/service_process.h"

namespace care::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(MountWatch, ReportsEachMountAndUnmountOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    test::CareRoot root;
    const fs::path point = root.Path() / "watched";
    fs::create_directories(point);

    // The exit status names the first step that went wrong.
    auto child = test::ChildProcess::Fork([&] {
        if (::unshare(CLONE_NEWNS) != 0) return 10;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
        MountWatch watch;
        if (!watch.TakeChange()) return 1;   // the first question always reads the table
        if (watch.TakeChange()) return 2;
        if (::mount("none", point.c_str(), "tmpfs", 0, "size=64k") != 0) return 12;
        if (!test::WaitUntil([&] { return watch.TakeChange(); }, 10s)) return 3;
        if (watch.TakeChange()) return 4;
        if (::umount(point.c_str()) != 0) return 13;
        if (!test::WaitUntil([&] { return watch.TakeChange(); }, 10s)) return 5;
        if (watch.TakeChange()) return 6;
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace care::platform
