// Shared piece of the volume benchmarks: a virtual SSD in a private
// CARE_ROOT whose first partition is an NTFS volume mounted through ntfs-3g
// (so it has a letter), with the service's record of that volume. Needs
// root (loop device, FUSE).
#pragma once

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "agent/command/drive_access.h"
#include "agent/command/volume_info.h"
#include "bench/bench_support.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::bench {

// When this machine cannot mount the benchmark's volumes (it then has
// nothing to measure): says why and gives the skip status for main to
// return.
inline std::optional<int> SkippedWithoutMounts(const char* bench) {
    if (const auto why = test::MountSkipReason()) return Skipped(bench, *why);
    return std::nullopt;
}

// Pins this process, and what it starts from now on (ntfs-3g among them),
// to the CPU it runs on, and says which.
inline void PinToCurrentCpu() {
    const int cpu = sched_getcpu();
    PinTo({cpu});
    std::printf("pinned to CPU %d\n", cpu);
}

class NtfsBenchDrive {
public:
    // A drive of `bytes` with `parts`; the first is formatted and mounted.
    // False (and why on standard error) when that fails.
    bool Make(uint64_t bytes, const std::vector<test::PartitionSpec>& parts) {
        test::VirtualDriveSpec ssd;
        ssd.model = "SSDCare Demo SATA SSD 256GB";
        const auto made = volumes.AddDrive(ssd, bytes, parts)
                              ? volumes.MountPartition(0, 0, test::VolumeBench::Format::Ntfs)
                              : std::nullopt;
        if (!made) {
            std::fprintf(stderr, "the NTFS volume could not be made and mounted\n");
            return false;
        }
        mounted = *made;
        for (const auto& v : platform::ListVolumes())
            if (v.mountPoint == mounted.mountPoint) letter = v.letter;
        CDriveAccess access;
        if (letter == 0 || GetVolumeInfo(volume, access, letter - 'A') != 0) {
            std::fprintf(stderr, "the NTFS volume has no letter\n");
            return false;
        }
        return true;
    }

    test::CareRoot root;
    test::VolumeBench volumes{root.Path()};
    test::VolumeBench::Mounted mounted;
    char letter = 0;
    alignas(8) _DEVICE_PARTITION volume{};
};

}  // namespace care::bench
