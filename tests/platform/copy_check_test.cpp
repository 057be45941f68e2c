#include "platform/objects/copy_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <random>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace care::platform {
namespace {

constexpr uint64_t kSeed = 0x1234;

std::vector<std::byte> Bytes(std::size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::byte> v(n);
    for (auto& b : v) b = static_cast<std::byte>(gen());
    return v;
}

// The bytes land exactly where they should, whatever pieces they come in
// and wherever the target starts, and give one check: the same going in
// and coming out, and the same as taken at once (pieces of 7 bytes go line
// by line, whole pieces through the wide loop where the processor has one).
TEST(CopyCheck, CopiesExactlyTheBytesAndChecksThemHoweverTheyAreCut) {
    const std::size_t lengths[] = {0, 1, 63, 64, 65, 1000, 4096, 32768 + 18, 65536 + 63};
    // The next piece after `done` of `n` bytes: all at once; a head of 18
    // bytes and the rest; pieces of 7 bytes.
    enum class Cut { Whole, Head, Sevens };
    const auto piece = [](Cut cut, std::size_t done, std::size_t n) -> std::size_t {
        if (cut == Cut::Head && done == 0) return std::min<std::size_t>(18, n);
        if (cut == Cut::Sevens) return std::min<std::size_t>(7, n - done);
        return n - done;
    };
    for (const std::size_t n : lengths) {
        const auto src = Bytes(n, static_cast<uint32_t>(n));
        const uint64_t whole = CheckOf(src, kSeed);
        for (const Cut cut : {Cut::Whole, Cut::Head, Cut::Sevens}) {
            for (const std::size_t offset : {0, 1, 16}) {
                SCOPED_TRACE(testing::Message() << "length " << n << ", cut " << static_cast<int>(cut) << ", offset "
                                                << offset);
                std::vector<std::byte> shared(n + offset + 64, std::byte{0xEE});
                std::vector<std::byte> back(n + 1, std::byte{0xEE});
                CopyCheck in(kSeed), out(kSeed);
                for (std::size_t done = 0; done < n;) {
                    const std::size_t k = piece(cut, done, n);
                    in.Copy(shared.data() + offset + done, src.data() + done, k);
                    out.Copy(back.data() + done, shared.data() + offset + done, k);
                    done += k;
                }
                for (std::size_t i = 0; i < shared.size(); ++i) {
                    const bool inside = i >= offset && i < offset + n;
                    ASSERT_EQ(shared[i], inside ? src[i - offset] : std::byte{0xEE}) << "byte " << i;
                }
                EXPECT_TRUE(std::equal(src.begin(), src.end(), back.begin()));
                EXPECT_EQ(back[n], std::byte{0xEE});
                EXPECT_EQ(in.Finish(), whole);
                EXPECT_EQ(out.Finish(), whole);
            }
        }
    }
}

// A record under a line (a password request is one) waits whole in the
// check's carried line until the check ends: it goes then, and with the
// object when no check was asked for.
TEST(CopyCheck, KeepsNoBytesOfTheRecordOnceItEnds) {
    const std::string secret = "Late-Pw.7781-Secret";
    std::vector<std::byte> record(49, std::byte{0x11});
    std::memcpy(record.data() + 17, secret.data(), secret.size());
    std::vector<std::byte> shared(record.size());
    alignas(CopyCheck) std::byte storage[sizeof(CopyCheck)];
    const auto holdsSecret = [&] {
        const auto* begin = reinterpret_cast<const char*>(storage);
        return std::search(begin, begin + sizeof storage, secret.begin(), secret.end()) != begin + sizeof storage;
    };
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "dropped");
        auto* check = new (storage) CopyCheck(kSeed);
        check->Copy(shared.data(), record.data(), record.size());
        ASSERT_TRUE(holdsSecret()) << "the look finds the carried bytes";
        if (finished) {
            check->Finish();
            EXPECT_FALSE(holdsSecret());
        }
        check->~CopyCheck();
        EXPECT_FALSE(holdsSecret());
    }
}

TEST(CopyCheck, ZerosCheckAsZeroBytes) {
    for (const std::size_t n : {0, 5, 4096, 70000}) {
        std::vector<std::byte> shared(n, std::byte{0xEE});
        CopyCheck check(kSeed);
        check.ZeroIn(shared.data(), n);
        EXPECT_TRUE(std::all_of(shared.begin(), shared.end(), [](std::byte b) { return b == std::byte{0}; }));
        EXPECT_EQ(check.Finish(), CheckOf(std::vector<std::byte>(n), kSeed)) << n;
    }
}

// What a torn write does to a record: bytes changed, moved or added, or the
// record taken for another exchange's. Each gives another check.
TEST(CopyCheck, AnyChangeGivesAnotherCheck) {
    const auto record = Bytes(32786, 7);
    const uint64_t original = CheckOf(record, kSeed);
    std::set<uint64_t> seen{original};
    const auto differs = [&](const std::vector<std::byte>& changed, uint64_t seed = kSeed) {
        const uint64_t v = CheckOf(changed, seed);
        return seen.insert(v).second;   // also unlike every change before
    };
    // Every bit of the first lines and of the last, and a byte every 97.
    for (std::size_t at = 0; at < record.size(); at += at < 256 || at + 256 > record.size() ? 1 : 97) {
        for (int bit = 0; bit < 8; ++bit) {
            auto changed = record;
            changed[at] ^= static_cast<std::byte>(1 << bit);
            ASSERT_TRUE(differs(changed)) << "byte " << at << " bit " << bit;
        }
    }
    // Pieces swapped within a line, between lines and between far lines.
    for (const auto [a, b, n] : {std::array<std::size_t, 3>{0, 16, 16}, {0, 64, 16}, {64, 128, 64}, {128, 30000, 64},
                                 {8, 0, 8}}) {
        auto changed = record;
        std::swap_ranges(changed.begin() + a, changed.begin() + a + n, changed.begin() + b);
        EXPECT_TRUE(differs(changed)) << a << " <-> " << b;
    }
    // Another record's head over this one's, one zero byte more or less.
    auto torn = record;
    const auto other = Bytes(49, 8);
    std::copy(other.begin(), other.end(), torn.begin());
    EXPECT_TRUE(differs(torn));
    auto longer = record;
    longer.push_back(std::byte{0});
    EXPECT_TRUE(differs(longer));
    const std::vector<std::byte> zeros(4096), moreZeros(4097);
    EXPECT_NE(CheckOf(zeros, kSeed), CheckOf(moreZeros, kSeed));
    // The same bytes checked for another exchange.
    EXPECT_TRUE(differs(record, kSeed + 4));
    EXPECT_TRUE(differs(record, kSeed ^ (uint64_t{1} << 63)));
}

}  // namespace
}  // namespace care::platform
