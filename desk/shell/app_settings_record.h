// The user settings of caredesk: window position, list column widths,
// temperature unit, notification choices and the task-log folder, kept in
// the suite's registry key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace care::desk {

inline constexpr std::size_t kListWidths = 5;
inline constexpr std::size_t kLogFolderChars = 270;

struct AppSettings {
    int32_t Xpos = 0;   // 0 in either coordinate centres the window
    int32_t Ypos = 0;
    // Entries 0-3 are stored; entry 4 is not.
    std::array<int32_t, kListWidths> optWidth{};
    std::array<int32_t, kListWidths> drvWidth{};
    std::array<int32_t, kListWidths> sdlWidth{};
    std::array<int32_t, kListWidths> logWidth{};
    std::array<int32_t, kListWidths> ovpWidth{};
    std::array<int32_t, kListWidths> scnWidth{};
    std::array<int32_t, kListWidths> ersWidth{};
    int32_t Temperature = -1;   // -1 not chosen, 0 Celsius, 1 Fahrenheit
    int32_t TemperatureUpdate = 0;
    int32_t FWUpdate = 1;
    std::array<char16_t, kLogFolderChars> LogFolder{};   // zero-terminated

    bool operator==(const AppSettings&) const = default;
};

// Defaults; the temperature unit starts as Celsius when `languageTag` is
// "JPN" (any case), else as not chosen.
void InitAppSettings(AppSettings& settings, std::string_view languageTag);

// The default log folder into the record, created with its parents.
void InitLogFolder(AppSettings& settings);

// All or nothing: any missing value, or a Temperature above 1, resets the
// whole record to its defaults (false). A stored log folder that no longer
// exists is replaced by the default one.
bool LoadAppSettings(AppSettings& settings, std::string_view languageTag);

// Writes every value; the first failure ends the save (false), leaving the
// values written before it in place. The record is not changed.
bool SaveAppSettings(const AppSettings& settings);

}  // namespace care::desk
