// Names and date texts of task-log entry files, and their order.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace care::planner {

// "%d%02d%02d%02d%02d%02d%02d.log": year, month, day, hour, minute, second
// of `local` and the counter that tells entries of one second apart.
std::string LogFileName(const std::tm& local, int counter);

// The short date of the user's locale and the time without seconds,
// joined by a blank.
std::string LogDateText(const std::tm& local);

// True for names the folder scan takes: "*.log", any case.
bool IsLogFileName(std::string_view name);

// Sorts descending by name, ignoring ASCII case, keeping the order of names
// that compare equal; names made from the date and time come newest first.
void SortNewestFirst(std::vector<std::string>& names);

}  // namespace care::planner
