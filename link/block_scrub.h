// Clears secrets that an answered request left in the shared request block.
#pragma once

#include <cstddef>

namespace care::link {

// Zeroes [offset, offset + length) of the service's request block when no
// exchange is in flight there. The caller holds the client mutex and has
// finished its own exchange, so nobody else writes the block meanwhile.
void ScrubRequestBlock(std::size_t offset, std::size_t length) noexcept;

}  // namespace care::link
