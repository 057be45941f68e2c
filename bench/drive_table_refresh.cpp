// Cost per drive of the service's drive-table refresh and of asking the
// service for every drive's record (SSDSVCGetDriveInfo), for 1 to 32
// virtual drives of a listed model, against the floor: reading the same
// drives' IDENTIFY pages directly. Both sides run pinned to the same CPU,
// interleaved and repeated; min, median and max are printed. Nothing here passes
// or fails; the goals are a flat time per drive (within 1.3x from 1 to 32
// drives) and the 32-drive pass within 5x the direct read.
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "agent/command/ata_identify.h"
#include "agent/command/drive_access.h"
#include "agent/host/drive_table.h"
#include "agent/host/service_app.h"
#include "bench/bench_support.h"
#include "platform/settings/file_stamp.h"
#include "common/object_names.h"
#include "link/carelink.h"
#include "platform/objects/roots.h"
#include "platform/storage/storage.h"
#include "platform/volumes/device_path.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 7;
constexpr const char* kListedModel = "SSDCare Demo SATA SSD 256GB";

void WriteDrives(int count) {
    const auto root = care::platform::CareRoot().value();
    std::ofstream out(care::platform::VirtualDriveListPath(), std::ios::trunc);
    out << "[VirtualDrives]\nRealDrives=0\n";
    for (int i = 0; i < count; ++i)
        out << "\n[Drive" << i << "]\nFlavour=SataSsd\nModel=" << kListedModel << "\nSerial=BENCH" << i
            << "\nImage=" << (root / ("bench" + std::to_string(i) + ".img")).string()
            << "\nCapacityBytes=67108864\nSmart=1\nSctStatus=1\nDipm=1\n";
    out.close();
    // A list read in the clock tick of its change is read again on its next
    // use: the samples start once a reading would be kept.
    const auto list = care::platform::VirtualDriveListPath();
    for (;;) {
        const auto stamp = care::platform::StampFile(list);
        if (!stamp || care::platform::StampSettled(*stamp, care::platform::FileClockNowNs())) break;
        sched_yield();
    }
}

template <class Body>
double Millis(Body&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// IDENTIFY of every drive, each opened, asked and closed as a refresh does:
// the drives found once for the pass, each opened from that finding.
double DirectIdentifyMillis(int drives, int& failures) {
    return Millis([&] {
        const auto found = care::platform::PhysicalDrives::Find();
        care::CDriveAccess access(care::DriveEnvironment{
            [&](std::string_view path) { return care::platform::OpenStorage(path, nullptr, nullptr, found.get()); },
            care::DefaultDriveListFile(), nullptr});
        std::array<uint8_t, 512> page{};
        for (int i = 0; i < drives; ++i) {
            if (access.driveHandle.Open(true, i) != 0 || care::AtaIdentifyDevice(access, page) != 0) ++failures;
            access.driveHandle.Close();
        }
    });
}

double RefreshMillis(care::host::CZelSSDSvcApp& app, int drives, int& failures) {
    const double ms = Millis([&] {
        if (!care::host::RefreshDriveList(app)) ++failures;
    });
    for (int i = 0; i < drives; ++i)
        if (!app.table.Present(i)) ++failures;
    return ms;
}

double GetDriveInfoMillis(int drives, int& failures) {
    static std::array<uint8_t, 3236> reply;
    return Millis([&] {
        for (int i = 0; i < drives; ++i)
            if (SSDSVCGetDriveInfo(i, reply.data()) != 0) ++failures;
    });
}

struct Series {
    std::vector<double> perDrive, ratio;
    void Add(double ms, double floorMs, int drives) {
        perDrive.push_back(ms / drives);
        ratio.push_back(ms / floorMs);
    }
    double MinPerDrive() const { return *std::min_element(perDrive.begin(), perDrive.end()); }
};

void Print(const char* what, int drives, const Series& s, double direct) {
    std::printf("%2d drives  %-14s ms/drive min %7.3f median %7.3f max %7.3f  direct read %7.3f ms/drive  "
                "ratio min %5.2f median %5.2f max %5.2f\n",
                drives, what, s.MinPerDrive(), care::bench::Percentile(s.perDrive, 0.5),
                *std::max_element(s.perDrive.begin(), s.perDrive.end()), direct,
                *std::min_element(s.ratio.begin(), s.ratio.end()), care::bench::Percentile(s.ratio, 0.5),
                *std::max_element(s.ratio.begin(), s.ratio.end()));
}

}  // namespace

int main() {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::PinTo({0});   // the agent forked below shares the CPU

    care::host::CZelSSDSvcApp app("CareBenchRefresh");
    app.deviceSemaphore = care::platform::NamedSemaphore::Create(care::names::kDeviceSemaphore, 1, 1);

    care::bench::PrintLoadAverage("at start");
    double refreshPerDrive1 = 0, refreshPerDrive32 = 0, infoPerDrive1 = 0, infoPerDrive32 = 0;
    double infoMedian1 = 0, infoMedian32 = 0;
    int failures = 0;
    for (int drives = 1; drives <= 32; drives *= 2) {
        WriteDrives(drives);
        care::bench::Agent agent;
        // Warm up: images created, settings read, the agent's own first refresh done.
        DirectIdentifyMillis(drives, failures);
        RefreshMillis(app, drives, failures);
        GetDriveInfoMillis(drives, failures);
        failures = 0;

        Series refresh, info;
        std::vector<double> direct;
        for (int s = 0; s < kSamples; ++s) {
            const double floorMs = DirectIdentifyMillis(drives, failures);
            direct.push_back(floorMs / drives);
            refresh.Add(RefreshMillis(app, drives, failures), floorMs, drives);
            info.Add(GetDriveInfoMillis(drives, failures), floorMs, drives);
        }
        const double directMedian = care::bench::Percentile(direct, 0.5);
        Print("refresh", drives, refresh, directMedian);
        Print("GetDriveInfo", drives, info, directMedian);
        if (failures) std::printf("           (%d calls failed)\n", failures);
        if (drives == 1) {
            refreshPerDrive1 = refresh.MinPerDrive(), infoPerDrive1 = info.MinPerDrive();
            infoMedian1 = care::bench::Percentile(info.perDrive, 0.5);
        }
        if (drives == 32) {
            refreshPerDrive32 = refresh.MinPerDrive(), infoPerDrive32 = info.MinPerDrive();
            infoMedian32 = care::bench::Percentile(info.perDrive, 0.5);
        }
    }
    std::printf("time per drive, 32 drives over 1 drive (min): refresh %.2f, GetDriveInfo %.2f\n",
                refreshPerDrive32 / refreshPerDrive1, infoPerDrive32 / infoPerDrive1);
    std::printf("time per drive, 32 drives over 1 drive (median): GetDriveInfo %.2f\n", infoMedian32 / infoMedian1);
    care::bench::PrintLoadAverage("at end");
    return 0;
}
