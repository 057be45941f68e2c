// The folder of the named objects, on the suite's machine-wide locations
// (platform/settings/locations.h, included for the callers of both).
#pragma once

#include <filesystem>

#include "platform/settings/locations.h"

namespace care::platform {

// Directory that holds the named objects: $CARE_ROOT/objects, else
// /run/<ServiceName>. Created on first use, owned by root and the admin
// group, mode 0770.
std::filesystem::path ObjectDir();

}  // namespace care::platform
