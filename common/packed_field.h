// Array fields of packed records. A packed record may lie at any address, so
// a char16_t or wider array inside it may be misaligned for its element type:
// binding it to a reference, a pointer, a span or a string view of its
// element type is undefined behaviour. These helpers copy such a field out
// into an aligned array, or back in, byte for byte, naming the field by a
// pointer to member (`PackedArray(info, &_DRIVE_INFO::friendlyName)`). A
// scalar field handed to a function that takes references (std::max,
// std::clamp...) is copied first the same way: `std::clamp(int32_t{r.count}, ...)`.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/settings/text.h"

namespace care {

// A copy of the array field `member` of `record`.
template <class Record, class T, std::size_t N>
std::array<T, N> PackedArray(const Record& record, T (Record::*member)[N]) {
    std::array<T, N> out;
    std::memcpy(out.data(), &(record.*member), sizeof out);
    return out;
}

// Stores `value` into the array field `member` of `record`.
template <class Record, class T, std::size_t N>
void StorePackedArray(Record& record, T (Record::*member)[N], const std::array<T, N>& value) {
    std::memcpy(&(record.*member), value.data(), sizeof value);
}

// The text of a WCHAR field up to its first zero.
template <class Record, std::size_t N>
std::u16string PackedText(const Record& record, char16_t (Record::*member)[N]) {
    return platform::FromField(PackedArray(record, member));
}

// Stores `text` into a WCHAR field, cut to leave room for its zero and the
// rest zero-filled.
template <class Record, std::size_t N>
void StorePackedText(Record& record, char16_t (Record::*member)[N], std::u16string_view text) {
    std::array<char16_t, N> field;
    platform::CopyToField(field, text);
    StorePackedArray(record, member, field);
}

}  // namespace care
