// Programs of the tests' own that a test starts by fork and exec (a forked
// copy of a test process that has other threads may find a lock of the
// allocator held by a thread that did not come along, and wait for it
// forever): they lie beside the test programs and report on descriptor 3.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace care::test {

// Starts the program `name` beside the running test program with
// `arguments`, the pipe end `report` as its descriptor 3 and `environment`
// (this process's own when null). Everything is made before the fork: the
// child only moves the descriptor and executes, which takes no lock.
ChildProcess StartTestProgram(const std::string& name, const std::vector<std::string>& arguments, int report,
                              const std::vector<std::string>* environment = nullptr);
// The same for the program at `path` (a tool that runs one of the tests'
// programs, say).
ChildProcess StartProgram(const std::string& path, const std::vector<std::string>& arguments, int report,
                          const std::vector<std::string>* environment = nullptr);
// The path of the tests' program `name`, beside the running test program.
std::string TestProgramPath(const std::string& name);

// This process's environment with the stop point `stopAt` armed at its
// `nth` reach (seams/stop_points.h), or disarmed when `stopAt` is empty.
std::vector<std::string> EnvironmentArmedAt(const std::string& stopAt, int nth = 1);

// The state letter of process `pid` in /proc/<pid>/stat ('T' stopped), 0 when
// it cannot be read.
char ProcessState(int pid);

}  // namespace care::test
