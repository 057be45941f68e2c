// The tests' definition of platform::StopPoint: a process stops itself
// (SIGSTOP) at the named point once it was armed for it, at its nth reach.
// Armed by ArmStopPoint, or in a program started by a test through the
// environment: CARE_STOP_AT=<name>[;<name>...] and optionally
// CARE_STOP_AT_NTH=<n>.
// The parent sees the stop with waitpid(WUNTRACED) or /proc state T, and
// continues the process with SIGCONT.
#pragma once

#include <string>

namespace care::test {

inline constexpr const char* kStopAtVariable = "CARE_STOP_AT";
inline constexpr const char* kStopAtNthVariable = "CARE_STOP_AT_NTH";

// Stops this process at the nth reach (from 1) of `names` from now on; an
// empty name disarms. Several names, separated by ';', stop it at each in
// turn: the first at its nth reach, each later one at its first reach after
// the stop before.
void ArmStopPoint(const std::string& names, int nth = 1);

}  // namespace care::test
