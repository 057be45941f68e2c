// Private to the platform layer: where ObjectDir() is, without creating it,
// because opening or probing a named object must create nothing.
#pragma once

#include <filesystem>

namespace care::platform {

std::filesystem::path ObjectDirPath();

}  // namespace care::platform
