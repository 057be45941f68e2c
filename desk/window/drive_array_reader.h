// Reads the drive array off the UI thread: one read at a time on a worker
// thread of its own, its outcome handed back on the owner's thread. A read
// asked for while one runs follows it once, however often it was asked for.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

#include "desk/shell/drive_array.h"
#include "desk/shell/worker_poll.h"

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
    uint64_t Request() { return poll_.Request(); }
    // A read runs or one is asked for after it.
    bool Busy() const { return poll_.Busy(); }

signals:
    // Read number `serial` ended; emitted on the owner's thread.
    void Finished(uint64_t serial, const care::desk::DriveRead& read);

private:
    DriveSource& source_;
    std::atomic<bool> cancel_ = false;
    WorkerPoll poll_;
};

}  // namespace care::desk
