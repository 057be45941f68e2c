// Schedules through the real library and the machine-wide registry hive.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/objects/roots.h"
#include "schedule_fixture.h"

namespace care::test {
namespace {

using platform::RegResult;
using platform::RegValue;

TEST_F(ScheduleStoreTest, RecordsRoundTripAsBinaryValuesNamedAfterDriveAndTask) {
    SSDSCHEDULE_INFO plain = MakeSchedule(1, 0, 9, 0);
    // The clock reads Tuesday 08:30:15, so daily 09:00 gives today at 09:00, written into the
    // caller's record.
    ASSERT_EQ(SSDSetSchedule("SER1", &plain), 3000);
    EXPECT_PRED2(SameBytes<SYSTEMTIME>, plain.NextRun, MakeTime(2026, 3, 10, 2, 9, 0))
        << "the caller's record carries the next run: today 09:00";

    // Weekly Saturday 23:59 from Tuesday gives Saturday the 14th; monthly Sunday week 4 gives the
    // fifth Sunday, 29 March.
    SSDSCHEDULE_INFO_EX optimize = MakeScheduleEx(0, MakeSchedule(1, 1, 23, 59, 6, 0, 1));
    SSDSCHEDULE_INFO_EX scan = MakeScheduleEx(1, MakeSchedule(1, 2, 0, 0, 0, 4));
    ASSERT_EQ(SSDSetScheduleEx("SER1", &optimize), 3000);
    ASSERT_EQ(SSDSetScheduleEx("SER1", &scan), 3000);
    EXPECT_PRED2(SameBytes<SYSTEMTIME>, optimize.Schedule.NextRun, MakeTime(2026, 3, 14, 6, 23, 59));
    EXPECT_PRED2(SameBytes<SYSTEMTIME>, scan.Schedule.NextRun, MakeTime(2026, 3, 29, 0, 0, 0))
        << "the fifth Sunday of March";

    const std::vector<std::string> names = platform::RegValueNames(platform::Hive::LocalMachine, GetAppRegKey());
    // The plain call stores under "<drive>_OPTIMIZE", the Ex call under "<drive>-" followed by a
    // two-digit task; the order is as RegValueNames returns it.
    EXPECT_EQ(names, (std::vector<std::string>{"SER1_OPTIMIZE", "SER1-00", "SER1-01"}));
    RegValue value;
    ASSERT_EQ(Stored("SER1-01", value), RegResult::Ok);
    EXPECT_EQ(value.type, platform::RegType::Binary);
    // The stored value is the schedule alone; Task appears only in the value name.
    EXPECT_EQ(value.bytes, Bytes(scan.Schedule)) << "the 36 bytes behind the task number";

    SSDSCHEDULE_INFO plainRead;
    // The 0xAB fill shows the read overwrites every byte, padding included.
    std::memset(&plainRead, 0xAB, sizeof plainRead);
    ASSERT_EQ(SSDGetSchedule("SER1", &plainRead), 3000);
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, plainRead, plain);
    for (const SSDSCHEDULE_INFO_EX& written : {optimize, scan}) {
        // Only Task is input; the zero schedule must be replaced by the stored one.
        SSDSCHEDULE_INFO_EX read = MakeScheduleEx(written.Task, MakeSchedule(0, 0, 0, 0));
        ASSERT_EQ(SSDGetScheduleEx("SER1", &read), 3000);
        EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO_EX>, read, written) << "task " << written.Task;
    }
}

