#include "platform/objects/copy_check.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <type_traits>


#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CARE_COPY_CHECK_SSE2 1
#endif

namespace care::platform {

namespace {

constexpr uint64_t kPrime64 = 0x9E3779B97F4A7C15ull;
constexpr uint32_t kPrime32 = 0x9E3779B1u;
// How far each lane key moves on per line: odd, so keys never repeat
// within any record the block holds.
constexpr uint64_t kKeyStep = 0x27D4EB2F165667C5ull;
constexpr uint32_t kScrambleEvery = 16;
// How far ahead of the line being mixed its source is asked for.
constexpr std::size_t kPrefetchAhead = 2048;
// Start values of the lanes and their keys (arbitrary odd constants).
alignas(16) constexpr uint64_t kLaneStart[8] = {0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x85EBCA77C2B2AE63ull,
                                                0x27D4EB2F165667C5ull, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull,
                                                0x9FB21C651E98DF25ull, 0xD6E8FEB86659FD93ull};
alignas(16) constexpr uint64_t kLaneKey[8] = {0xBE4BA423396CFEB9ull, 0x1CAD21F72C81017Dull, 0xDB979083E96DD4DFull,
                                              0x78E5C0CC4EE679CBull, 0x2172FFCC7DD05A83ull, 0x8E2443F7744608B9ull,
                                              0x4C263A81E69035E1ull, 0xCB00C391BB52283Dull};

// Moves `Width` bytes from `src` to both `a` and `b` through a register:
// loaded once, and the empty asm keeps the compiler from loading them
// again for the second store (as it may for plain memory), so both places
// get the very bytes loaded whatever shared bytes at `src` do meanwhile.
template <std::size_t Width>
inline void MoveOnce(std::byte* a, std::byte* b, const std::byte* src) {
#ifdef CARE_COPY_CHECK_SSE2
    if constexpr (Width == 32) {
        __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src) + 1);
        asm volatile("" : "+x"(x0), "+x"(x1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), x0), _mm_storeu_si128(reinterpret_cast<__m128i*>(a) + 1, x1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), x0), _mm_storeu_si128(reinterpret_cast<__m128i*>(b) + 1, x1);
        return;
    } else if constexpr (Width == 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        asm volatile("" : "+x"(x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), x);
        return;
    }
#endif
    if constexpr (Width > 8) {
        MoveOnce<Width / 2>(a, b, src);
        MoveOnce<Width / 2>(a + Width / 2, b + Width / 2, src + Width / 2);
    } else {
        using Word = std::conditional_t<Width == 8, uint64_t,
                                        std::conditional_t<Width == 4, uint32_t,
                                                           std::conditional_t<Width == 2, uint16_t, uint8_t>>>;
        Word w;
        __builtin_memcpy(&w, src, Width);
        asm volatile("" : "+r"(w));
        __builtin_memcpy(a, &w, Width);
        __builtin_memcpy(b, &w, Width);
    }
}

// Copies `n` bytes (at most 64) from `src` to both `a` and `b` without a
// call: in pieces of 32, 16, 8, 4, 2 and 1 bytes by the bits of `n`, none
// overlapping, so every source byte is loaded exactly once.
inline void CopyTwice(std::byte* a, std::byte* b, const std::byte* src, std::size_t n) {
    if (n == 64) {
        MoveOnce<32>(a, b, src);
        MoveOnce<32>(a + 32, b + 32, src + 32);
        return;
    }
    std::size_t at = 0;
    if (n & 32) MoveOnce<32>(a, b, src), at = 32;
    if (n & 16) MoveOnce<16>(a + at, b + at, src + at), at += 16;
    if (n & 8) MoveOnce<8>(a + at, b + at, src + at), at += 8;
    if (n & 4) MoveOnce<4>(a + at, b + at, src + at), at += 4;
    if (n & 2) MoveOnce<2>(a + at, b + at, src + at), at += 2;
    if (n & 1) MoveOnce<1>(a + at, b + at, src + at);
}

uint64_t Avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

