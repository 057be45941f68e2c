// What the halves of the guest program share: the "CARE <key> <value>"
// console lines, sysfs reading and careagent started from the initramfs.
#pragma once

#include <sys/types.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/packed_field.h"
#include "platform/settings/text.h"

namespace care::guest {

// One line for the host test, flushed at once so that it arrives even if
// the guest stops right after.
void Put(const std::string& key, const std::string& value);
void Put(const std::string& key, long long value);

// Standard output of a shell command (a decoder of the guest).
std::string Run(const std::string& command);

// The first line of a (sysfs) file without surrounding blanks.
std::string FirstLine(const std::string& file);

// The last part of a device path: sdb for /dev/sdb.
std::string Name(const std::string& devicePath);

// The disk (sdb, nvme0n1) that a device path of the USB drive list names,
// asked of the device it opens; "none" when it names no listed disk.
std::string DiskOfPath(const std::string& path);

// A packed UTF-16 text field of a wire record, as UTF-8.
template <class Record, std::size_t N>
std::string Text(const Record& record, char16_t (Record::*field)[N]) {
    return platform::Utf16ToUtf8(PackedText(record, field));
}

// Starts /care/careagent and polls `request` (a carelink call) until the
// service answers it; false when it never does.
bool StartService(pid_t& service, const std::function<int()>& request);

// Stops the service and gives its exit status (999 when it did not exit).
int StopService(pid_t service);

// A job just started through the service, followed as the programs do: by
// its job mutex and the job status (request 1) until the job ends.
struct FollowedJob {
    bool ended = false;
    std::string states;   // the job states seen, "1,3"
};
FollowedJob FollowJob();

}  // namespace care::guest
