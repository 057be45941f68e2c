// The time a job waits by and the clock it measures on (the scan's polls of
// the drive). The service waits for real and stops waiting when the job is
// cancelled; tests hand in their own clock and move it without sleeping.
#pragma once

#include <chrono>

namespace care::host {

class MaintenanceJob;

class JobPace {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~JobPace() = default;
    // Waits `duration`; may return early when the job is to stop.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    virtual Clock::time_point Now() = 0;
};

// The service's pace: the steady clock, and waits cut short by a cancel.
class JobClockPace final : public JobPace {
public:
    explicit JobClockPace(const MaintenanceJob& job) : job_(job) {}
    void Sleep(std::chrono::milliseconds duration) override;
    Clock::time_point Now() override { return Clock::now(); }

private:
    const MaintenanceJob& job_;
};

}  // namespace care::host
