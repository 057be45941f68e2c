#include "desk/shell/worker_poll.h"

#include <QtConcurrent/QtConcurrentRun>

namespace care::desk {

WorkerPoll::WorkerPoll(Read read, QObject* parent) : QObject(parent), read_(std::move(read)) {
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &WorkerPoll::OnFinished);
}

WorkerPoll::~WorkerPoll() { pool_.waitForDone(); }

uint64_t WorkerPoll::Request() {
    if (!running_) {
        Start();
        return started_;
    }
    pending_ = true;
    return started_ + 1;
}

void WorkerPoll::Start() {
    ++started_;
    running_ = true;
    watcher_.setFuture(QtConcurrent::run(&pool_, read_));
}

void WorkerPoll::OnFinished() {
    const uint64_t serial = started_;
    const Answer answer = watcher_.result();
    running_ = false;
    // The follow-up starts before the answer is handled: an answer that
    // opens a modal dialog must not hold the polling up while it is shown.
    if (pending_) {
        pending_ = false;
        Start();
    }
    if (answer) answer(serial);
    emit Answered(serial);
}

}  // namespace care::desk
