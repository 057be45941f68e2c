// Typed access to a request record held in the service's private copy.
// Every access is bounds-checked against the record's bytes, so a handler
// can never read or write past what the client sent. The view also notes
// how far a handler wrote (or could write), so that only the answer part
// of a large record goes back to the client.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "common/ssd_request.h"

namespace care::host {

class RequestView {
public:
    explicit RequestView(std::span<std::byte> bytes) : bytes_(bytes) {}

    int32_t Command() const { return I32(0); }
    int32_t Status() const { return I32(4); }
    uint32_t Size() const { return U32(8); }
    void SetStatus(int32_t s) { SetI32(4, s); }
    // Physical drive number of drive requests.
    int32_t Drive() const { return I32(12); }

    // True when [offset, offset + len) lies inside both nSize and the bytes held.
    bool Covers(uint64_t offset, uint64_t len) const {
        const uint64_t limit = std::min<uint64_t>(Size(), bytes_.size());
        return offset <= limit && len <= limit - offset;
    }

    int32_t I32(std::size_t off) const { return Read<int32_t>(off); }
    uint32_t U32(std::size_t off) const { return Read<uint32_t>(off); }
    uint16_t U16(std::size_t off) const { return Read<uint16_t>(off); }
    uint8_t U8(std::size_t off) const { return Read<uint8_t>(off); }
    void SetI32(std::size_t off, int32_t v) { Write(off, v); }
    void SetU32(std::size_t off, uint32_t v) { Write(off, v); }

    // A typed answer area (a packed record of common/answer_records.h) at
    // `off`: nullopt, or false for a write, when nSize does not cover it.
    template <class Record>
    std::optional<Record> Get(std::size_t off) const {
        if (!Covers(off, sizeof(Record))) return std::nullopt;
        return Read<Record>(off);
    }
    template <class Record>
    bool Put(std::size_t off, const Record& record) {
        if (!Covers(off, sizeof(Record))) return false;
        Write(off, record);
        return true;
    }

    // Payload bytes to read or write; empty when the range is not covered.
    std::span<std::byte> Bytes(std::size_t off, std::size_t len) {
        if (!Covers(off, len)) return {};
        Touch(off + len);
        return bytes_.subspan(off, len);
    }
    // Payload bytes to read only.
    std::span<const std::byte> View(std::size_t off, std::size_t len) const {
        if (!Covers(off, len)) return {};
        return bytes_.subspan(off, len);
    }

    // End of the bytes a handler may have changed: the header at least.
    std::size_t AnswerEnd() const { return answerEnd_; }

private:
    template <class T>
    T Read(std::size_t off) const {
        T v{};
        if (off + sizeof(T) <= bytes_.size()) std::memcpy(&v, bytes_.data() + off, sizeof(T));
        return v;
    }
    template <class T>
    void Write(std::size_t off, T v) {
        if (off + sizeof(T) > bytes_.size()) return;
        std::memcpy(bytes_.data() + off, &v, sizeof(T));
        Touch(off + sizeof(T));
    }
    void Touch(std::size_t end) {
        if (end > answerEnd_) answerEnd_ = end;
    }

    std::span<std::byte> bytes_;   // the private copy
    std::size_t answerEnd_ = sizeof(_SSD_REQUEST);
};

}  // namespace care::host
