#include "agent/jobs/job_pace.h"

#include <thread>

#include "agent/jobs/maintenance_job.h"

namespace care::host {

void JobClockPace::Sleep(std::chrono::milliseconds duration) {
    using namespace std::chrono_literals;
    const auto end = Clock::now() + duration;
    // Short slices, so a cancel or the service's stop is seen at once.
    for (auto now = Clock::now(); now < end && job_.CancelFlag() == 0; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(100ms, end - now));
}

}  // namespace care::host
