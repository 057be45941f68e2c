#include "desk/window/drive_array_reader.h"

#include <QtConcurrent/QtConcurrentRun>

namespace care::desk {

DriveArrayReader::DriveArrayReader(DriveSource& source, QObject* parent) : QObject(parent), source_(source) {
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &DriveArrayReader::OnFinished);
}

DriveArrayReader::~DriveArrayReader() {
    if (cancel_) cancel_->store(true);
    pool_.waitForDone();
}

uint64_t DriveArrayReader::Request() {
    if (!running_) {
        Start();
        return started_;
    }
    pending_ = true;
    return started_ + 1;
}

void DriveArrayReader::Start() {
    ++started_;
    running_ = true;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    watcher_.setFuture(QtConcurrent::run(&pool_, [&source = source_, cancel = cancel_] {
        return ReadDriveArray(source, cancel.get());
    }));
}

void DriveArrayReader::OnFinished() {
    const uint64_t serial = started_;
    const DriveRead read = watcher_.result();
    running_ = false;
    // The read asked for meanwhile starts before this one's outcome is
    // handled, so whatever the handlers ask for joins it.
    if (pending_) {
        pending_ = false;
        Start();
    }
    emit Finished(serial, read);
}

}  // namespace care::desk
