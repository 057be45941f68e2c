#include "platform/objects/shared_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace care::platform {
namespace {

// Every length and both ends at every offset within a cache line: the
// streamed middle, the ordinary head and tail, and the bytes around the
// target left as they were.
TEST(CopyIntoShared, CopiesExactlyTheBytesAtAnyAlignment) {
    const std::size_t lengths[] = {0, 1, 63, kStreamCopyFrom - 1, kStreamCopyFrom, kStreamCopyFrom + 1,
                                   32768, 32768 + 18, 65536 + 63};
    for (const std::size_t n : lengths) {
        for (const std::size_t dstOffset : {0, 1, 18, 63}) {
            for (const std::size_t srcOffset : {0, 5, 32}) {
                std::vector<std::byte> src(n + srcOffset), dst(n + dstOffset + 128, std::byte{0xEE});
                for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::byte>(i * 7 + 1);
                CopyIntoShared(dst.data() + dstOffset, src.data() + srcOffset, n);
                for (std::size_t i = 0; i < dst.size(); ++i) {
                    const bool inside = i >= dstOffset && i < dstOffset + n;
                    const std::byte want = inside ? src[i - dstOffset + srcOffset] : std::byte{0xEE};
                    ASSERT_EQ(dst[i], want) << "length " << n << ", target offset " << dstOffset << ", source offset "
                                            << srcOffset << ", byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace care::platform
