/*
 * Implements the poll tick. A QTimer asks a WorkerPoll for a status read every kJobPollMs, and the
 * read runs the Poll function on the worker thread. The answer comes back as a closure that calls
 * OnStatus on the page's thread, carrying the read's serial number. OnStatus drops failed and
 * stale reads, builds the JobTick and stores the new status before handing it to the page.
 * OpenDialog guards each modal dialog of the page with a flag.
 */
#include "desk/pages/job_poll_tick.h"

#include "common/result_codes.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

// An empty Poll falls back to the service's status request.
JobPollTick::Poll ServicePoll(JobPollTick::Poll poll) {
    if (poll) return poll;
    return [](_TRIM_STATUS& s) { return SSDSVCTrimGetStatus(reinterpret_cast<int*>(&s)); };
}

}  // namespace

JobPollTick::JobPollTick(QObject* parent, Handler handler, Poll poll)
    : QObject(parent), handler_(std::move(handler)), poll_(ServicePoll(std::move(poll))),
      worker_([this]() -> WorkerPoll::Answer {
          _TRIM_STATUS now{};
          const int code = poll_(now);
          return [this, code, now](uint64_t serial) { OnStatus(serial, code, now); };
      }) {
    connect(&worker_, &WorkerPoll::Answered, this, &JobPollTick::Polled);
    timer_.setInterval(kJobPollMs);
    connect(&timer_, &QTimer::timeout, this, &JobPollTick::Tick);
    timer_.start();
}

void JobPollTick::MarkStarted() {
    started_ = true;
    staleUpTo_ = worker_.LastStarted();
}

void JobPollTick::OnStatus(uint64_t serial, int code, const _TRIM_STATUS& now) {
    // Reads numbered up to staleUpTo_ began before MarkStarted, so they cannot show the new job
    // and are dropped.
    if (!Succeeded(code) || serial <= staleUpTo_) return;
    JobTick t{now, last_, false, false};
    const bool idle = now.state == host::kJobIdle;
    t.becameIdle = idle && last_.state != host::kJobIdle;
    t.jobEnded = idle && started_;
    if (idle) started_ = false;
    // Stored before the handler runs: a tick nested in a dialog the handler
    // opens compares against this status, not the one before the end.
    last_ = now;
    handler_(t);
}

bool JobPollTick::OpenDialog(const std::function<void()>& open) {
    if (dialogOpen_) return false;
    dialogOpen_ = true;
    struct Lower {
        bool& flag;
        // The flag is lowered when open returns, and also if it throws.
        ~Lower() { flag = false; }
    } lower{dialogOpen_};
    open();
    return true;
}

}  // namespace care::desk
