// The busy probe against mutexes held by another process: either the job
// or the erase mutex makes the drive busy, and probing never creates one.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/object_names.h"
#include "desk/pages/busy_probe.h"
#include "platform/objects/named_objects.h"
#include "support/care_root.h"
#include "support/mutex_holder.h"

namespace care::desk {
namespace {

TEST(BusyProbe, EitherMutexMakesTheDriveBusyAndTheProbeCreatesNone) {
    test::CareRoot root;
    EXPECT_FALSE(IsDriveBusy());
    EXPECT_FALSE(platform::NamedObjectExists(names::kJobMutex)) << "the probe left a mutex behind";
    EXPECT_FALSE(platform::NamedObjectExists(names::kDestructiveWorkMutex));
    for (auto name : {names::kJobMutex, names::kDestructiveWorkMutex}) {
        test::MutexHolder holder(name);
        ASSERT_TRUE(holder.held());
        EXPECT_TRUE(IsDriveBusy()) << name;
        holder.Release();
        EXPECT_FALSE(IsDriveBusy()) << name;
    }
}

// A probe that cannot tell (the namespace cannot be opened) counts as busy:
// the pages never take "cannot check" for "free".
TEST(BusyProbe, AProbeThatCannotTellCountsAsBusy) {
    test::CareRoot root;
    const auto objects = root.Path() / "objects";
    std::filesystem::create_directories(objects);
    std::filesystem::create_symlink("elsewhere", objects / ".lock");
    EXPECT_TRUE(IsDriveBusy());
}

}  // namespace
}  // namespace care::desk
