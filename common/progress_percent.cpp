/*
 * Computes the progress-bar percentage; the 32-bit form widens its arguments and uses the 64-bit
 * one.
 */
#include "common/progress_percent.h"

namespace care {

int CalcProgressPercent(uint32_t total, uint32_t done) { return CalcProgressPercent64(total, done); }

int CalcProgressPercent64(uint64_t total, uint64_t done) {
    if (total == 0) return 0;
    if (done > total) done %= total;
    if (done == 0) return 0;
    if (done == total) return 100;
    // For example, a total of 1000 and done of 3 gives 0.3, which truncates to 0 and is raised to
    // 1 below.
    const int percent = static_cast<int>(100.0 / static_cast<double>(total) * static_cast<double>(done));
    return percent == 0 ? 1 : percent;
}

}  // namespace care
