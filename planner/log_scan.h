// Loading the entries of the log folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "planner/log_file.h"

namespace care::planner {

// The list keeps this many entries; older listed entries lose their files.
inline constexpr std::size_t kMaxLogEntries = 100;

// The "*.log" files of the folder (directories and dot entries excepted),
// newest first, that read as entries and whose model `listed` accepts. Past
// the first kMaxLogEntries of them each further entry's file is deleted.
// Entries whose model is not listed are not returned and keep a bound of
// their own: past the newest kMaxLogEntries of them their files go too.
// Files that do not read as entries are left alone.
std::vector<LogEntry> ScanLogFolder(const std::filesystem::path& folder,
                                    const std::function<bool(std::string_view model)>& listed);

}  // namespace care::planner
