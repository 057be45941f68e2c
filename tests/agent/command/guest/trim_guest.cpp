#include "trim_guest.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "agent/host/job_records.h"
#include "common/object_names.h"
#include "link/carelink.h"
#include "platform/objects/named_objects.h"
#include "platform/storage/storage.h"

namespace care::guest {

namespace {

constexpr int kNotRunning = 2004;
constexpr int kPolls = 6000;   // 20 minutes of 200 ms: TCG is slow

void Put(const std::string& key, const std::string& value) {
    std::printf("CARE %s %s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}
void Put(const std::string& key, long long value) { Put(key, std::to_string(value)); }

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

// One run: start, poll the status until the job ends, then the result table.
void RunTrim(int disk, int analysis, const std::string& phase) {
    const int rc = SSDSVCTrim(disk, analysis);
    Put("trim." + phase + ".start", rc);
    if (rc != 2000) return;
    for (int i = 0; i < 50 && !JobRunning(); ++i) usleep(100000);
    std::set<int> states;
    int status[7] = {};
    for (int i = 0; i < kPolls && JobRunning(); ++i) {
        if (SSDSVCTrimGetStatus(status) == 2000) states.insert(status[1]);
        usleep(200000);
    }
    Put("trim." + phase + ".ended", JobRunning() ? 0 : 1);
    std::string seen;
    for (int s : states) seen += (seen.empty() ? "" : ",") + std::to_string(s);
    Put("trim." + phase + ".states", seen);
    host::_TRIM_RESULT result{};
    Put("trim." + phase + ".result", SSDSVCTrimGetResult(&result));
    Put("trim." + phase + ".count", result.count);
    for (int i = 0; i < result.count && i < static_cast<int>(host::kTrimResultEntries); ++i)
        Put("trim." + phase + ".status." + std::to_string(i), result.entries[i].status);
    if (SSDSVCTrimGetStatus(status) == 2000) Put("trim." + phase + ".layout", status[5]);
}

}  // namespace

void TrimChecks() {
    const auto drives = platform::EnumeratePhysicalDrives();
    Put("trim.drives", static_cast<long long>(drives.size()));
    if (drives.empty()) return;
    const pid_t service = fork();
    if (service == 0) {
        execl("/care/careagent", "careagent", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status[7] = {};
    int rc = kNotRunning;
    for (int i = 0; i < 300 && rc == kNotRunning; ++i) {
        rc = SSDSVCTrimGetStatus(status);
        if (rc == kNotRunning) usleep(100000);
    }
    Put("trim.running", rc == kNotRunning ? 0 : 1);
    if (rc != kNotRunning) {
        const int disk = static_cast<int>(drives[0].number);
        RunTrim(disk, 1, "analysis");
        RunTrim(disk, 0, "sending");
    }
    kill(service, SIGTERM);
    int exitStatus = 0;
    waitpid(service, &exitStatus, 0);
    Put("trim.exit", WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : 999);
}

}  // namespace care::guest
