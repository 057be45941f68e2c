// The longest stall of caredesk's UI thread over a start-up, a device change
// and an operation's refresh with 32 virtual drives behind a real careagent,
// against what reading the same array on the UI thread stalls it (the floor
// of a blocking design). A 10 ms timer ticks on the UI thread throughout;
// the stall is the longest gap between two ticks. Everything runs offscreen,
// pinned to the same CPUs, the two sides interleaved and repeated; load
// average, min, median and max are printed. Nothing passes or fails here;
// the goal is a longest gap below 50 ms. The start-up's share spent making
// the window (skin images, pages) is printed apart: no drive is read there.
// A second part follows the job pages while a job runs and a slow drive
// holds the service up (IDENTIFY answered after 300 ms, the array re-read
// over and over): the window with its pages polling the job status every
// 400 ms, against the same status asked on the UI thread every 400 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "desk/app/window_parts.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/shell/string_table.h"
#include "desk/window/ssd_dlg.h"
#include "platform/objects/roots.h"
#include "platform/settings/locations.h"
#include "link/carelink.h"
#include "platform/system/device_events.h"
#include "platform/system/runtime_dir.h"
#include "resources/strings/builtin_strings.h"

namespace {

using namespace care::desk;

constexpr int kDrives = 32;
constexpr int kSamples = 5;
constexpr int kTickMs = 10;
constexpr int kSlowIdentifyMs = 300;
constexpr int kJobWindowMs = 4000;

void WriteDrives() {
    const auto root = care::platform::CareRoot().value();
    std::ofstream out(care::platform::VirtualDriveListPath(), std::ios::trunc);
    out << "[VirtualDrives]\nRealDrives=0\n";
    for (int i = 0; i < kDrives; ++i)
        out << "\n[Drive" << i << "]\nFlavour=SataSsd\nModel=Stall Bench SSD " << i << "\nSerial=STALL" << i
            << "\nImage=" << (root / ("stall" + std::to_string(i) + ".img")).string() << "\nCapacityBytes=67108864\n";
}

// A drive whose short self-test runs for an hour (the job) and one that
// answers IDENTIFY slowly.
void WriteJobDrives() {
    const auto root = care::platform::CareRoot().value();
    std::ofstream out(care::platform::VirtualDriveListPath(), std::ios::trunc);
    out << "[VirtualDrives]\nRealDrives=0\n\n[Drive0]\nFlavour=SataSsd\nModel=Poll Bench SSD\nSerial=POLL0\nImage="
        << (root / "poll0.img").string() << "\nCapacityBytes=67108864\nSelfTestSeconds=3600\n\n[Drive1]\n"
        << "Flavour=SataSsd\nModel=Poll Bench Slow SSD\nSerial=POLL1\nImage=" << (root / "poll1.img").string()
        << "\nCapacityBytes=67108864\nIdentifyDelayMs=" << kSlowIdentifyMs << "\n";
}

// Never shows a message: the benchmark answers nothing.
class SilentSeam : public MessageSeam {
public:
    int Show(QWidget*, const QString&, MessageIcon, MessageButtons) override { return IDOK; }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString FolderName(QWidget*, const QString&, const QString&) override { return {}; }
};

// The longest gap between two ticks of a timer on this thread.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        tick_.start(kTickMs);
    }
    qint64 Stop() {
        Tick();   // a stall that lasts until the end counts too
        tick_.stop();
        return longest_;
    }

private:
    void Tick() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

