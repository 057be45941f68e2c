/*
 * Runs request 8 three times on the volume of the first enumerated disk: reserve 10 percent,
 * release with 0 percent, then reserve again. Each RunOverProv reports free space, starts the job
 * and follows it with FollowJob. It then fetches the result and stats the reservation file. The
 * service is stopped only after the third run, so the last reservation is still in place while its
 * file is checked.
 */
#include "over_prov_guest.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "guest_common.h"
#include "link/carelink.h"
#include "platform/storage/storage.h"
#include "platform/volumes/volumes.h"

namespace care::guest {

namespace {

constexpr int kStarted = 2000;
constexpr char kMount[] = "/mnt/ntfs";
constexpr char kReservation[] = "/mnt/ntfs/SSDCareReserved.sys";

// One job of request 8: started, followed to its end, its result, and the
// reservation file as the guest sees it afterwards.
void RunOverProv(const std::string& phase, int disk, int letter, int percent, int allocate) {
    const std::string k = "op." + phase + ".";
    struct statvfs vfs {};
    // Free space available to unprivileged users, in bytes: available blocks times fragment size.
    // Nothing is printed if statvfs fails.
    if (statvfs(kMount, &vfs) == 0) Put(k + "free", static_cast<long long>(vfs.f_bavail * vfs.f_frsize));
    const int rc = SSDSVCOverProv(disk, letter, percent, allocate);
    Put(k + "start", rc);
    // Only a job started with kStarted is followed; any other code ends the run once it has been
    // reported.
    if (rc != kStarted) return;
    const FollowedJob job = FollowJob();
    Put(k + "ended", job.ended ? 1 : 0);
    int result[3] = {};
    // Only result[0] and result[2] are reported; result[1] is left out.
    SSDSVCOverProvGetResult(result);
    Put(k + "result", result[0]);
    Put(k + "letter", result[2]);
    struct stat st {};
    const bool exists = stat(kReservation, &st) == 0;
    Put(k + "exists", exists ? 1 : 0);
    if (exists) Put(k + "size", static_cast<long long>(st.st_size));
}

}  // namespace

void OverProvChecks() {
    const auto drives = platform::EnumeratePhysicalDrives();
    if (drives.empty()) return;
    const int disk = static_cast<int>(drives[0].number);
    int letter = -1;
    for (const auto& v : platform::ListVolumes())
        if (static_cast<int>(v.diskNumber) == disk) letter = v.letter - 'A';
    Put("op.letterindex", letter);
    pid_t service = 0;
    int status[7] = {};
    // The status request is used only to tell when the service is up.
    const bool running = StartService(service, [&] { return SSDSVCTrimGetStatus(status); });
    Put("op.running", running ? 1 : 0);
    if (running && letter >= 0) {
        RunOverProv("allocate", disk, letter, 10, 1);
        RunOverProv("release", disk, letter, 0, 0);
        RunOverProv("again", disk, letter, 10, 1);
    }
    // The service lets go of the reservation as it stops.
    Put("op.exit", StopService(service));
}

}  // namespace care::guest
