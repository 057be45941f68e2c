// How the decoders get the program's texts: a string id in, its text out.
// The views pass the string table of the program in force.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace care::desk {

using TextLookup = std::function<std::string(uint32_t)>;

}  // namespace care::desk
