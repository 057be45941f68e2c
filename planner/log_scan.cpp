#include "planner/log_scan.h"

#include <string>
#include <system_error>

#include "planner/log_names.h"

namespace care::planner {

namespace {

std::vector<std::string> LogFileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == std::filesystem::file_type::directory) continue;
        std::string name = it->path().filename().string();
        if (IsLogFileName(name)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

std::vector<LogEntry> ScanLogFolder(const std::filesystem::path& folder,
                                    const std::function<bool(std::string_view model)>& listed) {
    std::vector<LogEntry> entries;
    if (folder.empty()) return entries;

    std::vector<std::string> names = LogFileNames(folder);
    SortNewestFirst(names);
    std::size_t unlisted = 0;
    for (const std::string& name : names) {
        std::optional<LogEntry> entry = ReadLogFile(folder / name);
        if (!entry) continue;
        if (listed(entry->info.Model)) {
            entries.push_back(std::move(*entry));
        } else if (++unlisted > kMaxLogEntries) {
            // Entries of drives off the list are never shown, but the service
            // logs them all the same: they keep a bound of their own.
            std::error_code ec;
            std::filesystem::remove(folder / name, ec);
        }
    }

    if (entries.size() > kMaxLogEntries) {
        for (std::size_t i = kMaxLogEntries; i < entries.size(); ++i) {
            std::error_code ec;
            std::filesystem::remove(entries[i].file, ec);
        }
        entries.resize(kMaxLogEntries);
    }
    return entries;
}

}  // namespace care::planner
