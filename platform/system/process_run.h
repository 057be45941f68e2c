// Starting other programs. Command lines are argument vectors handed to the
// program as they are: no shell ever sees them, so no text in an argument
// can change what runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace care::platform {

// Starts argv[0] (looked up in PATH when it holds no '/') and waits for it
// to end. True when it started; its exit status is not examined.
bool RunAndWait(const std::vector<std::string>& argv);

// Starts argv[0] like RunAndWait, waits for it and returns its exit status
// (128 + the signal's number when a signal ended it); nothing when it could
// not be started.
std::optional<int> RunForExitStatus(const std::vector<std::string>& argv);

// Starts argv[0] like RunAndWait and returns at once; the child is reaped
// in the background so it leaves no zombie.
bool StartDetached(const std::vector<std::string>& argv);

// The program of that name in a folder of PATH; nothing when absent.
std::optional<std::filesystem::path> FindProgram(std::string_view name);

// Full path of the running program (the file behind /proc/self/exe).
std::filesystem::path ProgramPath();

}  // namespace care::platform
