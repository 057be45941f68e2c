// Copying a large payload into shared memory that another process reads.
// The service's last read of the request block left its lines in that
// process's cache; ordinary stores must first take each line back from it
// (a probe per line), which makes a 32 KiB copy several times the cost of
// the same copy into private memory. Streaming stores write whole lines
// without taking them back; the reader then fetches them from memory, which
// costs less than the probes. Small copies stay ordinary: the reader is
// likely to touch them at once, from cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace care::platform {

inline constexpr std::size_t kStreamCopyFrom = 4096;

// Copies `n` bytes from `src` to `dst` (not overlapping). The stores are
// visible to other CPUs in program order with what follows (a fence ends
// the streaming part).
inline void CopyIntoShared(std::byte* dst, const std::byte* src, std::size_t n) {
    if (n == 0) return;   // an empty part may come without a buffer
#if defined(__x86_64__) || defined(__i386__)
    if (n >= kStreamCopyFrom) {
        // Ordinary stores up to the first cache-line boundary of the target,
        // so that every streamed line is whole.
        const std::size_t head = (64 - reinterpret_cast<std::uintptr_t>(dst) % 64) % 64;
        std::memcpy(dst, src, head);
        dst += head, src += head, n -= head;
        auto* d = reinterpret_cast<__m128i*>(dst);
        const auto* s = reinterpret_cast<const __m128i*>(src);
        const std::size_t lines = n / 64;
        for (std::size_t i = 0; i < lines; ++i, d += 4, s += 4) {
            const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2),
                          e = _mm_loadu_si128(s + 3);
            _mm_stream_si128(d, a);
            _mm_stream_si128(d + 1, b);
            _mm_stream_si128(d + 2, c);
            _mm_stream_si128(d + 3, e);
        }
        _mm_sfence();
        std::memcpy(reinterpret_cast<std::byte*>(d), reinterpret_cast<const std::byte*>(s), n % 64);
        return;
    }
#endif
    std::memcpy(dst, src, n);
}

}  // namespace care::platform
