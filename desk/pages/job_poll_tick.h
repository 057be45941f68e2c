// The job pages' poll tick: every 400 ms the job status (request 1) is read
// and handed to the page, also while the page is hidden and while one of
// its dialogs is open (Qt timers fire inside modal loops).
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
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "common/job_records.h"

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
    // Reads the status; a result code, success when code % 100 == 0.
    using Poll = std::function<int(_TRIM_STATUS&)>;
    using Handler = std::function<void(const JobTick&)>;

    // Starts polling at once with the service's status request.
    JobPollTick(QObject* parent, Handler handler, Poll poll = {});

    // One tick now (the timer's work); tests call it to step the page.
    void Tick();
    void Stop() { timer_.stop(); }

    const _TRIM_STATUS& Last() const { return last_; }
    bool LastIdle() const { return last_.state == host::kJobIdle; }

    // The page's start request succeeded: the next idle tick is this
    // page's job ending.
    void MarkStarted() { started_ = true; }
    bool Started() const { return started_; }

    // Runs `open` (which shows a modal dialog) with the dialog flag raised;
    // does nothing and answers false while a dialog of the page is open.
    bool OpenDialog(const std::function<void()>& open);
    bool DialogOpen() const { return dialogOpen_; }

private:
    QTimer timer_;
    Handler handler_;
    Poll poll_;
    _TRIM_STATUS last_{0, kStartState, 0, 0, 0, 0, 0};
    bool started_ = false;
    bool dialogOpen_ = false;
};

}  // namespace care::desk
