// The sparse image file behind a virtual drive: positioned reads and writes,
// hole punching for TRIM and erase, created on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/storage/device.h"

namespace care::platform::vdrive {

class DiskImage {
public:
    // Opens the image read-write, creating it sparse (parents too) when
    // missing and growing it sparse when shorter than `capacity`.
    static std::unique_ptr<DiskImage> Open(const std::filesystem::path& file, uint64_t capacity, IoError* error);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    uint64_t capacity() const { return capacity_; }

    // Whole-range I/O inside the capacity; false on any failure.
    bool Read(uint64_t offset, std::span<uint8_t> out);
    bool Write(uint64_t offset, std::span<const uint8_t> in);
    // Deallocates the range so that it reads as zeros and nothing else
    // changes; where the file system cannot punch holes, writes zeros.
    bool Discard(uint64_t offset, uint64_t length);
    bool Flush();

private:
    DiskImage(int fd, uint64_t capacity) : fd_(fd), capacity_(capacity) {}
    bool InRange(uint64_t offset, uint64_t length) const {
        return offset <= capacity_ && length <= capacity_ - offset;
    }

    int fd_;
    uint64_t capacity_;
};

}  // namespace care::platform::vdrive
