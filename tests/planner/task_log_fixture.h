// A private CARE_ROOT whose machine-wide LogFolder value points at a fresh
// folder, a settable clock for entry names, and helpers to make entries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "planner/careplanner.h"
#include "seams/planner_clock.h"
#include "platform/settings/registry.h"
#include "platform/settings/text.h"
#include "support/care_root.h"

namespace care::test {

// A model the shipped supported-drive list holds (its 40-character IDENTIFY
// field); entry files store it trimmed.
inline const std::string kListedModelText = "SSDCare Demo SATA SSD 256GB";
inline std::string ListedModel() {
    std::string model = kListedModelText;
    model.resize(40, ' ');
    return model;
}
inline const std::string kUnlistedModel = "Nobody's Drive 1TB";

inline SSDLOG_INFO MakeEntry(const std::string& model, const std::string& serial, int letter, int result,
                             int function, const std::string& friendly = "", int useFriendly = 0) {
    SSDLOG_INFO info;
    std::memset(&info, 0, sizeof info);
    info.Letter = letter;
    std::strncpy(info.Model, model.c_str(), sizeof info.Model - 1);
    std::strncpy(info.Serial, serial.c_str(), sizeof info.Serial - 1);
    std::strncpy(info.Friendly, friendly.c_str(), sizeof info.Friendly - 1);
    info.UseFriendly = useFriendly;
    info.Result = result;
    info.Function = function;
    return info;
}

inline std::filesystem::path EntryPath(const SSDLOG_INFO& info) {
    return platform::Utf16ToUtf8(platform::FromField(info.Path));
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class TaskLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(logDir_);
        SetLogFolder(logDir_.string());
        SetTime(2026, 3, 4, 5, 6, 7);
        CarePlannerSetClock(&FakeClock, &now_);
    }

    void TearDown() override {
        CarePlannerSetClock(nullptr, nullptr);
        // A test that failed midway must not leave the log held for the next.
        for (int i = 0; i < 4; ++i) SSDLogClose();
    }

    static void FakeClock(std::tm* now, void* context) { *now = *static_cast<std::tm*>(context); }

    void SetTime(int year, int month, int day, int hour, int minute, int second) {
        now_ = std::tm{};
        now_.tm_year = year - 1900;
        now_.tm_mon = month - 1;
        now_.tm_mday = day;
        now_.tm_hour = hour;
        now_.tm_min = minute;
        now_.tm_sec = second;
    }

    static void SetLogFolder(const std::string& folder) {
        ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "LogFolder",
                                   platform::RegValue::Sz(folder)),
                  platform::RegResult::Ok);
    }

    // Creates an entry (the log must be open) and returns its file.
    std::filesystem::path Create(SSDLOG_INFO info) {
        EXPECT_EQ(SSDLogCreate(&info), 3000);
        return EntryPath(info);
    }

    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(logDir_ / name, std::ios::binary) << text;
    }

    // Files of the loaded list, in list order.
    static std::vector<std::filesystem::path> ListedFiles() {
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < SSDLogGetCount(); ++i) {
            SSDLOG_INFO info;
            EXPECT_EQ(SSDLogGetItem(i, &info), 3000);
            files.push_back(EntryPath(info));
        }
        return files;
    }

    static bool Exists(const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
    }

    CareRoot root_;
    std::filesystem::path logDir_ = root_.Path() / "tasklog";
    std::tm now_{};
};

}  // namespace care::test
