/*
 * Writes one task-log entry per call. LogJob opens the log; WriteJobLog fills a zeroed entry from
 * the drive record, the letter, the function and the result, creates it and closes the log.
 * JobContext::Log sends a job's entry through LogJob with the drive record its starter read.
 */
#include "agent/jobs/job_log.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "agent/command/drive_identify.h"
#include "agent/jobs/job_context.h"
#include "common/packed_field.h"
#include "planner/careplanner.h"
#include "platform/settings/text.h"

namespace care::host {

namespace {

// Copies a zero-terminated field into another, cut to fit with its zero.
template <std::size_t N, std::size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
    // The source is scanned for at most M bytes, so a field with no zero stops at its end; for
    // example N=4 and "ABCDEF" copies "ABC" and the zero.
    const std::size_t len = std::min(strnlen(from, M), N - 1);
    std::memcpy(to, from, len);
    to[len] = '\0';
}

}  // namespace

_DRIVE_INFO ReadJobDrive(int32_t disk) {
    _DRIVE_INFO info{};
    if (disk >= 0 && disk < kMaxDrives) {
        CDriveAccess access;
        GetDriveInfo(access, disk, info);
    }
    return info;
}

int WriteJobLog(const _DRIVE_INFO& drive, int32_t function, int32_t letter, int32_t result) {
    SSDLOG_INFO entry{};
    entry.Letter = letter;
    CopyText(entry.Model, drive.model);
    if (drive.flags & (kDriveBehindUsb | kDriveNvme)) {
        std::string text = platform::Utf16ToUtf8(PackedText(drive, &_DRIVE_INFO::friendlyName));
        // Cut on a character boundary so the field stays valid UTF-8.
        std::size_t len = std::min(text.size(), sizeof entry.Friendly - 1);
        while (len > 0 && len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
        // The entry starts zeroed and len is at most the field's size minus one, so the copied
        // name keeps a terminating zero.
        std::memcpy(entry.Friendly, text.data(), len);
    }
    entry.UseFriendly = (drive.flags & kDriveBrandUsb) ? 1 : 0;
    CopyText(entry.Serial, drive.serial);
    entry.Result = result;
    entry.Function = function;
    const int rc = SSDLogCreate(&entry);
    // The log is closed whatever the creation answered, because each entry is its own
    // open-create-close cycle.
    SSDLogClose();
    return rc;
}

int LogJob(const _DRIVE_INFO& drive, int32_t function, int32_t letter, int32_t result) {
    const int opened = SSDLogOpen();
    // Any open result that is a multiple of 100 counts as opened: 0 or 100 go on to the write,
    // while 101 is handed back and no entry is written.
    if (opened % 100 != 0) return opened;
    return WriteJobLog(drive, function, letter, result);
}

int JobContext::Log(int32_t function, int32_t letter, int32_t result) const {
    return LogJob(drive, function, letter, result);
}

}  // namespace care::host
