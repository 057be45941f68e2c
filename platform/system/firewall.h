// Firewall exception for a program of the suite. Linux has no per-program
// allow list for outgoing or incoming connections of a desktop program, so
// the command is never available here and nothing runs.
#pragma once

#include <filesystem>
#include <string_view>

namespace care::platform {

bool FirewallCommandAvailable();

// Adds the program to the firewall's allowed programs; false when no
// firewall command is available (always, on this platform).
bool AddProgramFirewallException(const std::filesystem::path& program, std::string_view name);

}  // namespace care::platform
