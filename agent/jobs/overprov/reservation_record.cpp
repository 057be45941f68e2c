/*
 * Keeps one registry value per volume under the app key's Reservations subkey, holding the inode
 * and size of the reservation file the service made. RecordReservation writes it after an
 * allocation, IsRecordedReservation checks a held file against it, and ForgetReservation deletes
 * it once the file is removed.
 */
#include "agent/jobs/overprov/reservation_record.h"

#include <sys/stat.h>

#include <string>

#include "common/app_settings.h"
#include "platform/settings/registry.h"

namespace care::host {

namespace {

std::string RecordKey() { return GetAppRegKey() + "\\Reservations"; }

std::string VolumeName(const _DEVICE_PARTITION& volume) {
    // Example: device 1 at sector 2048 gives "1:2048", so two volumes on one disk get separate
    // values.
    return std::to_string(volume.deviceNumber) + ":" + std::to_string(volume.volume.firstSector);
}

// "<inode> <size>" of the open file; empty when it cannot be looked at.
std::string Identity(int fd) {
    struct stat st {};
    // A bad descriptor or anything but a regular file yields empty, which is neither recorded nor
    // matched.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_size);
}

}  // namespace

void RecordReservation(const _DEVICE_PARTITION& volume, int fd) {
    const std::string identity = Identity(fd);
    if (identity.empty()) return;
    platform::RegSet(platform::Hive::LocalMachine, RecordKey(), VolumeName(volume), platform::RegValue::Sz(identity));
}

bool IsRecordedReservation(const _DEVICE_PARTITION& volume, int fd) {
    const std::string identity = Identity(fd);
    platform::RegValue recorded;
    // A missing value, or one that is not a string, counts as not recorded.
    return !identity.empty() &&
           platform::RegQuery(platform::Hive::LocalMachine, RecordKey(), VolumeName(volume), recorded) ==
               platform::RegResult::Ok &&
           recorded.type == platform::RegType::Sz && recorded.text == identity;
}

void ForgetReservation(const _DEVICE_PARTITION& volume) {
    platform::RegDeleteValue(platform::Hive::LocalMachine, RecordKey(), VolumeName(volume));
}

}  // namespace care::host
