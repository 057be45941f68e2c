/*
 * Loads and saves AppSettings in the registry. ForEachDword walks every stored int32 field with
 * its value name in one fixed order, so loading and saving share that list, and a visitor
 * returning false ends the walk. Loading reads each value with ReadDword from the current user
 * hive, then reads the log folder; any failure resets the record to its defaults. Saving writes
 * the values as DWORDs and the folder as a string under the local machine hive.
 */
#include "desk/shell/app_settings_record.h"

#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

#include "common/app_settings.h"
#include "common/log_folder_setup.h"
#include "platform/settings/registry.h"
#include "platform/settings/text.h"

namespace care::desk {

namespace {

using platform::Hive;

// The DWORD values in stored order: position, the six page widths per
// column, the task-log widths, then the three choices.
void ForEachDword(AppSettings& s, const std::function<bool(const std::string&, int32_t&)>& visit) {
    // The && chain stops the walk at the first false.
    bool go = visit("Xpos", s.Xpos) && visit("Ypos", s.Ypos);
    const std::pair<const char*, std::array<int32_t, kListWidths>*> pages[] = {
        {"OptWidth", &s.optWidth}, {"DrvWidth", &s.drvWidth}, {"SdlWidth", &s.sdlWidth},
        {"OvpWidth", &s.ovpWidth}, {"ScnWidth", &s.scnWidth}, {"ErsWidth", &s.ersWidth}};
    auto name = [](const char* stem, int j) { return std::string(stem) + std::to_string(j); };
    // The walk goes column by column across pages: OptWidth0, DrvWidth0 through ErsWidth0, then
    // the names ending in 1, up to 3. Entry 4 is never visited.
    for (int j = 0; go && j < 4; ++j)
        for (const auto& [stem, widths] : pages)
            if (go) go = visit(name(stem, j), (*widths)[j]);
    // The task-log widths LogWidth0 to LogWidth3 follow all page widths.
    for (int j = 0; go && j < 4; ++j) go = visit(name("LogWidth", j), s.logWidth[j]);
    go = go && visit("FWUpdate", s.FWUpdate) && visit("Temperature", s.Temperature) &&
         visit("TemperatureUpdate", s.TemperatureUpdate);
}

// A value is read as four bytes whatever its type; anything else fails.
bool ReadDword(const std::string& key, const std::string& name, int32_t& out) {
    platform::RegValue v;
    // A missing value or a failed query gives false.
    if (platform::RegQuery(Hive::CurrentUser, key, name, v) != platform::RegResult::Ok) return false;
    if (v.type == platform::RegType::Dword) {
        out = static_cast<int32_t>(v.dword);
        return true;
    }
    if (v.type == platform::RegType::Binary && v.bytes.size() == 4) {
        // The four bytes are read little-endian; for example, {1,0,0,0} gives 1. The top byte is
        // widened to unsigned before the 24-bit shift.
        out = static_cast<int32_t>(v.bytes[0] | v.bytes[1] << 8 | v.bytes[2] << 16 | uint32_t(v.bytes[3]) << 24);
        return true;
    }
    return false;
}

std::filesystem::path FolderOf(const AppSettings& s) {
    return platform::Utf16ToUtf8(platform::FromField(s.LogFolder));
}

}  // namespace

void InitLogFolder(AppSettings& settings) {
    const std::filesystem::path folder = DefaultAppLogFolder();
    // The default folder is first stored in the field and then created from that field, so the
    // folder made is the one recorded.
    platform::CopyToField(settings.LogFolder, platform::Utf8ToUtf16(folder.string()));
    CreateLogFolder(FolderOf(settings));
}

void InitAppSettings(AppSettings& settings, std::string_view languageTag) {
    // The record is reset first, so no earlier value survives.
    settings = AppSettings{};
    InitLogFolder(settings);
    settings.Temperature = platform::EqualsNoCase(languageTag, "JPN") ? 0 : -1;
}

bool LoadAppSettings(AppSettings& settings, std::string_view languageTag) {
    const std::string key = GetAppRegKey();
    bool ok = true;
    // The walk stops at the first missing value; fields read before it are discarded by the reset
    // below.
    ForEachDword(settings, [&](const std::string& name, int32_t& field) {
        ok = ReadDword(key, name, field);
        return ok;
    });
    // Only values above 1 are rejected, so -1 passes.
    ok = ok && settings.Temperature <= 1;
    std::string folder;
    ok = ok && ReadLogFolder(folder);   // bounded to the field's size
    if (!ok) {
        InitAppSettings(settings, languageTag);
        return false;
    }
    platform::CopyToField(settings.LogFolder, platform::Utf8ToUtf16(folder));
    std::error_code ec;
    // A stored folder that is missing or is not a directory is replaced by the default, which is
    // created.
    if (!std::filesystem::is_directory(FolderOf(settings), ec)) InitLogFolder(settings);
    return true;
}

bool SaveAppSettings(const AppSettings& settings) {
    const std::string key = GetAppRegKey();
    // The visitor takes non-const references, so it is given a copy.
    AppSettings copy = settings;   // the visitor takes fields by reference
    bool ok = true;
    ForEachDword(copy, [&](const std::string& name, int32_t& field) {
        ok = platform::RegSet(Hive::CurrentUser, key, name, platform::RegValue::Dword(static_cast<uint32_t>(field))) ==
             platform::RegResult::Ok;
        // The first failed write stops the walk; values already written stay.
        return ok;
    });
    // Stored as a whole string, so a reader always finds its end.
    return ok && platform::RegSet(Hive::LocalMachine, key, "LogFolder",
                                  platform::RegValue::Sz(FolderOf(settings).string())) == platform::RegResult::Ok;
}

}  // namespace care::desk
