#include "desk/window/drive_array_reader.h"

namespace care::desk {

DriveArrayReader::DriveArrayReader(DriveSource& source, QObject* parent)
    : QObject(parent), source_(source), poll_([this]() -> WorkerPoll::Answer {
          auto read = std::make_shared<const DriveRead>(ReadDriveArray(source_, &cancel_));
          return [this, read](uint64_t serial) { emit Finished(serial, *read); };
      }) {}

// The poll waits for its running read as it goes, after the cancel.
DriveArrayReader::~DriveArrayReader() { cancel_.store(true); }

}  // namespace care::desk
