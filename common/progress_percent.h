// Percentage shown by the progress bars of the user programs.
#pragma once

#include <cstdint>

namespace care {

// 0-100 for `done` of `total`. A done above total is first taken modulo
// total; any started but unfinished amount shows at least 1; a total of 0
// gives 0 (callers test it first, so this only keeps a slip from dividing
// by zero).
int CalcProgressPercent(uint32_t total, uint32_t done);
// The same over 64-bit amounts (byte and KiB counts of volumes of 4 TiB
// and more).
int CalcProgressPercent64(uint64_t total, uint64_t done);

}  // namespace care
