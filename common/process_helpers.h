// Process helpers shared by the user programs: starting a program and
// waiting for it, the firewall exception for the program itself, and the
// restart of the machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace care {

// Starts the program (argument vector, never a shell command) and waits
// for it to end. True when it started; the exit code is not examined.
bool RunProgramAndWait(const std::vector<std::string>& argv);

bool IsFirewallCommandAvailable();

// Adds the running program to the firewall's allowed programs when the
// platform has such a command; false when nothing ran.
bool AddFirewallException();

// Restarts the machine through `reboot` (the platform's reboot unless a
// caller, such as a test, hands in its own). Always true, as callers go on
// regardless of the outcome.
bool RestartSystem(const std::function<bool()>& reboot = {});

}  // namespace care
