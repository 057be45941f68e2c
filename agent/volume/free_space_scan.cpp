/*
 * Runs one free-space scan. The letter-taking Run opens the volume, flushes its buffers and passes
 * a device reader to the reader-taking Run. That Run zeroes the geometry, reports event 0, hands
 * the scan to the FAT or NTFS reader by file system, and reports event 2 on success. The readers
 * fill the geometry fields and the bitmap through AllocateBitmap, SetCluster and ClusterSectors,
 * and IsSectorAllocated then answers per sector from that state.
 */
#include "agent/volume/free_space_scan.h"

#include <new>

#include "agent/volume/fat_allocation.h"
#include "agent/volume/ntfs_allocation.h"
#include "agent/volume/volume_reader.h"
#include "common/result_codes.h"
#include "platform/system/power_status.h"
#include "platform/volumes/volumes.h"

namespace care::host {

CFreeSpaceScan::CFreeSpaceScan() {
    onBattery = [] { return platform::IsOnBattery(); };
}

void CFreeSpaceScan::Clear() {
    partition = {};
    bitmap.clear();
    bitmap.shrink_to_fit();
}

// Clips the cluster at the volume's end. With firstSector 100, sectorCount 50, dataStart 100 and 8
// sectors per cluster, cluster 6 starts at 148 and yields 2, while cluster 7 starts at 156 and
// yields 0.
uint64_t CFreeSpaceScan::ClusterSectors(uint64_t n) const {
    const uint64_t volumeEnd = partition.volume.firstSector + partition.volume.sectorCount;
    const uint64_t start = dataStart + n * sectorsPerCluster;
    if (start >= volumeEnd) return 0;
    return std::min<uint64_t>(sectorsPerCluster, volumeEnd - start);
}

bool CFreeSpaceScan::AllocateBitmap(bool keep) {
    // Rounds up to whole bytes, so 20 clusters take 3 bytes, plus the 10 spare ones: 13.
    const uint64_t bytes = clusterCount / 8 + (clusterCount % 8 ? 1 : 0) + 10;
    if (keep && bitmap.size() == bytes) return true;
    try {
        bitmap.assign(bytes, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

int CFreeSpaceScan::Run(FreeSpaceProgress cb, void* userData) {
    CDriveAccess access;
    callback = cb;
    user = userData;
    const int opened = access.driveHandle.Open(false, partition.volume.letterIndex);
    if (opened != 0) {
        access.driveHandle.Close();
        return opened;
    }
    // The map is read from the device underneath the mounted file system:
    // blocks it freed or took in memory must reach the device first. Flushed
    // through the volume just opened, so the machine's volumes are listed
    // once.
    access.driveHandle.Device()->FlushVolumeBuffers();
    DeviceVolumeReader reader(access);
    const int rc = Run(reader, cb, userData);
    access.driveHandle.Close();
    return rc;
}

int CFreeSpaceScan::Run(VolumeReader& reader, FreeSpaceProgress cb, void* userData) {
    callback = cb;
    user = userData;
    // Everything is zeroed first, so a reader that stops early leaves no geometry of an earlier
    // volume.
    usedSectors = 0;
    sectorsPerCluster = 0;
    dataStart = clusterCount = fatStart = mftStart = 0;
    fatSectors = fatCount = rootDirSectors = 0;
    Report(0, 0, 0);

    int rc;
    switch (partition.volume.fileSystem) {
        case kFsFat12:
        case kFsFat16:
        case kFsFat32: rc = ScanFatAllocation(*this, reader); break;
        case kFsNtfs: rc = ScanNtfsAllocation(*this, reader); break;
        default: rc = result::kRefused; break;   // exFAT and the rest
    }
    if (Succeeded(rc)) Report(2, partition.volume.sectorCount, usedSectors);
    return rc;
}

int IsSectorAllocated(const CFreeSpaceScan& scan, uint64_t lba) {
    if (scan.bitmap.empty() || scan.sectorsPerCluster == 0 || lba < scan.dataStart) return 1;
    const uint64_t n = (lba - scan.dataStart) / scan.sectorsPerCluster;
    if (n >= scan.clusterCount || (n >> 3) >= scan.bitmap.size()) return 1;
    return (scan.bitmap[n >> 3] >> (n & 7)) & 1;
}

}  // namespace care::host
