// Reads the drive array off the UI thread: one read at a time on a worker
// thread of its own, its outcome handed back on the owner's thread. A read
// asked for while one runs follows it once, however often it was asked for.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>

#include "desk/shell/drive_array.h"

namespace care::desk {

class DriveArrayReader : public QObject {
    Q_OBJECT

public:
    explicit DriveArrayReader(DriveSource& source, QObject* parent = nullptr);
    // Tells a running read to stop after its current request and waits for
    // it: the source must outlive every use of it.
    ~DriveArrayReader() override;

    // Asks for a read; returns the number of the read that will answer it
    // (reads are numbered from 1 in the order they start).
    uint64_t Request();
    // A read runs or one is asked for after it.
    bool Busy() const { return running_ || pending_; }

signals:
    // Read number `serial` ended; emitted on the owner's thread.
    void Finished(uint64_t serial, const care::desk::DriveRead& read);

private:
    void Start();
    void OnFinished();

    DriveSource& source_;
    QThreadPool pool_;
    QFutureWatcher<DriveRead> watcher_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    uint64_t started_ = 0;
    bool running_ = false;
    bool pending_ = false;
};

}  // namespace care::desk
