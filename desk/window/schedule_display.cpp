/*
 * Turns stored optimizer and scan schedules into list texts and tracks them for changes.
 * ScheduleText reads one drive's record through a ScheduleReader, and ScheduleRecordTexts formats
 * it. UpdateScheduleDisplay writes those texts into columns 2 and 3 of each row. ScheduleCache
 * keeps the records read by CacheSchedules, so Changed can reread the store and tell whether the
 * display needs a refresh.
 */
#include "desk/window/schedule_display.h"

#include <QTreeWidget>

#include <cstring>
#include <ctime>

#include "desk/decode/local_time_text.h"
#include "desk/decode/printf_text.h"
#include "planner/careplanner.h"

namespace care::desk {

namespace {

constexpr uint32_t kNone = 175, kFirstFrequency = 700, kFirstWeekday = 150, kFirstWeek = 160;
constexpr int32_t kDaily = 0, kWeekly = 1, kMonthly = 2;
// These are the highest weekday and week indices that pick a string.
constexpr uint16_t kLastWeekday = 6, kLastWeek = 4;   // the store keeps weeks 0-4
constexpr int kScheduleColumn = 2, kNextRunColumn = 3;
constexpr std::size_t kMaxColumnChars = 260;

// The drive's serial number, bounded by its field.
std::string Serial(const _DRIVE_INFO_EX& element) {
    const auto& serial = element.reply.info.serial;
    // strnlen stops at the field's end, so a serial that fills its field without a terminating
    // zero is still read within bounds.
    return std::string(serial, strnlen(serial, sizeof serial));
}

// The next run as a local date and time; empty when the stored date is not
// a real day (a monthly schedule for a fifth weekday that neither this nor
// the next month has is stored with day 0).
std::string NextRunText(const SYSTEMTIME& t) {
    // The fields are range-checked first, so mktime is only given months 1 to 12, days 1 to 31,
    // hours 0 to 23 and minutes 0 to 59.
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 || t.wMinute > 59) return {};
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    // -1 lets mktime decide whether daylight saving time applies.
    tm.tm_isdst = -1;
    std::tm normal = tm;
    // mktime normalizes a day past the month's end: 30 February becomes a day in March, whose
    // tm_mday no longer matches, so the date is rejected.
    if (std::mktime(&normal) == -1 || normal.tm_mday != tm.tm_mday) return {};
    return ShortDateText(normal) + " " + TimeNoSecondsText(normal);
}

}  // namespace

// The store's function is wrapped as the default reader.
ScheduleReader StoreScheduleReader() { return SSDGetScheduleEx; }

std::pair<std::string, std::string> ScheduleRecordTexts(const SSDSCHEDULE_INFO& s, const StringTable& strings) {
    const std::string none = strings.Get(kNone);
    if (!s.Enabled) return {none, none};
    // Values come from the store: out of range, they pick no string.
    auto pick = [&](uint32_t first, uint32_t value, uint32_t last) {
        // The value selects the string at first + value: a weekly record with Weekday 2 picks
        // string kFirstWeekday + 2, while a Weekday of 9 picks an empty string.
        return value <= last ? strings.Get(first + value) : std::string();
    };
    const std::string time = Printf("%d:%02d", int{s.Hour}, int{s.Minute});
    std::string text = pick(kFirstFrequency, static_cast<uint32_t>(s.Frequency), kMonthly) + ", ";
    // For example, a weekly record for weekday 2 at 9:05 gives the frequency text, ", ", the
    // weekday text and ", 9:05". An unknown frequency leaves only its empty pick followed by ", ".
    switch (s.Frequency) {
    case kDaily: text += time; break;
    case kWeekly: text += pick(kFirstWeekday, s.Weekday, kLastWeekday) + ", " + time; break;
    case kMonthly:
        text += pick(kFirstWeek, s.Week, kLastWeek) + ", " + pick(kFirstWeekday, s.Weekday, kLastWeekday) + ", " + time;
        break;
    default: break;
    }
    const std::string next = NextRunText(s.NextRun);
    // A next-run date that is not a real day shows as "NONE" even when the schedule itself is
    // enabled.
    return {text, next.empty() ? none : next};
}

std::pair<std::string, std::string> ScheduleText(int kind, const _DRIVE_INFO_EX& element, const StringTable& strings,
                                                 const ScheduleReader& read) {
    SSDSCHEDULE_INFO_EX record{};
    record.Task = kind;
    // A failed read leaves the zero schedule, which is not enabled.
    if (kind >= 0) read(Serial(element).c_str(), &record);
    return ScheduleRecordTexts(record.Schedule, strings);
}

void UpdateScheduleDisplay(QTreeWidget& list, const DriveArray& drives, int kind, const StringTable& strings,
                           const ScheduleReader& read) {
    // Only rows that have a matching drive are updated; extra rows or extra drives are left alone.
    for (int i = 0; i < list.topLevelItemCount() && i < static_cast<int>(drives.size()); ++i) {
        const auto [schedule, next] = ScheduleText(kind, drives[static_cast<std::size_t>(i)], strings, read);
        QTreeWidgetItem* item = list.topLevelItem(i);
        // Each text is cut to 260 characters.
        item->setText(kScheduleColumn, QString::fromStdString(schedule).left(kMaxColumnChars));
        item->setText(kNextRunColumn, QString::fromStdString(next).left(kMaxColumnChars));
    }
}

// Whatever the reader returns, the result is the record it filled, or the zeroed one with only
// Task set.
SSDSCHEDULE_INFO_EX ScheduleCache::Read(const _DRIVE_INFO_EX& element, int kind) const {
    SSDSCHEDULE_INFO_EX record{};
    record.Task = kind;
    read_(Serial(element).c_str(), &record);
    return record;
}

void ScheduleCache::CacheSchedules(const DriveArray& drives) {
    // Drives past kMaxDisks have no cache entry and are skipped; unsupported drives (listIndex 0)
    // are never read.
    for (int kind = 0; kind < kKinds; ++kind)
        for (std::size_t i = 0; i < drives.size() && i < static_cast<std::size_t>(kMaxDisks); ++i)
            if (drives[i].reply.info.listIndex != 0) cache_[kind * kMaxDisks + i] = Read(drives[i], kind);
}

bool ScheduleCache::Changed(const DriveArray& drives) const {
    for (int kind = 0; kind < kKinds; ++kind)
        for (std::size_t i = 0; i < drives.size() && i < static_cast<std::size_t>(kMaxDisks); ++i) {
            if (drives[i].reply.info.listIndex == 0) continue;
            const SSDSCHEDULE_INFO_EX stored = Read(drives[i], kind);
            // The whole record is compared, Task included, which matches because both sides were
            // read for the same kind. Reading stops at the first difference.
            if (std::memcmp(&stored, &cache_[kind * kMaxDisks + i], sizeof stored) != 0) return true;
        }
    return false;
}

}  // namespace care::desk
