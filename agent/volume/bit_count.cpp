#include "agent/volume/bit_count.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace care::host {

namespace {

// Four sums side by side: one running sum would wait on each count in turn.
// Always inlined, so each caller's instruction set counts.
[[gnu::always_inline]] inline uint64_t Count(const uint8_t* p, std::size_t n) {
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        s0 += static_cast<uint64_t>(__builtin_popcountll(w[0]));
        s1 += static_cast<uint64_t>(__builtin_popcountll(w[1]));
        s2 += static_cast<uint64_t>(__builtin_popcountll(w[2]));
        s3 += static_cast<uint64_t>(__builtin_popcountll(w[3]));
    }
    uint64_t total = s0 + s1 + s2 + s3;
    for (; i < n; ++i) total += static_cast<uint64_t>(__builtin_popcount(p[i]));
    return total;
}

uint64_t CountGeneric(const uint8_t* p, std::size_t n) { return Count(p, n); }

#if defined(__x86_64__)
// The CPU's own instruction where it has one.
__attribute__((target("popcnt"))) uint64_t CountHardware(const uint8_t* p, std::size_t n) { return Count(p, n); }

// 32 bytes at a time: each nibble's count from a 16-entry table, summed per
// byte for up to 31 rounds (at most 248, within a byte), then into 64 bits.
__attribute__((target("avx2"))) uint64_t CountAvx2(const uint8_t* p, std::size_t n) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    __m256i sums = zero;
    std::size_t i = 0;
    while (i + 32 <= n) {
        const std::size_t end = std::min(n, i + 31 * 32);
        __m256i bytes = zero;
        for (; i + 32 <= end; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
            const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            bytes = _mm256_add_epi8(bytes, _mm256_add_epi8(lo, hi));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, zero));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
    uint64_t total = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) total += static_cast<uint64_t>(__builtin_popcount(p[i]));
    return total;
}

// 64 bytes at a time where the CPU counts bits in vectors.
__attribute__((target("avx512f,avx512vpopcntdq"))) uint64_t CountAvx512(const uint8_t* p, std::size_t n) {
    __m512i sums = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) sums = _mm512_add_epi64(sums, _mm512_popcnt_epi64(_mm512_loadu_si512(p + i)));
    uint64_t lanes[8];
    _mm512_storeu_si512(lanes, sums);
    uint64_t total = 0;
    for (uint64_t lane : lanes) total += lane;
    for (; i < n; ++i) total += static_cast<uint64_t>(__builtin_popcount(p[i]));
    return total;
}
#endif

}  // namespace

std::vector<BitCounter> BitCounters() {
    std::vector<BitCounter> counters{{"generic", CountGeneric}};
#if defined(__x86_64__)
    if (__builtin_cpu_supports("popcnt")) counters.push_back({"popcnt", CountHardware});
    if (__builtin_cpu_supports("avx2")) counters.push_back({"avx2", CountAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq"))
        counters.push_back({"avx512", CountAvx512});
#endif
    return counters;
}

uint64_t CountSetBits(std::span<const uint8_t> bytes) {
    static const auto count = BitCounters().back().count;
    return count(bytes.data(), bytes.size());
}

}  // namespace care::host
