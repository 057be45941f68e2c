// The job pages' poll tick: every 400 ms the job status (request 1) is read
// and handed to the page, also while the page is hidden and while one of
// its dialogs is open (Qt timers fire inside modal loops). The status is
// read on a worker thread and handed over by a queued signal, so a status
// request held up behind a slow drive never stalls the window.
//
// How a page uses it:
//   JobPollTick tick_{this, [this](const JobTick& t) { OnTick(t); }};
//   ...after a successful start request: tick_.MarkStarted();
//   ...in OnTick, at the end of a job:
//        if (t.jobEnded && host.CurrentPage() == kMyPage)
//            tick_.OpenDialog([&] { CResultDlg dlg(...); dlg.exec(); });
//   ...every other dialog the page opens from its buttons (Scheduler, Log)
//      also goes through OpenDialog, so the tick knows one is open.
//
// What the tick guarantees, so no page has to think about re-entry:
// - Last() is the new status before the handler runs, so a tick that fires
//   inside a dialog opened by an earlier tick sees the job as ended already
//   and never reports the same end twice.
// - OpenDialog runs nothing while a dialog of the page is open: a second
//   dialog is never stacked on the first.
// - A failed status request (service gone, time-out) skips the tick: the
//   controls stay as they are.
// - A status read before MarkStarted is dropped: it says nothing about the
//   job just started, and would take it for ended.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "common/job_records.h"
#include "desk/shell/worker_poll.h"

namespace care::desk {

using host::_TRIM_STATUS;

// A state the service never reports: the first tick sees a change to
// idle and sets the page's buttons up.
inline constexpr int32_t kStartState = 9;
inline constexpr int kJobPollMs = 400;

struct JobTick {
    _TRIM_STATUS now;    // what the service answered
    _TRIM_STATUS last;   // the status seen at the previous tick
    // The service is idle now and was not at the previous tick (a job
    // ended, or this is the first tick).
    bool becameIdle;
    // The page started a job (MarkStarted) and the service is idle now:
    // the job this page started has ended. Reported once.
    bool jobEnded;
};

class JobPollTick : public QObject {
    Q_OBJECT

public:
    // Reads the status, on the worker thread; a result code, success when
    // code % 100 == 0.
    using Poll = std::function<int(_TRIM_STATUS&)>;
    using Handler = std::function<void(const JobTick&)>;

    // Starts polling at once with the service's status request.
    JobPollTick(QObject* parent, Handler handler, Poll poll = {});

    // One tick now (the timer's work): asks for a status read, whose answer
    // reaches the handler later on this thread. Tests call it to step the
    // page and wait for Polled.
    void Tick() { worker_.Request(); }
    void Stop() { timer_.stop(); }

    const _TRIM_STATUS& Last() const { return last_; }
    bool LastIdle() const { return last_.state == host::kJobIdle; }

    // The page's start request succeeded: the next idle tick is this
    // page's job ending.
    void MarkStarted();
    bool Started() const { return started_; }

    // Runs `open` (which shows a modal dialog) with the dialog flag raised;
    // does nothing and answers false while a dialog of the page is open.
    bool OpenDialog(const std::function<void()>& open);
    bool DialogOpen() const { return dialogOpen_; }

signals:
    // A status read ended and was dealt with (handed to the page, or
    // skipped as failed or stale).
    void Polled();

private:
    void OnStatus(uint64_t serial, int code, const _TRIM_STATUS& now);

    QTimer timer_;
    Handler handler_;
    Poll poll_;
    WorkerPoll worker_;
    // Reads up to this number began before the page's last start.
    uint64_t staleUpTo_ = 0;
    _TRIM_STATUS last_{0, kStartState, 0, 0, 0, 0, 0};
    bool started_ = false;
    bool dialogOpen_ = false;
};

}  // namespace care::desk
