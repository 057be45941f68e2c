// The task-log part of the system report: the first ten entries of the
// store, in its order, each with its date, task, drive and result.
#pragma once

#include "desk/decode/text_lookup.h"

namespace care::desk {

class ReportFile;

// Writes nothing (and succeeds) when the store cannot be opened or is
// empty. The store is closed again on every path.
bool WriteLogPart(ReportFile& file, const TextLookup& text);

}  // namespace care::desk
