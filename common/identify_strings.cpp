#include "common/identify_strings.h"

#include <algorithm>
#include <string>

namespace care {

void CopyAtaString(std::span<const uint8_t> identify, std::span<char> destination, std::size_t offset,
                   std::size_t count, bool trim) {
    std::fill(destination.begin(), destination.end(), '\0');
    if (offset >= identify.size()) return;
    count = std::min(count, identify.size() - offset);

    std::string text(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // The partner byte of the word; a last odd byte at the end of the data has none.
        const std::size_t from = offset + (i ^ 1) < identify.size() ? offset + (i ^ 1) : offset + i;
        text[i] = static_cast<char>(identify[from]);
    }

    std::size_t skipped = 0;
    if (trim)
        while (skipped < count && text[skipped] == ' ') ++skipped;
    const std::size_t limit = std::min(destination.size(), count);
    const std::size_t n = limit > skipped ? limit - skipped : 0;
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(skipped), n, destination.begin());
    if (!trim) return;
    // The text ends at its first NUL (anything after it is dropped with the
    // padding), and its trailing blanks go.
    const auto copied = destination.first(n);
    std::size_t end = std::find(copied.begin(), copied.end(), '\0') - copied.begin();
    std::fill(copied.begin() + static_cast<std::ptrdiff_t>(end), copied.end(), '\0');
    while (end > 0 && destination[end - 1] == ' ') destination[--end] = '\0';
}

std::string AtaStringText(std::span<const uint8_t> identify, std::size_t offset, std::size_t count) {
    std::string text(count, '\0');
    CopyAtaString(identify, text, offset, count, true);
    return text.substr(0, text.find('\0'));
}

}  // namespace care
