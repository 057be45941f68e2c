// caredesk's user settings in the suite's registry key under a private
// CARE_ROOT: first start, invalid values, a vanished log folder, failed saves.
#include <gtest/gtest.h>

#include "common/app_settings.h"
#include "common/log_folder_setup.h"
#include "desk/shell/app_settings_record.h"
#include "platform/objects/roots.h"
#include "platform/settings/registry.h"
#include "platform/settings/text.h"
#include "support/care_root.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

// Reads the stored log folder back as a UTF-8 path, so it can be compared with
// DefaultAppLogFolder() or a test folder.
fs::path FolderOf(const AppSettings& s) { return platform::Utf16ToUtf8(platform::FromField(s.LogFolder)); }

// Every field differs from the defaults that the first test checks (Xpos 0, Temperature -1,
// FWUpdate 1), so a load that fell back to defaults is told apart from one that read the stored
// values. Each width array has its own base; for example, scnWidth[2] is 62.
AppSettings Customised(const fs::path& folder) {
    AppSettings s;
    s.Xpos = 120;
    s.Ypos = -40;
    for (int j = 0; j < 4; ++j) {
        s.optWidth[j] = 10 + j;
        s.drvWidth[j] = 20 + j;
        s.sdlWidth[j] = 30 + j;
        s.logWidth[j] = 40 + j;
        s.ovpWidth[j] = 50 + j;
        s.scnWidth[j] = 60 + j;
        s.ersWidth[j] = 70 + j;
    }
    s.Temperature = 1;
    s.TemperatureUpdate = 1;
    s.FWUpdate = 0;
    // A folder that does not exist is replaced by the default on load, so callers pass a folder
    // that exists.
    platform::CopyToField(s.LogFolder, platform::Utf8ToUtf16(folder.string()));
    return s;
}

class AppSettingsStore : public ::testing::Test {
protected:
    // root is declared first, so it is constructed before key is computed and destroyed after it.
    test::CareRoot root;
    const std::string key = GetAppRegKey();
};

TEST_F(AppSettingsStore, FirstStartUsesDefaultsAndTheSaveWritesEveryValue) {
    AppSettings s;
    s.Xpos = 5;
    // No record is stored yet, so the load returns false and resets s to defaults, overwriting the
    // Xpos of 5.
    EXPECT_FALSE(LoadAppSettings(s, "ENG"));
    EXPECT_EQ(s.Xpos, 0);
    EXPECT_EQ(s.Temperature, -1);
    EXPECT_EQ(s.FWUpdate, 1);
    EXPECT_EQ(FolderOf(s), DefaultAppLogFolder());

    ASSERT_TRUE(SaveAppSettings(s));
    // The comparison is ordered: Xpos and Ypos come first, then the six width arrays interleaved
    // by index (OptWidth0 through ErsWidth0, then OptWidth1 and so on), then LogWidth0 to
    // LogWidth3 as a block, then the three flags. LogFolder is not among them; the invalid-value
    // cases find it in the machine hive.
    std::vector<std::string> expected = {"Xpos", "Ypos"};
    for (int j = 0; j < 4; ++j)
        for (const char* stem : {"OptWidth", "DrvWidth", "SdlWidth", "OvpWidth", "ScnWidth", "ErsWidth"})
            expected.push_back(stem + std::to_string(j));
    for (int j = 0; j < 4; ++j) expected.push_back("LogWidth" + std::to_string(j));
    for (const char* name : {"FWUpdate", "Temperature", "TemperatureUpdate"}) expected.push_back(name);
    EXPECT_EQ(platform::RegValueNames(Hive::CurrentUser, key), expected);
    platform::RegValue temperature;
    ASSERT_EQ(platform::RegQuery(Hive::CurrentUser, key, "Temperature", temperature), platform::RegResult::Ok);
    EXPECT_EQ(temperature.type, platform::RegType::Dword);
    // Temperature -1 is stored as a DWORD, so it reads back as 0xFFFFFFFF.
    EXPECT_EQ(temperature.dword, 0xFFFFFFFFu);

    AppSettings again;
    EXPECT_TRUE(LoadAppSettings(again, "ENG"));
    EXPECT_EQ(again, s);
}

TEST_F(AppSettingsStore, JapaneseStringsStartInCelsius) {
    AppSettings s;
    InitAppSettings(s, "jpn");
    EXPECT_EQ(s.Temperature, 0);
}

