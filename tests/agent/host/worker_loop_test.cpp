// The worker loop driven pass by pass through a scripted pace: which pass
// runs the scheduler, when a pending drive refresh runs, and that a stream
// of requests cannot hold a pending refresh back. No real time passes.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "agent/host/service_app.h"
#include "agent/host/worker_thread.h"
#include "common/object_names.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/roots.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

using namespace std::chrono_literals;

// One doorbell wait of the loop: it times out (idle) or brings a request.
enum class Step { Idle, Request };

// Plays a script of waits; each wait moves the clock by `stepTime`. When the
// script ends the loop is told to quit. `beforeWait` runs before wait n
// (counted from 1), so a test can change the world between passes.
class ScriptedPace final : public WorkerPace {
public:
    ScriptedPace(CZelSSDSvcApp& app, std::deque<Step> script) : app_(app), script_(std::move(script)) {}

    bool WaitDoorbell(std::chrono::milliseconds) override {
        ++waits;
        if (beforeWait) beforeWait(waits);
        if (script_.empty()) {
            app_.workerQuit = 1;
            return false;
        }
        const Step step = script_.front();
        script_.pop_front();
        now_ += stepTime;
        pending_ = step == Step::Request;
        return pending_;
    }
    bool ServePending(CZelSSDSvcApp&) override { return std::exchange(pending_, false); }
    Clock::time_point Now() override { return now_; }

    int waits = 0;
    std::chrono::milliseconds stepTime = kWorkerIdleWait;
    std::function<void(int wait)> beforeWait;

private:
    CZelSSDSvcApp& app_;
    std::deque<Step> script_;
    Clock::time_point now_{};
    bool pending_ = false;
};

std::deque<Step> Repeat(Step step, int n) { return std::deque<Step>(n, step); }

std::deque<Step> operator+(std::deque<Step> a, const std::deque<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class WorkerLoopPasses : public ::testing::Test {
protected:
    void SetUp() override {
        // No drives at all: a refresh empties the drive table.
        test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {});
        app.schedulerPass = [this](CZelSSDSvcApp&) { schedulerWaits.push_back(pace ? pace->waits : -1); };
    }

    // Marks slot 5 as a present drive; only a refresh clears the mark.
    void Mark() { app.table.drives[5].listIndex = 1; }
    bool Refreshed() const { return app.table.drives[5].listIndex == 0; }

    void Run(ScriptedPace& p) {
        pace = &p;
        WorkerThread(app, p);
        pace = nullptr;
    }

    test::CareRoot root;
    CZelSSDSvcApp app{"CareWorkerTest"};
    ScriptedPace* pace = nullptr;
    std::vector<int> schedulerWaits;
};

TEST_F(WorkerLoopPasses, SchedulerRunsOnEvery302ndIdlePassAndRequestsDoNotCount) {
    // 302 idle passes, then 301 more with 40 requests among them, then one.
    ScriptedPace p(app, Repeat(Step::Idle, 302) + Repeat(Step::Request, 40) + Repeat(Step::Idle, 301) +
                            Repeat(Step::Idle, 1));
    Run(p);
    EXPECT_EQ(schedulerWaits, (std::vector<int>{302, 302 + 40 + 302}));
}

TEST_F(WorkerLoopPasses, PendingRefreshWaitsForDestructiveWorkThenRunsOnTheNextIdlePass) {
    std::optional<platform::NamedMutex> eraser;
    bool refreshedWhileHeld = false;
    int refreshedAt = 0;
    ScriptedPace p(app, Repeat(Step::Idle, 10));
    p.beforeWait = [&](int wait) {
        if (wait == 1) {
            // The start-up refresh is done; destructive work begins and a
            // device comes.
            eraser = platform::NamedMutex::Create(names::kDestructiveWorkMutex, false);
            ASSERT_TRUE(eraser.has_value());
            Mark();
            app.devicesChanged = 1;
        }
        if (wait > 1 && wait <= 5 && Refreshed()) refreshedWhileHeld = true;
        if (wait == 5) eraser.reset();
        if (wait > 5 && refreshedAt == 0 && Refreshed()) refreshedAt = wait;
    };
    Run(p);
    EXPECT_FALSE(refreshedWhileHeld);
    // Released before wait 5: the idle pass of wait 5 refreshes.
    EXPECT_EQ(refreshedAt, 6);
    EXPECT_EQ(app.devicesChanged.load(), 0);
}

TEST_F(WorkerLoopPasses, StreamOfRequestsStillPicksUpDeviceChanges) {
    // A client asking every 50 ms never lets the doorbell wait time out.
    ScriptedPace p(app, Repeat(Step::Request, 40));
    p.stepTime = 50ms;
    int changedAt = 0, refreshedAt = 0;
    p.beforeWait = [&](int wait) {
        if (wait == 10) {
            Mark();
            app.devicesChanged = 1;
            changedAt = wait;
        }
        if (changedAt && !refreshedAt && Refreshed()) refreshedAt = wait;
    };
    Run(p);
    ASSERT_NE(refreshedAt, 0);
    // Within the busy check interval (two 50 ms requests) and one more.
    EXPECT_LE(refreshedAt - changedAt, 3);
    EXPECT_TRUE(schedulerWaits.empty());
}

}  // namespace
}  // namespace care::host
