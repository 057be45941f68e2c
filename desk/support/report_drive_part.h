// The drives' part of the system report: for every supported drive its
// identity, IDENTIFY table, SMART table, the device-log tables it can
// deliver and hex dumps of its two internal status logs.
#pragma once

#include "desk/support/system_report.h"

namespace care::desk {

class ReportFile;

bool WriteSsdPart(ReportFile& file, const SystemReportInput& input);

}  // namespace care::desk
