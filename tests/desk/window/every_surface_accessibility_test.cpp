// Every page and dialog as a screen reader meets it, over a real careagent
// serving the demo drives, in the editions without and with the temperature
// and device logs, each view and tab in turn: each widget a user can operate
// or hear has a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"

namespace care::desk {
namespace {

class EverySurfaceAccessibility : public test::EveryPageFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    void BeforeTheServiceStarts() override { SetReleaseType(GetParam()); }
};

TEST_P(EverySurfaceAccessibility, EveryOperableWidgetHasAName) {
    std::vector<std::string> visited;
    VisitEverySurface(
        [&](const test::Surface& surface) {
            visited.push_back(surface.name);
            std::vector<std::string> unnamed;
            test::CollectUnnamed(test::Accessible(surface.widget), unnamed);
            EXPECT_TRUE(unnamed.empty()) << surface.name << ": " << ::testing::PrintToString(unnamed);
        },
        SubPages::Every);
    // Each view of the information page and, with the logs, their tabs.
    for (const char* sub : {"CDrvInfoTabDlg-Support Features 1", "CDrvInfoTabDlg-Support Features 2 & Status",
                            "CLogDlg-SMART"})
        EXPECT_NE(std::find(visited.begin(), visited.end(), sub), visited.end()) << sub;
    EXPECT_EQ(std::find(visited.begin(), visited.end(), "CLogDlg-LOG1") != visited.end(), GetParam() == 1);
}

INSTANTIATE_TEST_SUITE_P(ReleaseType, EverySurfaceAccessibility, ::testing::Values(0u, 1u));

}  // namespace
}  // namespace care::desk
