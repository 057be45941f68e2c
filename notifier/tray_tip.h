// The tray icon's tooltip for a job status: which text the state shows and
// how it is formatted with the job's drive letter and percent.
#pragma once

#include <QString>

#include <optional>

#include "common/job_records.h"
#include "desk/shell/string_table.h"

namespace care::notifier {

// Longest tip the icon shows; the tray entry's tip field holds 128
// characters with its terminator.
inline constexpr int kTipChars = 127;

// The tip for a polled status: TrayAppName when idle, the job's text while
// one of the states with a text runs, nothing (keep the tip) otherwise.
std::optional<QString> TrayTipFor(const host::_TRIM_STATUS& status, const desk::StringTable& strings,
                                  const QString& trayAppName);

// Formats a job text: "%c" takes the letter, "%d" the percent, "%%" gives
// '%'; anything else stays. The text may come from a language file, so it
// never reaches printf. Cut to kTipChars.
QString FormatJobTip(const QString& format, QChar letter, int percent);

}  // namespace care::notifier