#ifdef CARE_COPY_CHECK_SSE2
// The eight lanes and their keys, two to a register, held in registers
// while lines go through.
struct Lanes {
    __m128i a0, a1, a2, a3, k0, k1, k2, k3;

    Lanes(const uint64_t* acc, const uint64_t* key)
        : a0(Load(acc, 0)), a1(Load(acc, 1)), a2(Load(acc, 2)), a3(Load(acc, 3)), k0(Load(key, 0)),
          k1(Load(key, 1)), k2(Load(key, 2)), k3(Load(key, 3)) {}
    void Store(uint64_t* acc, uint64_t* key) const {
        Put(acc, 0, a0), Put(acc, 1, a1), Put(acc, 2, a2), Put(acc, 3, a3);
        Put(key, 0, k0), Put(key, 1, k1), Put(key, 2, k2), Put(key, 3, k3);
    }
    static __m128i Load(const uint64_t* v, int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v) + i); }
    static void Put(uint64_t* v, int i, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(v) + i, x); }
};

inline void Mix(__m128i& acc, __m128i& key, __m128i x, __m128i step) {
    const __m128i dk = _mm_xor_si128(x, key);
    const __m128i product = _mm_mul_epu32(dk, _mm_srli_epi64(dk, 32));
    const __m128i swapped = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
    acc = _mm_add_epi64(acc, _mm_add_epi64(product, swapped));
    key = _mm_add_epi64(key, step);
}

inline void Scramble(__m128i& acc, __m128i key, __m128i prime) {
    const __m128i a = _mm_xor_si128(_mm_xor_si128(acc, _mm_srli_epi64(acc, 47)), key);
    const __m128i lo = _mm_mul_epu32(a, prime);
    const __m128i hi = _mm_mul_epu32(_mm_srli_epi64(a, 32), prime);
    acc = _mm_add_epi64(lo, _mm_slli_epi64(hi, 32));
}

// The same lines with AVX2, where the processor has it: two lanes' pairs
// to a register, the same arithmetic lane by lane, so the same check.
#define CARE_AVX2 __attribute__((target("avx2")))

CARE_AVX2 inline void Mix(__m256i& acc, __m256i& key, __m256i x, __m256i step) {
    const __m256i dk = _mm256_xor_si256(x, key);
    const __m256i product = _mm256_mul_epu32(dk, _mm256_srli_epi64(dk, 32));
    const __m256i swapped = _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
    acc = _mm256_add_epi64(acc, _mm256_add_epi64(product, swapped));
    key = _mm256_add_epi64(key, step);
}

CARE_AVX2 inline void Scramble(__m256i& acc, __m256i key, __m256i prime) {
    const __m256i a = _mm256_xor_si256(_mm256_xor_si256(acc, _mm256_srli_epi64(acc, 47)), key);
    const __m256i lo = _mm256_mul_epu32(a, prime);
    const __m256i hi = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), prime);
    acc = _mm256_add_epi64(lo, _mm256_slli_epi64(hi, 32));
}

