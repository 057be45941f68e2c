// The computer's part of the system report: the header with the time, the
// version line, then processor, board, firmware, operating system, memory,
// volumes and devices.
#pragma once

#include <string>

#include "desk/support/system_info.h"
#include "desk/support/system_report.h"

namespace care::desk {

class ReportFile;

bool WriteSystemPart(ReportFile& file, const SystemReportInput& input);

// The text of a volume's drive type.
std::string DriveTypeText(const TextLookup& text, int32_t driveType);

}  // namespace care::desk
