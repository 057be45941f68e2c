// One task-log entry file: a settings file with the section "BREVANT".
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "planner/log_record.h"

namespace care::planner {

inline constexpr char kLogSection[] = "BREVANT";

// A loaded entry and the file it came from.
struct LogEntry {
    _SSDLOG_INFO info{};
    std::filesystem::path file;
};

// Reads the entry file. Nullopt when it is not a regular file (links are not
// followed), when Model, Serial or Date is empty, when Letter or Result is
// missing, or when its path does not fit the entry's path field.
std::optional<LogEntry> ReadLogFile(const std::filesystem::path& file);

// Creates a new entry file in `folder` for `info`, named from `local` with
// the first counter whose name is free, and fills info's Date and Path.
// The file is created exclusively and never through a link. 3000, or 3005
// when it cannot be written (nothing is left behind then).
int CreateLogFile(const std::filesystem::path& folder, const std::tm& local, _SSDLOG_INFO& info);

// Text as it is stored in an entry file: control characters (line breaks
// above all) become blanks, so a value can never start a new key or
// section. '[' and '=' are harmless inside a value and stay.
std::string LogValueText(std::string_view text);

}  // namespace care::planner
