// A page's status read off the UI thread: the service answers one request
// at a time, so even a short status request waits behind a slow drive. One
// read runs at a time on a worker thread of its own; what it learnt is
// handed back on the owner's thread by a queued signal. A read asked for
// while one runs follows it once, however often it was asked for.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>

namespace care::desk {

class WorkerPoll : public QObject {
    Q_OBJECT

public:
    // Run on the owner's thread with the number of the read that gave it.
    using Answer = std::function<void(uint64_t serial)>;
    // Runs on the worker; returns what to do with its outcome.
    using Read = std::function<Answer()>;

    explicit WorkerPoll(Read read, QObject* parent = nullptr);
    // Waits for a running read: the read must not outlive what it uses.
    ~WorkerPoll() override;

    // Asks for a read; returns the number of the read that will answer it
    // (reads are numbered from 1 in the order they start).
    uint64_t Request();
    // The number of the last read that started (0: none yet).
    uint64_t LastStarted() const { return started_; }
    bool Busy() const { return running_ || pending_; }

signals:
    // A read's answer was handled (its Answer returned).
    void Answered(uint64_t serial);

private:
    void Start();
    void OnFinished();

    Read read_;
    QThreadPool pool_;
    QFutureWatcher<Answer> watcher_;
    uint64_t started_ = 0;
    bool running_ = false;
    bool pending_ = false;
};

}  // namespace care::desk
