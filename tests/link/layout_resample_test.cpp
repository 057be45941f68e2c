// The layout map of 700 cells fitted to the caller's width through both
// layout exports, with the map served by a recording service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/carelink.h"
#include "link/recording_service.h"
#include "support/care_root.h"

namespace care {
namespace {

using test::RecordingService;

// Cell i of the map the service answers with.
uint8_t Cell(std::size_t i) { return RecordingService::AnswerByte(16 + i); }

struct WidthCase {
    unsigned count;
    std::vector<std::size_t> cells;  // cell shown at each output position
};

std::vector<std::size_t> EveryCell(unsigned count, std::size_t (*cellAt)(unsigned)) {
    std::vector<std::size_t> v(count);
    for (unsigned i = 0; i < count; ++i) v[i] = cellAt(i);
    return v;
}

std::vector<WidthCase> Cases() {
    return {
        // Twice the map: each cell twice.
        {1400, EveryCell(1400, [](unsigned i) -> std::size_t { return i / 2; })},
        // Half the map: every other cell.
        {350, EveryCell(350, [](unsigned i) -> std::size_t { return i * 2; })},
        // 700 / 21 * 15 is 500 in exact arithmetic and in double, 499 in
        // extended precision.
        {21, {0, 33, 66, 100, 133, 166, 200, 233, 266, 300, 333, 366, 400, 433, 466, 499, 533, 566, 600, 633, 666}},
        {0, {}},
    };
}

TEST(LayoutResample, BothMapsAreFittedToTheWidth) {
    test::CareRoot root;
    RecordingService service;
    ASSERT_TRUE(service.Start());
    const struct {
        const char* name;
        int (*request)(char*, unsigned);
    } maps[] = {{"TRIM", &SSDSVCTrimLayout}, {"over-provisioning", &SSDSVCOverProvExLayout}};
    for (const auto& map : maps) {
        for (const auto& c : Cases()) {
            SCOPED_TRACE(std::string(map.name) + " width " + std::to_string(c.count));
            std::vector<char> out(c.count + 1, '\x5A');
            EXPECT_EQ(map.request(out.data(), c.count), 2000);
            for (unsigned i = 0; i < c.count; ++i)
                ASSERT_EQ(static_cast<uint8_t>(out[i]), Cell(c.cells[i])) << "position " << i;
            EXPECT_EQ(out[c.count], '\x5A') << "written past the width";
        }
    }
}

}  // namespace
}  // namespace care
