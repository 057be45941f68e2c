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

}  // namespace care::test
