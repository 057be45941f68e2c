// Fits the service's 700-cell layout map to the width a caller draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/ssd_request.h"

namespace care::link {

// Cell shown at output position i of `count`: trunc(700 / count * i) taken
// in extended precision (the exact truncation differs from double for some
// widths), clamped to the last cell. `count` must not be 0.
std::size_t LayoutCellIndex(uint32_t i, uint32_t count);

// Writes `count` bytes to `out`; nothing for count 0.
void ResampleLayout(std::span<const uint8_t, kLayoutCells> cells, char* out, uint32_t count);

// Codes 4 and 29: asks for the whole map and writes it resampled to `count`
// bytes, only when the service succeeded.
int RequestLayout(RequestCode code, char* out, uint32_t count);

}  // namespace care::link
