// The language file of a user program: "<program>.lng" beside it, a string
// table in the same text format as the compiled-in one. It is data only;
// nothing in it is ever run.
#pragma once

#include <filesystem>
#include <optional>

namespace care {

// Longest program path, in characters, whose language file is looked for.
inline constexpr std::size_t kModulePathChars = 270;

// The path of the language file when it exists; nothing otherwise (the
// caller then keeps its own strings).
std::optional<std::filesystem::path> LoadLanguageDll();

}  // namespace care
