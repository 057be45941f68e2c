#include "common/app_settings.h"

#include "platform/settings/profile.h"
#include "platform/settings/registry.h"
#include "platform/objects/roots.h"
#include "platform/settings/text.h"

namespace care {

namespace {
constexpr std::string_view kSection = "App";
// The value is read into a 540-byte buffer of UTF-16 text: 269 characters
// and a terminator.
constexpr std::size_t kLogFolderChars = 270;
}  // namespace

std::string GetAppIniString(std::string_view key) {
    return platform::ReadProfileString(platform::AppIniPath(), kSection, key, "", kAppIniValueChars);
}

int GetAppIniInt(std::string_view key) {
    return platform::ReadProfileInt(platform::AppIniPath(), kSection, key, 0);
}

std::filesystem::path GetAppIniFilePath(std::string_view key) {
    return platform::ProgramDir() / GetAppIniString(key);
}

std::string GetCompanyName() { return GetAppIniString("Company"); }

std::string GetAppRegName() {
    std::string company = GetCompanyName();
    while (!company.empty() && company.back() == '\\') company.pop_back();
    return company + "\\" + GetAppIniString("AppNameReg");
}

std::string GetAppRegKey() { return "SOFTWARE\\" + GetAppRegName(); }

bool ReadLogFolder(std::string& folder) {
    folder.clear();
    platform::RegValue value;
    if (platform::RegQuery(platform::Hive::LocalMachine, GetAppRegKey(), "LogFolder", value) != platform::RegResult::Ok ||
        value.type != platform::RegType::Sz)
        return false;
    std::u16string wide = platform::Utf8ToUtf16(value.text);
    if (wide.size() >= kLogFolderChars) wide.resize(kLogFolderChars - 1);
    folder = platform::Utf16ToUtf8(wide);
    return true;
}

}  // namespace care
