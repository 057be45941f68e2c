// The TRIM engine for one volume: fills the volume's free space (less a
// reserve) with a filler file it never writes, turns the file's extents into
// sorted sector ranges and sends them to the disk as DATA SET MANAGEMENT
// TRIM. Codes: 1000 done, 1002 stopped by the callback, 1003 no memory,
// 1004 no filler directory, 1005 no filler file, 1007 too little free space,
// 1008 not NTFS, 1010 on battery, 1011 no range, 255 not prepared or no
// TRIM support, else the drive layer's code.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/system/os_file.h"
#include "agent/command/volume_info.h"
#include "agent/jobs/trim/trim_ranges.h"
#include "agent/jobs/trim/trim_settings.h"

namespace care::host {

// Events: 0 preparation starts, 1 free space checked, 2 extents read (value
// = extents so far), 3 extents done, 4 sending (value = percent), 5 sending
// done, 6 filler deleted (letter 0), -1 one range cut (letter 0). Non-zero
// answer: stop.
using TrimCallback = int (*)(int event, int32_t letter, uint64_t value, void* user);

inline constexpr char kTrimFillerName[] = "ZelSsd.dat";

// The poll handshake of the jobs that hand a prepared volume over to the
// polling clients: this many status requests, waited for at most this long
// (a scheduled run with no program polling must not wait forever).
inline constexpr int32_t kPollsPerHandOver = 5;
inline constexpr std::chrono::seconds kPollWaitBound{30};

// What the engine asks of the machine; the service's job fills them in.
struct TrimMachine {
    std::function<bool()> onBattery;      // default: never
    std::function<void()> keepAwake;      // one step of work
    std::function<bool()> cancelled;      // a stop was asked for; default: never
};

class CTrimJob {
public:
    CTrimJob();
    ~CTrimJob();
    CTrimJob(const CTrimJob&) = delete;
    CTrimJob& operator=(const CTrimJob&) = delete;

    TrimTuning tuning;
    std::filesystem::path fillerFile;
    std::filesystem::path fillerDir;
    std::vector<_TRIM_FILE_EXTENT> rawExtents;
    std::vector<_TRIM_FILE_EXTENT> ranges;      // sorted by start before sending
    TrimCallback callback = nullptr;
    void* user = nullptr;
    platform::OsFile filler;   // the filler or reservation file held open
    int prepared = 0;
    // The disk and volume the ranges were prepared for.
    int32_t preparedDisk = -1;
    uint64_t preparedFirstSector = 0;
    TrimMachine machine;
    // Creates the file whose clusters the preparation turns into ranges:
    // the filler when unset; over-provisioning puts its reservation here.
    std::function<int(const _DEVICE_PARTITION&)> createFile;

    int PrepareVolumeTrim(const _DEVICE_PARTITION& volume, TrimCallback cb, void* userData);
    int CreateTrimFiller(const _DEVICE_PARTITION& volume);
    int CollectFileExtents(const _DEVICE_PARTITION& volume);
    int SendVolumeTrim(const _DEVICE_PARTITION& volume);
    int SendDsmTrim(const _DEVICE_PARTITION& volume);
    // Always 1000.
    int DeleteTrimFiller();

    // True when the prepared ranges belong to this volume of this disk.
    bool PreparedFor(const _DEVICE_PARTITION& volume) const;
    int Report(int event, int32_t letter, uint64_t value) const {
        return callback ? callback(event, letter, value, user) : 0;
    }

private:
    void KeepAwake() const { if (machine.keepAwake) machine.keepAwake(); }
    bool OnBattery() const { return machine.onBattery && machine.onBattery(); }
};

// Removes filler directories that an earlier run of the service left on the
// mounted volume at `root` (a crash, or a kill): directories named by the
// filler rule that hold nothing but the filler file. Links are not followed.
void RemoveLeftoverTrimFillers(const std::filesystem::path& root);

// The same on every mounted NTFS volume of the drives, listed once: at
// service start nothing of a run survives, so every filler found is a
// leftover (the system has no delete-on-reboot to do it for us).
void RemoveLeftoverTrimFillersOnAllVolumes();

// IDENTIFY word 169 bit 0: the drive supports DATA SET MANAGEMENT TRIM.
bool DriveSupportsTrim(const uint8_t (&identify)[512]);

}  // namespace care::host
