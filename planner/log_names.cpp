#include "planner/log_names.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>

namespace care::planner {

namespace {

unsigned char Lower(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// <0, 0, >0 as the names compare with ASCII letters folded to lower case.
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = Lower(a[i]);
        const unsigned char y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// strftime of one format under the LC_TIME locale of the environment.
std::string FormatTime(const char* format, const std::tm& local, locale_t locale) {
    char text[64];
    const std::size_t n = locale ? strftime_l(text, sizeof text, format, &local, locale)
                                 : std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

}  // namespace

std::string LogFileName(const std::tm& local, int counter) {
    char name[96];
    std::snprintf(name, sizeof name, "%d%02d%02d%02d%02d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, counter);
    return name;
}

std::string LogDateText(const std::tm& local) {
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    std::string text = FormatTime("%x", local, locale) + " " + FormatTime("%H:%M", local, locale);
    if (locale) freelocale(locale);
    return text;
}

bool IsLogFileName(std::string_view name) {
    return name.size() >= 4 && CompareNoCase(name.substr(name.size() - 4), ".log") == 0;
}

void SortNewestFirst(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) > 0; });
}

}  // namespace care::planner