// Only an enabled schedule of a known frequency gets a new next run.
TEST_F(ScheduleStoreTest, NextRunMovesOnlyForEnabledSchedulesOfKnownFrequency) {
    // A 2020 date with its true weekday (Thursday, 4); a disabled schedule and one of frequency 3
    // must store and read back with it unchanged.
    const SYSTEMTIME old = MakeTime(2020, 1, 2, 4, 3, 4);
    for (SSDSCHEDULE_INFO s : {MakeSchedule(0, 0, 9, 0), MakeSchedule(1, 3, 9, 0)}) {
        s.NextRun = old;
        ASSERT_EQ(SSDSetSchedule("SER2", &s), 3000);
        SSDSCHEDULE_INFO read;
        ASSERT_EQ(SSDGetSchedule("SER2", &read), 3000);
        EXPECT_PRED2(SameBytes<SYSTEMTIME>, read.NextRun, old)
            << "enabled " << s.Enabled << " frequency " << s.Frequency;
    }
    // Written again at its own time, a daily schedule moves to tomorrow.
    SetTime(2026, 3, 10, 9, 0, 0);
    SSDSCHEDULE_INFO daily = MakeSchedule(1, 0, 9, 0);
    ASSERT_EQ(SSDSetSchedule("SER2", &daily), 3000);
    EXPECT_PRED2(SameBytes<SYSTEMTIME>, daily.NextRun, MakeTime(2026, 3, 11, 3, 9, 0));
}

TEST_F(ScheduleStoreTest, AMissingScheduleReadsAsTheDefaults) {
    SSDSCHEDULE_INFO plain;
    // The 0x5A fill checks that every byte is set to the defaults.
    std::memset(&plain, 0x5A, sizeof plain);
    ASSERT_EQ(SSDGetSchedule("NOSUCH", &plain), 3000);
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, plain, DefaultsRead());

    // Nonzero fields must be replaced by the defaults while Task is kept.
    SSDSCHEDULE_INFO_EX ex = MakeScheduleEx(1, MakeSchedule(1, 2, 3, 4, 5, 1, 1));
    ASSERT_EQ(SSDGetScheduleEx("NOSUCH", &ex), 3000);
    EXPECT_EQ(ex.Task, 1) << "the task number is input";
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, ex.Schedule, DefaultsRead());
}

// Whatever lies in the value, a read gives a usable schedule: a stored
// record of the wrong size or with a field out of range reads as the
// defaults; fields at the ends of their ranges read back as stored.
TEST_F(ScheduleStoreTest, DamagedStoredRecordsReadAsTheDefaults) {
    // Every field is at its largest allowed value (monthly, 23:59, Saturday, week 4), with a
    // NextRun set, so the first case proves the edges are accepted.
    const SSDSCHEDULE_INFO edges = [] {
        SSDSCHEDULE_INFO s = MakeSchedule(1, 2, 23, 59, 6, 4, 1);
        s.NextRun = MakeTime(2026, 5, 30, 6, 23, 59);
        return s;
    }();
    const std::vector<uint8_t> good = Bytes(edges);
    // Copies the valid edges record and changes one field, so a rejection can only come from that
    // field.
    const auto with = [&](auto change) {
        SSDSCHEDULE_INFO s = edges;
        change(s);
        return Bytes(s);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool readsAsStored;
    } const cases[] = {
        {"fields at the ends of their ranges", good, true},
        {"empty", {}, false},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"one byte long", [&] { auto b = good; b.push_back(0); return b; }(), false},
        {"the 40-byte form with a task number", [&] { auto b = good; b.insert(b.begin(), 4, 0); return b; }(), false},
        {"weekday 7", with([](SSDSCHEDULE_INFO& s) { s.Weekday = 7; }), false},
        {"weekday 65535", with([](SSDSCHEDULE_INFO& s) { s.Weekday = 65535; }), false},
        {"week 5", with([](SSDSCHEDULE_INFO& s) { s.Week = 5; }), false},
        {"hour 24", with([](SSDSCHEDULE_INFO& s) { s.Hour = 24; }), false},
        {"minute 60", with([](SSDSCHEDULE_INFO& s) { s.Minute = 60; }), false},
    };
    for (const Case& c : cases) {
        Store("DMG-01", c.bytes);
        // Every case rewrites the same value and prefills the read with ones, so the defaults must
        // actually be written into the record.
        SSDSCHEDULE_INFO_EX read = MakeScheduleEx(1, MakeSchedule(1, 1, 1, 1, 1, 1, 1));
        ASSERT_EQ(SSDGetScheduleEx("DMG", &read), 3000) << c.what;
        EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, read.Schedule, c.readsAsStored ? edges : DefaultsRead()) << c.what;
    }

    // A string of the record's own length, so only its registry type can make the read fall back
    // to the defaults.
    ASSERT_EQ(platform::RegSet(platform::Hive::LocalMachine, GetAppRegKey(), "DMG_OPTIMIZE",
                               RegValue::Sz(std::string(36, 'x'))),
              RegResult::Ok);
    SSDSCHEDULE_INFO read = edges;
    ASSERT_EQ(SSDGetSchedule("DMG", &read), 3000);
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, read, DefaultsRead()) << "a value that is not binary";
}