CARE_AVX2 void LinesAvx2(uint64_t* acc, uint64_t* key, uint32_t& scrambled, std::byte* dst, const std::byte* src,
                         std::size_t lines) {
    uint32_t since = scrambled;   // in a register: the stores below might alias it
    auto* const accs = reinterpret_cast<__m256i*>(acc);
    auto* const keys = reinterpret_cast<__m256i*>(key);
    __m256i a0 = _mm256_loadu_si256(accs), a1 = _mm256_loadu_si256(accs + 1), k0 = _mm256_loadu_si256(keys),
            k1 = _mm256_loadu_si256(keys + 1);
    const __m256i step = _mm256_set1_epi64x(static_cast<long long>(kKeyStep));
    const __m256i prime = _mm256_set1_epi32(static_cast<int>(kPrime32));
    for (std::size_t l = 0; l < lines; ++l, src += 64, dst += 64) {
        const auto* s = reinterpret_cast<const __m256i*>(src);
        auto* d = reinterpret_cast<__m256i*>(dst);
        _mm_prefetch(reinterpret_cast<const char*>(src) + kPrefetchAhead, _MM_HINT_T0);
        __m256i x0 = _mm256_loadu_si256(s), x1 = _mm256_loadu_si256(s + 1);
        asm volatile("" : "+x"(x0), "+x"(x1));
        _mm256_storeu_si256(d, x0);
        _mm256_storeu_si256(d + 1, x1);
        Mix(a0, k0, x0, step), Mix(a1, k1, x1, step);
        if (++since == kScrambleEvery) {
            since = 0;
            Scramble(a0, k0, prime), Scramble(a1, k1, prime);
        }
    }
    scrambled = since;
    _mm256_storeu_si256(accs, a0), _mm256_storeu_si256(accs + 1, a1);
    _mm256_storeu_si256(keys, k0), _mm256_storeu_si256(keys + 1, k1);
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

CopyCheck::CopyCheck(uint64_t seed) : seed_(seed) {}

void CopyCheck::StartLanes() {
    const uint64_t mixed = Avalanche(seed_);
#ifdef CARE_COPY_CHECK_SSE2
    // Stored as the lines read them (whole registers): a load wider than the
    // store before it would wait for that store to reach the cache.
    const __m128i m = _mm_set1_epi64x(static_cast<long long>(mixed));
    for (int i = 0; i < 4; ++i) {
        Lanes::Put(acc_, i, Lanes::Load(kLaneStart, i));
        Lanes::Put(key_, i, _mm_xor_si128(Lanes::Load(kLaneKey, i), m));
    }
#else
    for (int j = 0; j < 8; ++j) {
        acc_[j] = kLaneStart[j];
        key_[j] = kLaneKey[j] ^ mixed;
    }
#endif
    lanes_ = true;
}

// Per line, for each 64-bit word w of lane j: with d = w ^ key_j,
// acc_j += low32(d) * high32(d) + (the other word of w's 16-byte pair), then
// key_j += kKeyStep; every kScrambleEvery lines each lane becomes
// (acc ^ acc >> 47 ^ key) * kPrime32.
void CopyCheck::Lines(std::byte* dst, const std::byte* src, std::size_t lines) {
    if (!lanes_) StartLanes();
#ifdef CARE_COPY_CHECK_SSE2
    if (lines > 1 && HaveAvx2()) {
        LinesAvx2(acc_, key_, sinceScramble_, dst, src, lines);
        return;
    }
    Lanes v(acc_, key_);
    const __m128i step = _mm_set1_epi64x(static_cast<long long>(kKeyStep));
    const __m128i prime = _mm_set1_epi32(static_cast<int>(kPrime32));
    uint32_t since = sinceScramble_;
    for (std::size_t l = 0; l < lines; ++l, src += 64, dst += 64) {
        const auto* s = reinterpret_cast<const __m128i*>(src);
        auto* d = reinterpret_cast<__m128i*>(dst);
        // Lines that another process wrote past its cache come from memory:
        // asked for well ahead, they arrive while the lines before are mixed.
        _mm_prefetch(reinterpret_cast<const char*>(src) + kPrefetchAhead, _MM_HINT_T0);
        // Each loaded once: what is stored and what is checked are the same.
        __m128i x0 = _mm_loadu_si128(s), x1 = _mm_loadu_si128(s + 1), x2 = _mm_loadu_si128(s + 2),
                x3 = _mm_loadu_si128(s + 3);
        asm volatile("" : "+x"(x0), "+x"(x1), "+x"(x2), "+x"(x3));
        _mm_storeu_si128(d, x0), _mm_storeu_si128(d + 1, x1), _mm_storeu_si128(d + 2, x2), _mm_storeu_si128(d + 3, x3);
        Mix(v.a0, v.k0, x0, step), Mix(v.a1, v.k1, x1, step), Mix(v.a2, v.k2, x2, step), Mix(v.a3, v.k3, x3, step);
        if (++since == kScrambleEvery) {
            since = 0;
            Scramble(v.a0, v.k0, prime), Scramble(v.a1, v.k1, prime), Scramble(v.a2, v.k2, prime),
                Scramble(v.a3, v.k3, prime);
        }
    }
    sinceScramble_ = since;
    v.Store(acc_, key_);
#else
    for (std::size_t l = 0; l < lines; ++l, src += 64, dst += 64) {
        uint64_t w[8];
        std::memcpy(w, src, 64);
        std::memcpy(dst, w, 64);
        for (int j = 0; j < 8; ++j) {
            const uint64_t dk = w[j] ^ key_[j];
            acc_[j] += (dk & 0xFFFFFFFFu) * (dk >> 32) + w[j ^ 1];
            key_[j] += kKeyStep;
        }
        if (++sinceScramble_ == kScrambleEvery) {
            sinceScramble_ = 0;
            for (int j = 0; j < 8; ++j) acc_[j] = (acc_[j] ^ (acc_[j] >> 47) ^ key_[j]) * kPrime32;
        }
    }
#endif
}

void CopyCheck::Copy(std::byte* dst, const std::byte* src, std::size_t n) {
    if (n == 0) return;   // an empty piece may come without a buffer
    length_ += n;
    if (carried_ != 0) {
        // Through the line begun: read once into it and copied on alike.
        const std::size_t take = std::min(n, sizeof carry_ - carried_);
        CopyTwice(carry_ + carried_, dst, src, take);
        carried_ += take, src += take, dst += take, n -= take;
        if (carried_ < sizeof carry_) return;
        Lines(carry_, carry_, 1);
        carried_ = 0;
    }
    const std::size_t lines = n / 64;
    if (lines != 0) Lines(dst, src, lines);
    src += lines * 64, dst += lines * 64, n -= lines * 64;
    if (n != 0) {
        CopyTwice(carry_, dst, src, n);
        carried_ = n;
    }
}

void CopyCheck::ZeroIn(std::byte* dst, std::size_t n) {
    alignas(64) static const std::byte zeros[4096] = {};
    while (n != 0) {
        const std::size_t piece = std::min(n, sizeof zeros);
        Copy(dst, zeros, piece);
        dst += piece, n -= piece;
    }
}

uint64_t CopyCheck::Finish() {
    // Padded with zeros in wide stores, and read below word by word, so that
    // each word comes straight from the store before it.
    alignas(16) static const std::byte zeros[64] = {};
    std::byte unused[64];
    CopyTwice(carry_ + carried_, unused, zeros, sizeof carry_ - carried_);
    // The lanes, or for less than a line the line's words themselves, folded
    // in pairs through full 128-bit products (a pair's product holds both
    // words), with the seed and the length.
    const std::byte* words = carry_;
    if (lanes_) {
        if (carried_ != 0) Lines(carry_, carry_, 1);
        words = reinterpret_cast<const std::byte*>(acc_);
    }
    uint64_t h = seed_ ^ (length_ * kPrime64);
    for (int j = 0; j < 8; j += 2) {
        uint64_t w0, w1;
        __builtin_memcpy(&w0, words + 8 * j, 8);
        __builtin_memcpy(&w1, words + 8 * j + 8, 8);
        const unsigned __int128 p =
            static_cast<unsigned __int128>(w0 ^ kLaneKey[j] ^ seed_) * (w1 ^ kLaneKey[j + 1] ^ seed_);
        h += static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
    }
    carried_ = 0;
    // The last bytes taken stay in the carried line (a whole password
    // request does, it is under a line): they go with the check's end.
    explicit_bzero(carry_, sizeof carry_);
    finished_ = true;
    return Avalanche(h);
}

CopyCheck::~CopyCheck() {
    if (!finished_) explicit_bzero(carry_, sizeof carry_);
}

uint64_t CheckOf(std::span<const std::byte> bytes, uint64_t seed) {
    CopyCheck check(seed);
    // Taken in pieces through a line-sized buffer: nothing is written.
    alignas(16) std::byte scratch[1024];
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(bytes.size() - done, sizeof scratch);
        check.Copy(scratch, bytes.data() + done, piece);
        done += piece;
    }
    explicit_bzero(scratch, sizeof scratch);
    return check.Finish();
}

}  // namespace care::platform
