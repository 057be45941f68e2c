// MD5 digests printed as text: 32 upper-case hexadecimal digits, the form in
// which the supported-drive list stores model and firmware digests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace care {

// MD5 of the bytes (through caredigest) as sixteen "%02X"; empty when the
// digest library fails.
std::string Md5HexUpper(std::span<const uint8_t> bytes);

// The same over the characters of a text, without any terminator.
std::string Md5HexUpper(std::string_view text);

}  // namespace care
