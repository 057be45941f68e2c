// The schedules in the main window's optimizer and scan lists: the texts of
// a drive's schedule, and a copy of every supported drive's two schedules
// that the window compares with the store once a second, so a schedule
// changed by the service or the scheduler shows at once.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "desk/shell/string_table.h"
#include "desk/shell/drive_info_ex.h"
#include "planner/schedule_record.h"

class QTreeWidget;

namespace care::desk {

// Reads the schedule of io->Task for a drive's serial number (the store's
// SSDGetScheduleEx by default).
using ScheduleReader = std::function<int(const char* serial, SSDSCHEDULE_INFO_EX* io)>;
ScheduleReader StoreScheduleReader();

// Schedule text and next-run text of a stored schedule: both "NONE" when it
// is not enabled; the next run in the user's short date and time.
std::pair<std::string, std::string> ScheduleRecordTexts(const SSDSCHEDULE_INFO& schedule, const StringTable& strings);

// The same for the drive's schedule of `kind` read from the store; a
// negative kind (or a failed read) gives "NONE" twice.
std::pair<std::string, std::string> ScheduleText(int kind, const _DRIVE_INFO_EX& element, const StringTable& strings,
                                                 const ScheduleReader& read);

// Columns 2 and 3 of each row of `list` (row i is drive i) get the texts of
// the drive's schedule of `kind`.
void UpdateScheduleDisplay(QTreeWidget& list, const DriveArray& drives, int kind, const StringTable& strings,
                           const ScheduleReader& read);

// The window's copy of the schedules: entry kind x 32 + i belongs to drive
// i of the array. Only supported drives are read.
class ScheduleCache {
public:
    static constexpr int kKinds = 2;

    explicit ScheduleCache(ScheduleReader read = StoreScheduleReader()) : read_(std::move(read)) {}

    const ScheduleReader& Reader() const { return read_; }
    void SetReader(ScheduleReader read) { read_ = std::move(read); }

    // Reads every supported drive's two schedules into the copy; entries of
    // other drives keep what they hold.
    void CacheSchedules(const DriveArray& drives);
    // True at the first supported drive whose stored schedule differs, all
    // 40 bytes compared, from the copy.
    bool Changed(const DriveArray& drives) const;

private:
    SSDSCHEDULE_INFO_EX Read(const _DRIVE_INFO_EX& element, int kind) const;

    ScheduleReader read_;
    std::array<SSDSCHEDULE_INFO_EX, kKinds * kMaxDisks> cache_{};
};

}  // namespace care::desk
