/*
 * Runs the short diagnostic scan through the service on the first enumerated disk and brackets it
 * with smartctl's self-test log, read before and after. The service is started, the scan is
 * started and followed with FollowJob, and the result is fetched. The service is stopped before
 * the second log is read. PutSelfTestLog splits smartctl's table into columns at runs of two or
 * more spaces.
 */
#include "scan_guest.h"

#include <sstream>
#include <string>
#include <vector>

#include "guest_common.h"
#include "link/carelink.h"
#include "platform/storage/storage.h"

namespace care::guest {

namespace {

constexpr int kStarted = 2000;

// Columns of a table line, parted by two or more blanks.
std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> columns;
    // Example: "# 1  Short offline  Completed" gives "# 1", "Short offline", "Completed"; a single
    // space stays inside its column.
    for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
        const std::size_t gap = line.find("  ", at);
        // On the last column the gap is npos, so substr takes the rest of the line and the loop
        // ends.
        columns.push_back(line.substr(at, gap == std::string::npos ? gap : gap - at));
        at = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
    }
    return columns;
}

// smartctl's self-test log: the count of entries ("# 1  Short offline
// Completed without error  00% ...") and the newest one's description,
// status and remaining work as "<description>|<status>|<remaining>".
void PutSelfTestLog(const std::string& key, const std::string& device) {
    std::istringstream in(Run("smartctl -l selftest " + device));
    int entries = 0;
    for (std::string line; std::getline(in, line);) {
        // Only log entry lines start with "# "; headers and blank lines are skipped.
        if (line.rfind("# ", 0) != 0) continue;
        const auto columns = Columns(line);
        // Every entry is counted, but only the first, which is the newest, is reported, and only
        // when it has at least four columns.
        if (++entries == 1 && columns.size() >= 4)
            Put(key + ".newest", columns[1] + "|" + columns[2] + "|" + columns[3]);
    }
    Put(key + ".entries", entries);
}

}  // namespace

void ScanChecks() {
    const auto drives = platform::EnumeratePhysicalDrives();
    Put("scan.drives", static_cast<long long>(drives.size()));
    if (drives.empty()) return;
    const std::string device = drives[0].devicePath;
    PutSelfTestLog("oracle.before", device);

    pid_t service = 0;
    int result[3] = {};
    const bool running = StartService(service, [&] { return SSDSVCScanGetResult(result); });
    Put("scan.running", running ? 1 : 0);
    if (running) {
        const int rc = SSDSVCScan(static_cast<int>(drives[0].number), 1);
        Put("scan.start", rc);
        if (rc == kStarted) {
            const FollowedJob job = FollowJob();
            Put("scan.ended", job.ended ? 1 : 0);
            Put("scan.states", job.states);
            // The result is fetched again now that the job has ended; the calls made inside
            // StartService only probed whether the service was up.
            Put("scan.result", SSDSVCScanGetResult(result));
            Put("scan.status", result[0]);
        }
    }
    Put("scan.exit", StopService(service));
    PutSelfTestLog("oracle.after", device);
}

}  // namespace care::guest
