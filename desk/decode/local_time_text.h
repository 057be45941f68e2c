// Local dates and times as the user's locale writes them (the locale named
// by LC_ALL / LC_TIME / LANG): the short date, and the time of day without
// seconds.
#pragma once

#include <ctime>
#include <string>

namespace care::desk {

std::string ShortDateText(const std::tm& time);
std::string TimeNoSecondsText(const std::tm& time);

}  // namespace care::desk
