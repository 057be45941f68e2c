// The suite's file version, the same for every program and library it
// ships: "major.minor.build.revision". The update checks compare its major
// and minor numbers with the update list's.
#pragma once

namespace care {

inline constexpr char kFileVersion[] = "1.0.0.0";
inline constexpr int kFileVersionMajor = 1;
inline constexpr int kFileVersionMinor = 0;

}  // namespace care
