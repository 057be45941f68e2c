// Conversions between the UTF-8 strings used inside the suite and the
// UTF-16 (char16_t) text of wire and stored records.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace care::platform {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Copies `s` into a fixed WCHAR field, truncated to leave room for the
// terminator, zero-filling the rest.
void CopyToField(std::span<char16_t> field, std::u16string_view s);
// Text of a fixed WCHAR field up to its first zero.
std::u16string FromField(std::span<const char16_t> field);

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace care::platform
