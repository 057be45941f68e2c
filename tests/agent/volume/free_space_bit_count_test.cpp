// Every way this CPU counts a map's set bits agrees with counting them one
// by one, over lengths around each way's block sizes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "agent/volume/bit_count.h"

namespace care::host {
namespace {

TEST(FreeSpaceBitCount, EveryCounterAgreesWithCountingOneByOne) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(40000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    bytes[100] = 0xFF;
    const std::size_t lengths[] = {0, 1, 7, 31, 32, 33, 63, 64, 65, 991, 992, 993, 1984 + 5, 16384, 39990};
    for (const auto& counter : BitCounters()) {
        for (std::size_t n : lengths) {
            for (std::size_t start : {std::size_t{0}, std::size_t{3}}) {
                uint64_t expected = 0;
                for (std::size_t i = start; i < start + n; ++i) expected += __builtin_popcount(bytes[i]);
                EXPECT_EQ(counter.count(bytes.data() + start, n), expected) << counter.name << " " << n << "+" << start;
            }
        }
    }
    // All bits set: per-byte partial sums must not overflow.
    const std::vector<uint8_t> full(4096, 0xFF);
    for (const auto& counter : BitCounters()) EXPECT_EQ(counter.count(full.data(), full.size()), 4096u * 8) << counter.name;
}

}  // namespace
}  // namespace care::host
