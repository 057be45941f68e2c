// The busy probe against mutexes held by another process: either the job
// or the erase mutex makes the drive busy, and probing never creates one.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace care::desk
