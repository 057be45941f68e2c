// The per-user runtime folder (XDG_RUNTIME_DIR) that the user programs keep
// their single-instance lock and socket in. Sessions without a login manager
// (su, sudo, a container, a service) leave it unset.
#pragma once

#include <string>

namespace care::platform {

// Leaves a set XDG_RUNTIME_DIR alone; otherwise makes <temp>/runtime-<user>
// (the folder Qt itself falls back to, so every program of the user agrees
// on it) private to the user, sets XDG_RUNTIME_DIR to it and returns it.
// When that name is taken by another user or is no folder, a fresh private
// folder is used instead. Call before the program's toolkit starts.
std::string UsePrivateRuntimeDirWhenUnset();

}  // namespace care::platform
