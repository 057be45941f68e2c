// Temporary files that no other user can see, replace or pre-create.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace care::platform {

// Makes a fresh folder only this user can enter (mode 0700, random name in
// the temporary directory) and creates an empty file `<prefix>.tmp` in it
// exclusively (O_EXCL, no symbolic links followed). The path of the file, or
// nothing when either step failed.
std::optional<std::filesystem::path> CreatePrivateTempFile(std::string_view prefix);

// Removes a file made by CreatePrivateTempFile together with its folder.
void RemovePrivateTempFile(const std::filesystem::path& file);

}  // namespace care::platform
