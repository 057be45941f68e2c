// Outside tools as oracles: run one with text on its standard input and
// take its standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace care::test {

// Runs a program (argument vector, no shell) with `input` on its standard
// input; its standard output, or nothing when it could not be started.
std::optional<std::string> RunWithInput(const std::vector<std::string>& argv, const std::string& input);

// The program is installed in one of the system's binary folders.
bool ToolAvailable(const std::string& name);
// Its path there; empty when it is not installed.
std::string ToolPath(const std::string& name);

}  // namespace care::test
