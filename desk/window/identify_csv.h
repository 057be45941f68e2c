// The IDENTIFY table of a drive as a CSV file: model, serial and firmware,
// then one row per line of the viewer's table (word, bit, description,
// value), in the locale's encoding.
#pragma once

#include <QString>

#include "desk/shell/string_table.h"
#include "desk/shell/drive_info_ex.h"

class QAbstractItemModel;

namespace care::desk {

// Writes the file anew; on any failure the file is removed and false returned.
bool ExportIdentifyCsv(const QString& path, const _DRIVE_INFO_EX& element, const QAbstractItemModel& rows,
                       const StringTable& strings);

}  // namespace care::desk
