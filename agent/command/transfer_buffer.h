// A transfer buffer aligned for DMA, allocated per command: zeroed, or
// holding the data a command sends out.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace care {

class TransferBuffer {
public:
    static constexpr std::size_t kAlignment = 64;

    // Empty for length 0; Failed() when the allocation failed. With `out`,
    // its first `length` bytes fill the buffer (no zeroing first: a disk
    // image goes through here 32 KiB at a time).
    explicit TransferBuffer(std::size_t length, const void* out = nullptr) : length_(length), scrub_(out != nullptr) {
        if (length == 0) return;
        if (!out) {
            data_.reset(new (std::align_val_t{kAlignment}, std::nothrow) uint8_t[length]());
            return;
        }
        data_.reset(new (std::align_val_t{kAlignment}, std::nothrow) uint8_t[length]);
        if (data_) std::memcpy(data_.get(), out, length);
    }

    // Data sent out may be a password (security commands): it is cleared
    // before the memory goes back.
    ~TransferBuffer() {
        if (scrub_ && data_) explicit_bzero(data_.get(), length_);
    }
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;

    bool Failed() const { return length_ != 0 && !data_; }
    std::span<uint8_t> Span() const { return data_ ? std::span<uint8_t>(data_.get(), length_) : std::span<uint8_t>{}; }
    uint8_t* Data() const { return data_.get(); }
    std::size_t Size() const { return data_ ? length_ : 0; }

private:
    struct AlignedDelete {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
    };
    std::size_t length_;
    bool scrub_;
    std::unique_ptr<uint8_t[], AlignedDelete> data_;
};

}  // namespace care
