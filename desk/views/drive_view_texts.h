// What the drive views (SMART, device logs, IDENTIFY) share: the drive they
// show, copied from the host's array, the model, serial and firmware lines
// their copies start with, and the save-and-retry loop of their exports.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "desk/shell/drive_info_ex.h"
#include "desk/window/page_host.h"

namespace care::desk {

// A copy of drive `index` of the host's array; none outside it.
std::optional<_DRIVE_INFO_EX> DriveAt(const PageHost& host, int index);

// "Model Number\t...\r\nSerial Number\t...\r\nFirmware Version\t...\r\n"
// with the drive record's texts.
QString DriveCopyHeader(PageHost& host, const _DRIVE_INFO& info);

// The host's text `id` with "%d" (or the first printf field) replaced by `value`.
QString TextWithNumber(const PageHost& host, uint32_t id, const QString& value);

// Asks for a CSV file and hands it to `write` until it succeeds or the user
// cancels; each failure shows "Does not have rights to access the specified
// folder." and asks again. True when a file was written.
bool ExportCsvLoop(PageHost& host, QWidget* parent, const std::function<bool(const QString&)>& write);

}  // namespace care::desk
