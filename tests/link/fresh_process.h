// Runs the current test again, alone, in a new process of this program.
//
// The library keeps process-wide handles to the client and trace mutexes,
// made under the CARE_ROOT of the first test that uses them. A test about
// those mutexes runs in a fresh process so that they belong to its own root.
#pragma once

namespace care::test {

// True inside the fresh process.
bool InFreshProcess();

// Runs the current test in a fresh process; its exit status (0 = passed),
// or -1 when it could not be run.
int RunCurrentTestFresh();

}  // namespace care::test