// A record the store could not read back as it is, or no record at all, is
// refused and nothing is stored.
TEST_F(ScheduleStoreTest, BadArgumentsAreRefusedAndStoreNothing) {
    SSDSCHEDULE_INFO ok = MakeSchedule(1, 0, 9, 0);
    SSDSCHEDULE_INFO_EX okEx = MakeScheduleEx(0, ok);
    struct Case {
        const char* what;
        SSDSCHEDULE_INFO schedule;
    } const outOfRange[] = {
        {"weekday 7", MakeSchedule(1, 1, 9, 0, 7)},
        {"week 5", MakeSchedule(1, 2, 9, 0, 0, 5)},
        {"hour 24", MakeSchedule(1, 0, 24, 0)},
        {"minute 60", MakeSchedule(0, 0, 9, 60)},
    };
    // Each case pushes one field just past its range; the minute case is disabled, so the checks
    // apply to disabled schedules too.
    for (const Case& c : outOfRange) {
        SSDSCHEDULE_INFO s = c.schedule;
        EXPECT_EQ(SSDSetSchedule("BAD", &s), 3001) << c.what;
        SSDSCHEDULE_INFO_EX ex = MakeScheduleEx(1, c.schedule);
        EXPECT_EQ(SSDSetScheduleEx("BAD", &ex), 3001) << c.what;
    }
    EXPECT_EQ(SSDSetSchedule(nullptr, &ok), 3001);
    EXPECT_EQ(SSDSetSchedule("BAD", nullptr), 3001);
    EXPECT_EQ(SSDGetSchedule(nullptr, &ok), 3001);
    EXPECT_EQ(SSDGetSchedule("BAD", nullptr), 3001);
    EXPECT_EQ(SSDSetScheduleEx(nullptr, &okEx), 3001);
    EXPECT_EQ(SSDSetScheduleEx("BAD", nullptr), 3001);
    EXPECT_EQ(SSDGetScheduleEx(nullptr, &okEx), 3001);
    EXPECT_EQ(SSDGetScheduleEx("BAD", nullptr), 3001);
    // No call above stored anything, refused range cases included.
    EXPECT_TRUE(platform::RegValueNames(platform::Hive::LocalMachine, GetAppRegKey()).empty());
}

// A hive that cannot be read or replaced is reported, not taken for done:
// the write is 3005 and the read gives the defaults with 3005; the damaged
// file is left as it was for someone to look at.
TEST_F(ScheduleStoreTest, AStoreThatCannotBeUsedIsReported) {
    const std::filesystem::path hive = platform::LocalMachineHivePath();
    std::filesystem::create_directories(hive.parent_path());
    const std::string damaged = "[SOFTWARE\\unterminated\n\"x\"=nonsense:\n";
    // Damaged hive text is written before the store's first call.
    std::ofstream(hive, std::ios::binary) << damaged;

    SSDSCHEDULE_INFO s = MakeSchedule(1, 0, 9, 0);
    EXPECT_EQ(SSDSetSchedule("SER3", &s), 3005);
    SSDSCHEDULE_INFO_EX ex = MakeScheduleEx(0, s);
    EXPECT_EQ(SSDSetScheduleEx("SER3", &ex), 3005);
    EXPECT_EQ(SSDGetScheduleEx("SER3", &ex), 3005);
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, ex.Schedule, DefaultsRead());

    std::ifstream in(hive, std::ios::binary);
    // Byte-for-byte, the file is neither rewritten nor truncated by the failed calls.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

