#include "link/layout_resample.h"

#include "common/request_records.h"
#include "link/request_call.h"

namespace care::link {

std::size_t LayoutCellIndex(uint32_t i, uint32_t count) {
    const long double step = static_cast<long double>(kLayoutCells) / count;
    // The conversion truncates toward zero.
    const auto index = static_cast<uint64_t>(step * i);
    return index < kLayoutCells ? static_cast<std::size_t>(index) : kLayoutCells - 1;
}

void ResampleLayout(std::span<const uint8_t, kLayoutCells> cells, char* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<char>(cells[LayoutCellIndex(i, count)]);
}

int RequestLayout(RequestCode code, char* out, uint32_t count) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<LayoutRequest>(code);
        r.nCount = kLayoutCells;
        const Answer a = Send(r);
        if (a.Accepted()) ResampleLayout(std::span<const uint8_t, kLayoutCells>(r.cells, kLayoutCells), out, count);
        return a.Result();
    });
}

}  // namespace care::link
