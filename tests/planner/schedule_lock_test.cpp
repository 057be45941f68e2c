// The schedule lock across processes: a program that dies inside an update
// does not block the store, and the scheduler's read-decide-write is never
// split by another program's write.
#include <chrono>
#include <optional>

#include "schedule_fixture.h"
#include "support/child_process.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;

// Another program that has loaded the store and is stopped inside a write,
// holding the schedule lock (its clock, read under the lock, never returns)
// until it is killed.
class StuckWriter {
public:
    StuckWriter(const char* drive, SSDSCHEDULE_INFO_EX record)
        : child_(ChildProcess::Fork([&] {
              CarePlannerSetClock(&Stall, &inside_);
              return SSDSetScheduleEx(drive, &record) == 3000 ? 0 : 1;
          })) {}
    bool Inside() { return inside_.Await(10s); }
    void Kill() { child_.Kill(); }

private:
    static void Stall(std::tm*, void* inside) {
        static_cast<Notice*>(inside)->Give();
        for (;;) pause();
    }
    Notice inside_;
    ChildProcess child_;
};

// The same call in a fresh process; its result.
int GetScheduleInAnotherProcess(const char* drive, int task) {
    return ChildProcess::Fork([&] {
               SSDSCHEDULE_INFO_EX read = MakeScheduleEx(task, MakeSchedule(0, 0, 0, 0));
               return SSDGetScheduleEx(drive, &read) == 3000 ? 0 : 1;
           })
        .Wait();
}

TEST_F(ScheduleStoreTest, AWriterKilledWhileHoldingTheLockDoesNotBlockTheStore) {
    SSDSCHEDULE_INFO_EX before = MakeScheduleEx(0, MakeSchedule(1, 1, 7, 15, 3));
    ASSERT_EQ(SSDSetScheduleEx("LOCK", &before), 3000);

    StuckWriter writer("LOCK", MakeScheduleEx(0, MakeSchedule(1, 0, 22, 0)));
    ASSERT_TRUE(writer.Inside());
    SSDSCHEDULE_INFO_EX read = MakeScheduleEx(0, MakeSchedule(0, 0, 0, 0));
    EXPECT_EQ(SSDGetScheduleEx("LOCK", &read), 3004) << "the lock is held elsewhere for the full 10 s";

    writer.Kill();
    ASSERT_EQ(SSDGetScheduleEx("LOCK", &read), 3000) << "the abandoned lock is taken over";
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO_EX>, read, before) << "the dead writer changed nothing";
    SSDSCHEDULE_INFO_EX after = MakeScheduleEx(0, MakeSchedule(1, 0, 6, 0));
    EXPECT_EQ(SSDSetScheduleEx("LOCK", &after), 3000);
    EXPECT_EQ(GetScheduleInAnotherProcess("LOCK", 0), 0) << "and released again after the call";
}

// While the scheduler decides, another program's edit waits; it lands after
// the write-back and is what stays stored.
TEST_F(ScheduleStoreTest, AnEditDuringAnUpdateWaitsAndIsNotOverwritten) {
    SSDSCHEDULE_INFO_EX stored = MakeScheduleEx(1, MakeSchedule(1, 0, 9, 0));
    ASSERT_EQ(SSDSetScheduleEx("EDIT", &stored), 3000);
    const SSDSCHEDULE_INFO edited = MakeSchedule(0, 1, 18, 45, 5);

    struct Step {
        SSDSCHEDULE_INFO edit;
        Notice editDone;
        std::optional<ChildProcess> editor;
        bool editGotIn = false;
        static int Run(SSDSCHEDULE_INFO_EX*, void* context) {
            auto* self = static_cast<Step*>(context);
            self->editor.emplace(ChildProcess::Fork([self] {
                SSDSCHEDULE_INFO_EX ex = MakeScheduleEx(1, self->edit);
                const int result = SSDSetScheduleEx("EDIT", &ex);
                self->editDone.Give();
                return result == 3000 ? 0 : 1;
            }));
            // The edit cannot finish while this update holds the lock; a
            // store that let go between read and write would let it in here.
            self->editGotIn = self->editDone.Await(1s);
            return CAREPLANNER_SCHEDULE_WRITE_BACK;
        }
    } step{edited, {}, {}, false};

    SSDSCHEDULE_INFO_EX io = MakeScheduleEx(1, MakeSchedule(0, 0, 0, 0));
    const SYSTEMTIME passTime = MakeTime(2026, 3, 10, 2, 9, 1);
    ASSERT_EQ(CarePlannerUpdateSchedule("EDIT", &io, &passTime, &Step::Run, &step), 3000);
    EXPECT_FALSE(step.editGotIn);
    ASSERT_TRUE(step.editor);
    EXPECT_EQ(step.editor->Wait(), 0);

    SSDSCHEDULE_INFO_EX read = MakeScheduleEx(1, MakeSchedule(0, 0, 0, 0));
    ASSERT_EQ(SSDGetScheduleEx("EDIT", &read), 3000);
    EXPECT_PRED2(SameBytes<SSDSCHEDULE_INFO>, read.Schedule, edited);
}

}  // namespace
}  // namespace care::test