// The scheduler's update: the step sees the stored schedule; a kept one is
// not touched, one written back moves on from the pass's time.
TEST_F(ScheduleStoreTest, UpdateWritesBackOnlyWhatTheStepAsksFor) {
    // Daily 09:00 for task 0, with RunIfMissed set, as the baseline the step must see.
    SSDSCHEDULE_INFO_EX stored = MakeScheduleEx(0, MakeSchedule(1, 0, 9, 0, 0, 0, 1));
    ASSERT_EQ(SSDSetScheduleEx("UPD", &stored), 3000);

    struct Step {
        int answer;
        int calls = 0;
        SSDSCHEDULE_INFO seen{};
        static int Run(SSDSCHEDULE_INFO_EX* s, void* context) {
            auto* self = static_cast<Step*>(context);
            ++self->calls;
            self->seen = s->Schedule;
            return self->answer;
        }
    };
    // Thursday 12 March at 09:05, already past the 09:00 run.
    const SYSTEMTIME passTime = MakeTime(2026, 3, 12, 4, 9, 5);

    Step keep{CAREPLANNER_SCHEDULE_KEEP};
    SSDSCHEDULE_INFO_EX io = MakeScheduleEx(0, MakeSchedule(0, 0, 0, 0));
    // io holds zeros, but the step must see the stored record, and after a keep the stored bytes
    // stay as they were.
    ASSERT_EQ(CarePlannerUpdateSchedule("UPD", &io, &passTime, &Step::Run, &keep), 3000);
    EXPECT_EQ(keep.calls, 1);
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, keep.seen, stored.Schedule);
    RegValue value;
    ASSERT_EQ(Stored("UPD-00", value), RegResult::Ok);
    EXPECT_EQ(value.bytes, Bytes(stored.Schedule));

    Step writeBack{CAREPLANNER_SCHEDULE_WRITE_BACK};
    ASSERT_EQ(CarePlannerUpdateSchedule("UPD", &io, &passTime, &Step::Run, &writeBack), 3000);
    // From 09:05 on Thursday the next daily run is Friday the 13th (5); from the clock's 08:30 on
    // the 10th it would have been that same day.
    EXPECT_PRED2(SameBytes<SYSTEMTIME>, io.Schedule.NextRun, MakeTime(2026, 3, 13, 5, 9, 0))
        << "from the pass's 09:05, not the clock's 08:30";
    ASSERT_EQ(Stored("UPD-00", value), RegResult::Ok);
    EXPECT_EQ(value.bytes, Bytes(io.Schedule));

    ASSERT_EQ(CarePlannerUpdateSchedule("UPD", &io, nullptr, &Step::Run, &writeBack), 3000);
    // The clock still reads 10 March 08:30:15, so the next run is today at 09:00.
    EXPECT_PRED2(SameBytes<SYSTEMTIME>, io.Schedule.NextRun, MakeTime(2026, 3, 10, 2, 9, 0))
        << "without a pass time the library's clock counts";
    // A missing step is refused with 3001.
    EXPECT_EQ(CarePlannerUpdateSchedule("UPD", &io, nullptr, nullptr, nullptr), 3001);

    std::ofstream(platform::LocalMachineHivePath(), std::ios::binary) << "[broken\n";
    Step unread{CAREPLANNER_SCHEDULE_WRITE_BACK};
    // With the hive unreadable the update gives 3005 and never calls the step.
    EXPECT_EQ(CarePlannerUpdateSchedule("UPD", &io, &passTime, &Step::Run, &unread), 3005);
    EXPECT_EQ(unread.calls, 0) << "no decision on a schedule that could not be read";
}

}  // namespace
}  // namespace care::test