// Runs the event loop until `done` holds.
template <class Pred>
void RunUntil(Pred done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

struct Sample {
    double startup, construction, device, refresh, blocking;
};

struct JobSample {
    double pages, blocking;   // longest stall
    int statuses, reads;      // statuses the optimizer page got, array reads ended
};

std::vector<int> FirstTwoCpus() {
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

void Print(const char* what, std::vector<double> ms, const char* unit = " ms") {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-38s min %7.1f  median %7.1f  max %7.1f%s\n", what, ms.front(), care::bench::Percentile(ms, 0.5),
                ms.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    // The window, its reader and the service share the same two CPUs.
    const std::vector<int> cpus = FirstTwoCpus();
    care::bench::PinTo(cpus);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The private runtime folder the user programs take when none is set,
    // so Qt does not complain about it on every sample.
    care::platform::UsePrivateRuntimeDirWhenUnset();
    QApplication app(argc, argv);
    WriteDrives();
    std::optional<care::bench::Agent> agent;
    agent.emplace();

    StringTable strings;
    strings.Merge(care::resources::kCaredeskStrings);
    SilentSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource source;
    std::vector<Sample> samples;
    for (int s = 0; s < kSamples; ++s) {
        Sample sample{};
        StallMeter meter;

        // The blocking side: the same read on this thread.
        QElapsedTimer blocking;
        blocking.start();
        const DriveRead read = ReadDriveArray(source);
        sample.blocking = static_cast<double>(blocking.elapsed());
        if (read.failure || read.drives.size() != kDrives) {
            std::fprintf(stderr, "the service answered %zu drives (failure %d)\n", read.drives.size(), read.failure);
            return 1;
        }

        meter.Start();
        QElapsedTimer construction;
        construction.start();
        auto window =
            std::make_unique<CSSDDlg>(services, source, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        sample.construction = static_cast<double>(construction.elapsed());
        window->IgnoreKernelDeviceEvents();
        window->show();
        RunUntil([&] { return !window->Refreshing(); });
        sample.startup = static_cast<double>(meter.Stop());

        meter.Start();
        window->FollowDeviceChange(care::platform::kDeviceArrival);
        RunUntil([&] { return !window->Refreshing(); });
        sample.device = static_cast<double>(meter.Stop());

        meter.Start();
        bool done = false;
        window->RefreshAfterOperation(1, [&] { done = true; });
        RunUntil([&] { return done; });
        sample.refresh = static_cast<double>(meter.Stop());
        if (window->Drives().size() != kDrives) {
            std::fprintf(stderr, "the window shows %zu drives\n", window->Drives().size());
            return 1;
        }
        samples.push_back(sample);
    }

    // The job pages during a running job, behind a slow drive.
    agent.reset();
    WriteJobDrives();
    agent.emplace();
    std::vector<JobSample> jobSamples;
    for (int s = 0; s < kSamples; ++s) {
        JobSample sample{};
        auto window =
            std::make_unique<CSSDDlg>(services, source, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
        window->IgnoreKernelDeviceEvents();
        window->show();
        RunUntil([&] { return !window->Refreshing(); });
        auto* page = dynamic_cast<COptimizeDlg*>(window->Page(kPageOptimize));
        // On a job page: the drive information page's own temperature poll
        // is no part of what is measured here.
        window->SelectFunction(kPageOptimize);
        if (!page || window->Drives().size() != 2) {
            std::fprintf(stderr, "the window shows %zu drives\n", window->Drives().size());
            return 1;
        }
        // The press that starts the job stays on the UI thread, as a user's does.
        if (SSDSVCScan(window->Drives()[0].reply.info.diskNumber, 1) % 100 != 0) {
            std::fprintf(stderr, "the scan was refused\n");
            return 1;
        }
        RunUntil([&] { return page->Tick().Last().state == care::host::kJobScanShort; });
        // The array is read again whenever the last read ended: the slow
        // drive holds the service nearly all the time.
        QObject::connect(&window->Events(), &PageHostEvents::DrivesRefreshed, [&] { ++sample.reads; });
        auto measure = [&] {
            StallMeter meter;
            QElapsedTimer length;
            length.start();
            meter.Start();
            RunUntil([&] {
                if (!window->Refreshing()) window->FollowDeviceChange(care::platform::kDeviceArrival);
                return length.elapsed() >= kJobWindowMs;
            });
            return static_cast<double>(meter.Stop());
        };
        const auto c = QObject::connect(&page->Tick(), &JobPollTick::Polled, [&] { ++sample.statuses; });
        sample.pages = measure();
        QObject::disconnect(c);
        // The blocking side: the status asked on this thread, as a page did.
        QTimer blockingPoll;
        QObject::connect(&blockingPoll, &QTimer::timeout, [] {
            int status[7];
            SSDSVCTrimGetStatus(status);
        });
        blockingPoll.start(kJobPollMs);
        sample.blocking = measure();
        blockingPoll.stop();
        RunUntil([&] { return !window->Refreshing(); });
        SSDSVCTrimCancel();
        RunUntil([&] { return page->Tick().LastIdle(); });
        window.reset();
        jobSamples.push_back(sample);
    }

    double load[3] = {};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = -1;
        std::fclose(f);
    }
    std::printf("caredesk UI-thread stall, %d virtual drives, %d samples on CPUs", kDrives, kSamples);
    for (int c : cpus) std::printf(" %d", c);
    std::printf(", load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("longest gap between %d ms ticks of the UI thread (goal: below 50 ms):\n", kTickMs);
    std::vector<double> startup, construction, device, refresh, blocking, worst, ratio;
    for (const auto& s : samples) {
        startup.push_back(s.startup);
        construction.push_back(s.construction);
        device.push_back(s.device);
        refresh.push_back(s.refresh);
        blocking.push_back(s.blocking);
        worst.push_back(std::max({s.startup, s.device, s.refresh}));
        ratio.push_back(worst.back() / std::max(s.blocking, 1.0));
    }
    Print("start-up", startup);
    Print("  of which the window's construction", construction);
    Print("device change", device);
    Print("refresh after an operation", refresh);
    Print("longest of the three", worst);
    Print("the array read on the UI thread", blocking);
    std::sort(ratio.begin(), ratio.end());
    std::printf("  longest stall / blocking read:         min %7.3f  median %7.3f  max %7.3f\n", ratio.front(),
                care::bench::Percentile(ratio, 0.5), ratio.back());

    std::printf("job pages during a running job, a drive answering IDENTIFY after %d ms, %d s each:\n",
                kSlowIdentifyMs, kJobWindowMs / 1000);
    std::vector<double> pages, pagesBlocking, statuses, reads;
    for (const auto& s : jobSamples) {
        pages.push_back(s.pages);
        pagesBlocking.push_back(s.blocking);
        statuses.push_back(s.statuses);
        reads.push_back(s.reads);
    }
    Print("status polled off the UI thread", pages);
    Print("status asked on the UI thread", pagesBlocking);
    Print("  statuses the optimizer page got", statuses, "");
    Print("  array reads meanwhile", reads, "");
    const double worstPages = *std::max_element(pages.begin(), pages.end());
    std::printf("  longest stall of the polling pages: %.1f ms (goal: at most 50 ms, %s)\n", worstPages,
                worstPages <= 50 ? "met" : "missed");
    return 0;
}
