// Copying bytes into or out of shared memory together with a check value
// over them, computed in the same pass from the very values copied (they are
// in registers already). A reader whose copy gives the check that the writer
// computed from its own private bytes knows the copy is whole and that
// writer's, whatever another process wrote into the shared bytes meanwhile.
// What it catches are torn and foreign writes; it is no defence against a
// forger who knows the seed.
//
// The check is a 64-bit mix over 64-byte lines in eight lanes: each 64-bit
// word is multiplied half by half after an xor with a lane key that moves on
// every line, and added with its neighbour; the lanes are scrambled every
// 16 lines and folded in pairs with the seed and the length at the end.
// Less than a line is folded the same way straight from its words. Bytes
// are taken in order whatever pieces they come in: the same bytes give the
// same check however they are cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace care::platform {

class CopyCheck {
public:
    explicit CopyCheck(uint64_t seed);
    // Clears the bytes it still holds (see Finish).
    ~CopyCheck();
    CopyCheck(const CopyCheck&) = delete;
    CopyCheck& operator=(const CopyCheck&) = delete;

    // Copies `n` bytes from `src` to `dst`, into shared memory or out of
    // it, taking them into the check: each byte is read once, so the check
    // is of exactly the bytes that land at `dst`, whatever shared bytes at
    // `src` do meanwhile. The stores go through the cache: a reader on the
    // other side copies the bytes out at once, from there.
    void Copy(std::byte* dst, const std::byte* src, std::size_t n);
    // The same with `n` zero bytes.
    void ZeroIn(std::byte* dst, std::size_t n);

    // The check of every byte taken; nothing may be taken after. The bytes
    // taken since the last whole line, held until now, are cleared.
    uint64_t Finish();

private:
    // Sets the lanes up from the seed, on the first whole line: a check of
    // less than a line needs none.
    void StartLanes();
    void Lines(std::byte* dst, const std::byte* src, std::size_t lines);

    alignas(16) uint64_t acc_[8];
    alignas(16) uint64_t key_[8];
    alignas(16) std::byte carry_[64];   // a line begun and not yet full
    std::size_t carried_ = 0;
    uint64_t length_ = 0;
    uint64_t seed_;
    uint32_t sinceScramble_ = 0;
    bool lanes_ = false;
    bool finished_ = false;   // the carried line was cleared
};

// The check of `bytes` taken at once.
uint64_t CheckOf(std::span<const std::byte> bytes, uint64_t seed);

}  // namespace care::platform
