/*
 * Writes the task-log section from the shared store. OpenTaskLog keeps the store open for the
 * whole part, WriteLogPart reads up to kReportedEntries items, and WriteEntry writes each one as
 * plain lines followed by its result message and code. Items the store cannot give are skipped,
 * but a failed write ends the part at once.
 */
#include "desk/support/report_log_part.h"

#include <algorithm>
#include <string>

#include "desk/decode/printf_text.h"
#include "desk/pages/task_log_texts.h"
#include "desk/support/report_file.h"
#include "desk/support/report_text.h"
#include "planner/careplanner.h"

namespace care::desk {

namespace {

constexpr uint32_t kLogTitle = 556, kFriendlyLabel = 3883, kModelLabel = 3884, kSerialLabel = 3885;
constexpr int kReportedEntries = 10;
// The store's success code for opening it and for reading items.
constexpr int kStoreDone = 3000;

// Keeps the store open for the part and closes it whatever happens, so a
// failed write never leaves the cross-process log lock held.
class OpenTaskLog {
public:
    // The store counts as open only when it answers kStoreDone, and the destructor closes only a
    // store that was opened.
    OpenTaskLog() : open_(SSDLogOpen() == kStoreDone) {}
    ~OpenTaskLog() {
        if (open_) SSDLogClose();
    }
    OpenTaskLog(const OpenTaskLog&) = delete;
    OpenTaskLog& operator=(const OpenTaskLog&) = delete;
    bool IsOpen() const { return open_; }

private:
    bool open_;
};

// "(C: D:) name", or the name alone when no letter is known.
std::string WithVolumes(const std::string& volumes, const std::string& name) {
    return volumes.empty() ? name : "(" + volumes + ") " + name;
}

bool WriteEntry(ReportFile& file, const TextLookup& text, const SSDLOG_INFO& e) {
    const uint32_t task = TaskNameId(e.Function);
    const std::string volumes = TaskLogVolumes(e.Letter);
    // The date, then the task name; a function with no text id leaves an empty line.
    std::string entry = BoundedField(e.Date) + "\r\n" + (task ? text(task) : std::string()) + "\r\n";
    const std::string friendly = BoundedField(e.Friendly);
    // The friendly line appears only when its field is not empty; the model and serial lines are
    // always written, and only the model carries the volumes.
    if (!friendly.empty()) entry += text(kFriendlyLabel) + WithVolumes(volumes, friendly) + "\r\n";
    entry += text(kModelLabel) + WithVolumes(volumes, BoundedField(e.Model)) + "\r\n";
    entry += text(kSerialLabel) + BoundedField(e.Serial) + "\r\n";
    // The result message is widened so any bare LF in it becomes CR LF; the code follows as four
    // digits, e.g. 12 gives " (0012)".
    return file.Write(entry) && file.WriteWidened(text(TaskLogResultMessage(e.Function, e.Result).stringId)) &&
           file.Write(Printf(" (%04d)\r\n\r\n", e.Result));
}

}  // namespace

bool WriteLogPart(ReportFile& file, const TextLookup& text) {
    const OpenTaskLog log;
    if (!log.IsOpen()) return true;
    const int count = SSDLogGetCount();
    // A store with no entries gets not even the title.
    if (count <= 0) return true;
    if (!file.Write(text(kLogTitle) + "\r\n") || !file.Write(ReportSeparator(text))) return false;
    for (int i = 0; i < std::min(count, kReportedEntries); ++i) {
        SSDLOG_INFO entry{};
        // An item that cannot be read is skipped but still counts toward the ten.
        if (SSDLogGetItem(i, &entry) != kStoreDone) continue;
        if (!WriteEntry(file, text, entry)) return false;
    }
    return true;
}

}  // namespace care::desk
