// Security features a drive announces over TRUSTED RECEIVE: its IEEE 1667
// silos and its TCG Opal level.
#pragma once

#include <cstdint>

#include "agent/command/drive_access.h"

namespace care {

// Silo flags (kSiloType0100 ...) from the IEEE 1667 probe; 0 when the drive
// has none or either command fails.
int32_t GetIeee1667Silos(CDriveAccess& access, CDriveHandle* handle = nullptr);

// kTcgOpal2, kTcgOpal1, or kTcgNone when neither is announced or the level 0
// discovery fails.
int GetTcgOpalVersion(CDriveAccess& access, CDriveHandle* handle = nullptr);

}  // namespace care
