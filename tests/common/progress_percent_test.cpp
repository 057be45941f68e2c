#include <gtest/gtest.h>

#include "common/progress_percent.h"

namespace care {
namespace {

TEST(CalcProgressPercent, Table) {
    struct Case {
        uint32_t total, done;
        int percent;
    } cases[] = {
        {100, 0, 0},
        {100, 100, 100},
        {100, 50, 50},
        {3, 1, 33},
        {3, 2, 66},                      // truncated, not rounded
        {1000000, 1, 1},                 // started shows at least 1
        {4000000000u, 3999999999u, 99},  // large values do not overflow
        {100, 150, 50},                  // above total: taken modulo total
        {100, 200, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {0, 5, 0},                       // no total: nothing to show
    };
    for (const Case& c : cases) EXPECT_EQ(CalcProgressPercent(c.total, c.done), c.percent) << c.done << "/" << c.total;
}

}  // namespace
}  // namespace care
