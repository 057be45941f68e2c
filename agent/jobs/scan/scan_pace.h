// The time the diagnostic scan waits between its polls of the drive, and the
// clock it measures a test's length on. The service waits for real (and
// stops waiting when the job is cancelled); tests hand in their own clock
// and move it without sleeping.
#pragma once

#include <chrono>

namespace care::host {

class MaintenanceJob;

class ScanPace {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ScanPace() = default;
    // Waits `duration`; may return early when the job is to stop.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    virtual Clock::time_point Now() = 0;
};

// The service's pace: the steady clock, and waits cut short by a cancel.
class JobScanPace final : public ScanPace {
public:
    explicit JobScanPace(const MaintenanceJob& job) : job_(job) {}
    void Sleep(std::chrono::milliseconds duration) override;
    Clock::time_point Now() override { return Clock::now(); }

private:
    const MaintenanceJob& job_;
};

}  // namespace care::host
