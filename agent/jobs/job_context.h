// The contract between the job frame and the five job bodies: what a body
// is handed (the accepted request as its typed record, the job it reports
// to, the disk's drive record, the service's volume table, the pace it
// waits by) and the one outcome it hands back for the frame to store.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "agent/jobs/job_pace.h"
#include "common/answer_records.h"
#include "common/drive_info.h"
#include "common/job_records.h"
#include "common/request_records.h"
#include "platform/system/os_file.h"

namespace care::host {

class MaintenanceJob;

// The record of each start: TRIM (2) and the scan (9) share one layout.
using JobRecord = std::variant<DriveModeRequest, OverProvRequest, OverProvExRequest, EraseUnitRequest>;

// What a job reaches of the service's table of drives and volumes. The
// service supplies it; the jobs never see the service itself.
class JobVolumes {
public:
    virtual ~JobVolumes() = default;
    // The reservation file the service holds open for a letter index;
    // null outside 0-25.
    virtual platform::OsFile* Holder(int32_t letter) = 0;
    // Drops and reopens the reservation files of the listed volumes, after
    // a job made, removed or let go of one.
    virtual void ReopenHolders() = 0;
    // The letter field of a log entry: 0x40000000 with bit k for each listed
    // volume of the disk with letter index k.
    virtual int32_t DiskLetters(int32_t disk) = 0;
};

struct JobContext {
    // Status, progress, cancel and stop, keep-awake, poll handshake, and
    // the volume list and maps the job works on.
    MaintenanceJob& job;
    JobRecord record;
    // The disk's drive record as the starter read it, for the log entries.
    _DRIVE_INFO drive{};
    JobVolumes& volumes;
    JobPace& pace;

    template <class Record>
    const Record& Request() const { return std::get<Record>(record); }
    // Writes a task-log entry for the job's drive.
    int Log(int32_t function, int32_t letter, int32_t result) const;
};

// What a job ends with. The frame stores it into what the result requests
// answer from: TRIM's table (request 7), the over-provisioning jobs' and the
// scan's status, disk and letter (14, 15), the erase's status (22).
struct JobOutcome {
    _JOB_RESULT result{};
    _TRIM_RESULT trim{};
};

using JobBody = std::function<JobOutcome(JobContext& context)>;

}  // namespace care::host
