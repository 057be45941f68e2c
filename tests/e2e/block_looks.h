// What a test reads to judge the request road from outside: the bytes of
// the request block, and a virtual drive's log of the commands it received.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace care::test {

// Whether `text` stands anywhere in `bytes` (a password left behind, say).
inline bool BytesHold(std::span<const std::byte> bytes, std::string_view text) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return std::search(begin, begin + bytes.size(), text.begin(), text.end()) != begin + bytes.size();
}

// The lines of a text file (a drive's command log); none when it is absent.
inline std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace care::test
