// Percent of a phase as the jobs report it.
#pragma once

#include <cstdint>

namespace care::host {

// 100 when done equals total; done past total wraps around it; otherwise
// (100 / total) x done rounded down, at least 1 once anything is done.
// `total` is never 0 (callers report 0 percent then).
inline int32_t CalcPercent(uint64_t total, uint64_t done) {
    if (done == total) return 100;
    if (done > total) done %= total;
    if (done == 0) return 0;
    const auto p = static_cast<int32_t>(100.0 / static_cast<double>(total) * static_cast<double>(done));
    return p == 0 ? 1 : p;
}

}  // namespace care::host
