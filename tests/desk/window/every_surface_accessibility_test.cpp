// Every page and dialog as a screen reader meets it, over a real careagent
// serving the demo drives: each widget a user can operate has a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"

namespace care::desk {
namespace {

using EverySurfaceAccessibility = test::EveryPageFixture;

TEST_F(EverySurfaceAccessibility, EveryOperableWidgetHasAName) {
    int surfaces = 0;
    VisitEverySurface([&](const test::Surface& surface) {
        ++surfaces;
        std::vector<std::string> unnamed;
        test::CollectUnnamed(test::Accessible(surface.widget), unnamed);
        EXPECT_TRUE(unnamed.empty()) << surface.name << ": " << ::testing::PrintToString(unnamed);
    });
    EXPECT_GT(surfaces, 1);
}

}  // namespace
}  // namespace care::desk