TEST_F(AppSettingsStore, CustomValuesRoundTrip) {
    const AppSettings saved = Customised(root.Path());
    ASSERT_TRUE(SaveAppSettings(saved));
    AppSettings loaded;
    EXPECT_TRUE(LoadAppSettings(loaded, "ENG"));
    AppSettings expected = saved;
    // Only indices 0 to 3 are saved and loaded, so optWidth[4] comes back as 0.
    EXPECT_EQ(loaded.optWidth[4], 0) << "the fifth width is never stored";
    EXPECT_EQ(loaded, expected);
}

// One bad or missing value resets the whole record, values read before it
// included.
TEST_F(AppSettingsStore, AnyInvalidValueResetsEverything) {
    // Each case either deletes a value or overwrites it with an out-of-range DWORD (2) or with a
    // string where a DWORD belongs.
    struct Case {
        const char* name;
        Hive hive;
        bool remove;
        platform::RegValue value;
    } cases[] = {
        {"Temperature", Hive::CurrentUser, false, platform::RegValue::Dword(2)},
        {"Temperature", Hive::CurrentUser, false, platform::RegValue::Sz("1")},
        {"LogWidth3", Hive::CurrentUser, true, {}},
        {"LogFolder", Hive::LocalMachine, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is saved again for every case, so each case starts from a complete, valid
        // record.
        ASSERT_TRUE(SaveAppSettings(Customised(root.Path())));
        if (c.remove)
            platform::RegDeleteValue(c.hive, key, c.name);
        else
            platform::RegSet(c.hive, key, c.name, c.value);
        // s starts customised, so a partial reset would leave some of these values showing in the
        // comparison.
        AppSettings s = Customised(root.Path());
        EXPECT_FALSE(LoadAppSettings(s, "ENG"));
        AppSettings defaults;
        InitAppSettings(defaults, "ENG");
        EXPECT_EQ(s, defaults);
    }
}

TEST_F(AppSettingsStore, DeletedLogFolderIsReplacedByTheDefault) {
    const fs::path gone = root.Path() / "old-logs";
    fs::create_directory(gone);
    ASSERT_TRUE(SaveAppSettings(Customised(gone)));
    fs::remove(gone);
    // The default folder is removed as well, so the load has to create it again.
    fs::remove_all(DefaultAppLogFolder());

    AppSettings s;
    EXPECT_TRUE(LoadAppSettings(s, "ENG"));
    EXPECT_EQ(FolderOf(s), DefaultAppLogFolder());
    EXPECT_TRUE(fs::is_directory(DefaultAppLogFolder()));
    EXPECT_EQ(s.Xpos, 120) << "the other values stay as loaded";
}

TEST_F(AppSettingsStore, OverlongLogFolderIsReadBounded) {
    ASSERT_TRUE(SaveAppSettings(Customised(root.Path())));
    // 400 characters after the root path exceed the LogFolder field, so the loaded copy is cut
    // short and still ends in a null.
    const std::string longPath = root.Path().string() + "/" + std::string(400, 'x');
    platform::RegSet(Hive::LocalMachine, key, "LogFolder", platform::RegValue::Sz(longPath));
    AppSettings s;
    EXPECT_TRUE(LoadAppSettings(s, "ENG"));
    EXPECT_EQ(s.LogFolder.back(), u'\0');
    // The cut name matches no folder, so it is replaced just like a vanished one.
    EXPECT_EQ(FolderOf(s), DefaultAppLogFolder()) << "the truncated name is no existing folder";
}

TEST_F(AppSettingsStore, FailedSaveKeepsTheRecordAndWhatWasWritten) {
    // A folder where the machine hive's file belongs makes every write to it fail.
    fs::create_directories(platform::LocalMachineHivePath());
    const AppSettings s = Customised(root.Path());
    // The save gets a copy so the test can confirm the failed save left the record unchanged.
    AppSettings copy = s;
    EXPECT_FALSE(SaveAppSettings(copy));
    EXPECT_EQ(copy, s);
    platform::RegValue x;
    // Values in the user hive that were written before the machine write failed stay in place;
    // Xpos is still 120.
    ASSERT_EQ(platform::RegQuery(Hive::CurrentUser, key, "Xpos", x), platform::RegResult::Ok);
    EXPECT_EQ(x.dword, 120u);
}

}  // namespace
}  // namespace care::desk
