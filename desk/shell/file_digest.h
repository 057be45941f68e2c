// SHA-256 of downloaded files, checked against the digest an update list
// gives before anything is run or written from them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace care::desk {

// 64 lower-case hex digits; empty when the file cannot be read.
std::string Sha256OfFile(const std::filesystem::path& file);

// True when `expected` is 64 hex digits (either case) equal to the file's digest.
bool FileMatchesDigest(const std::filesystem::path& file, std::string_view expected);

}  // namespace care::desk
