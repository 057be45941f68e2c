// The longest stall of caredesk's event loop while the optimizer page
// follows a whole run (analysis, then optimisation) on a virtual SSD whose
// NTFS volume is mounted through ntfs-3g, against the same window left idle
// for as long. A 10 ms timer measures the loop: each gap between two of its
// ticks beyond 10 ms is a stall. The run and the idle window are
// interleaved, repeated, and pinned to the same CPUs as the service.
// Printed: load average, the longest stall of each side, and min, median
// and max of the run/idle ratio of the longest stalls; the goal is no stall
// above 50 ms during a run.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "bench_support.h"
#include "desk/app/window_parts.h"
#include "desk/net/curl_http_client.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/window/ssd_dlg.h"
#include "platform/system/runtime_dir.h"
#include "resources/strings/builtin_strings.h"
#include "support/volume_images.h"

namespace {

using namespace care;
using namespace care::desk;

constexpr uint64_t kDiskBytes = 1344ull << 20;
constexpr uint64_t kPartSectors = 2600000;
constexpr int kRounds = 3;
constexpr int kTickMs = 10;

// Answers every question with Yes; the page's dialogs are counted elsewhere.
class YesSeam : public MessageSeam {
public:
    int Show(QWidget*, const QString&, MessageIcon, MessageButtons) override { return IDYES; }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString FolderName(QWidget*, const QString&, const QString&) override { return {}; }
};

// Runs the event loop until `done` holds; the longest gap between two ticks
// of a 10 ms timer beyond its interval, in ms.
template <class Done>
double LongestStall(Done done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, static_cast<double>(now - last - kTickMs));
        last = now;
    });
    tick.start();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto why = test::MountSkipReason()) return care::bench::Skipped("page_stall", *why);
    care::bench::PrivateRoot root;
    if (!root.ok()) return 1;
    care::bench::PinTo({0, 1});
    test::VolumeBench bench(getenv("CARE_ROOT"));
    test::VirtualDriveSpec ssd;
    ssd.model = "SSDCare Demo SATA SSD 256GB";
    if (!bench.AddDrive(ssd, kDiskBytes, {{2048, kPartSectors, "7", false}})) return 1;
    const auto mounted = bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs);
    if (!mounted) return 1;
    {
        std::mt19937 gen(1);
        std::vector<uint32_t> words((32u << 20) / 4);
        for (auto& w : words) w = gen();
        std::ofstream(mounted->mountPoint / "data.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The private runtime folder the user programs take when none is set,
    // so Qt does not complain about it on every sample.
    care::platform::UsePrivateRuntimeDirWhenUnset();
    QApplication app(argc, argv);
    care::bench::Agent agent;
    StringTable strings;
    strings.Merge(resources::kCaredeskStrings);
    YesSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    LinkDriveSource drives;
    CSSDDlg window(services, drives, std::make_shared<CurlHttpClient>(), CaredeskWindowParts());
    // The window reads its drives off the UI thread: the list fills when the read ends.
    while (window.Refreshing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto* page = dynamic_cast<COptimizeDlg*>(window.Page(kPageOptimize));
    if (!page || page->List()->topLevelItemCount() == 0) return 1;
    page->execDialog = [](QDialog&) { return 0; };
    window.SelectFunction(kPageOptimize);
    page->List()->topLevelItem(0)->setSelected(true);
    window.show();

    std::vector<double> run, idle, ratios;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer length;
        length.start();
        bool started = false;
        int phase = 0;   // 0 analysis, 1 optimisation
        const double worstRun = LongestStall([&] {
            if (!page->Tick().LastIdle()) {
                started = true;
                return false;
            }
            if (!started) {
                if (page->Button(kIdOptAnalyze)->isEnabled())
                    (phase == 0 ? page->Button(kIdOptAnalyze) : page->Button(kIdOptStart))->click();
                return false;
            }
            started = false;
            return ++phase == 2;
        });
        const qint64 ms = length.elapsed();
        QElapsedTimer still;
        still.start();
        const double worstIdle = LongestStall([&] { return still.elapsed() >= ms; });
        run.push_back(worstRun);
        idle.push_back(worstIdle);
        ratios.push_back(worstRun / std::max(worstIdle, 1.0));
        std::printf("round %d: %.1f s, longest stall run %.1f ms, idle %.1f ms\n", round + 1, ms / 1000.0, worstRun,
                    worstIdle);
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::sort(ratios.begin(), ratios.end());
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("longest stall over %d runs: %.1f ms (goal: at most 50 ms); idle: %.1f ms\n", kRounds,
                *std::max_element(run.begin(), run.end()), *std::max_element(idle.begin(), idle.end()));
    std::printf("run/idle longest stall: min %.2fx median %.2fx max %.2fx\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    window.hide();
    return 0;
}
