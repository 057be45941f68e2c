// The string tables compiled into the user programs.
#pragma once

namespace care::resources {
extern const char kCaredeskStrings[];
extern const char kCarenotifierStrings[];
}  // namespace care::resources
