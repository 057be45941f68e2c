// The tray program from its command line to its end: a web address is
// opened, "R..." removes the suite's traces, anything else runs the tray
// once the service is up.
#pragma once

#include "notifier/update_checks.h"

namespace care::notifier {

// The program's exit code; every mode ends with 0, as the program reports
// nothing to its caller.
int RunTrayProgram(int argc, char** argv, ProgramVersion version);

}  // namespace care::notifier
