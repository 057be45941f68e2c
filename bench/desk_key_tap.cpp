// How soon a tap of Space presses a focused button after the key goes up,
// through a real X server (Xvfb, the key tapped through XTest): caredesk's
// application object (strokes judged by the physical key, detectable key
// repeat asked of the server) against a plain QApplication on the same
// server, the floor. The two sides run as child processes pinned to the
// same CPUs, interleaved and repeated; load average, min, median and max
// are printed. Nothing passes or fails here; the goal is a click within one
// repeat interval (40 ms) of the release.
#include <QApplication>
#include <QPushButton>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "desk/desk_test_app.h"
#include "desk/shell/care_application.h"
#include "desk/virtual_display.h"
#include "desk/x11/x_keyboard.h"
#include "platform/system/runtime_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kTapsPerRound = 40;

// One side: taps Space `kTapsPerRound` times on a focused push button and
// prints the milliseconds from each release to its click, one a line.
int RunSide(bool care, int argc, char** argv) {
    std::unique_ptr<QApplication> app = care ? std::make_unique<care::desk::CareApplication>(argc, argv)
                                             : std::make_unique<QApplication>(argc, argv);
    care::desk::test::XKeyboard keys(qgetenv("DISPLAY").toStdString());
    if (!keys.Connected()) return 1;
    QPushButton button(QStringLiteral("Press"));
    int clicks = 0;
    Clock::time_point released;
    std::vector<double> ms;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - released).count());
    });
    button.show();
    using care::desk::test::ProcessEventsUntil;
    if (!ProcessEventsUntil([&] { return button.windowHandle() && button.windowHandle()->isExposed(); })) return 1;
    keys.Focus(static_cast<xcb_window_t>(button.winId()));
    if (!ProcessEventsUntil([&] { return button.isActiveWindow(); })) return 1;
    button.setFocus();
    const uint8_t space = keys.CodeOf(care::desk::test::keysyms::kSpace);
    for (int i = 0; i < kTapsPerRound; ++i) {
        keys.Press(space);
        if (!ProcessEventsUntil([&] { return button.isDown(); }, 5000)) return 1;
        released = Clock::now();
        keys.Release(space);
        if (!ProcessEventsUntil([&] { return clicks == i + 1; }, 5000)) return 1;
    }
    for (double m : ms) std::printf("%.3f\n", m);
    return 0;
}

// The side's latencies, from a child process of this program.
std::vector<double> Side(const char* self, const char* side) {
    std::vector<double> ms;
    const std::string command = std::string(self) + " --side " + side;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return ms;
    double m;
    while (std::fscanf(out, "%lf", &m) == 1) ms.push_back(m);
    if (pclose(out) != 0) ms.clear();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--side") == 0) return RunSide(std::strcmp(argv[2], "care") == 0, argc, argv);
    if (!care::bench::PinTo({0, 1})) std::printf("could not pin to CPUs 0 and 1\n");
    care::desk::test::VirtualDisplay display({"-ardelay", "660", "-arinterval", "40"});
    if (display.Display().empty()) return care::bench::Skipped("desk_key_tap", "Xvfb");
    setenv("DISPLAY", display.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The folder the programs take when none is set, for both sides.
    care::platform::UsePrivateRuntimeDirWhenUnset();
    care::bench::PrintLoadAverage("before");
    std::vector<double> careMedians, plainMedians, ratios, careAll;
    for (int r = 0; r < kRounds; ++r) {
        // Interleaved: which side goes first alternates.
        const bool careFirst = r % 2 == 0;
        std::vector<double> first = Side(argv[0], careFirst ? "care" : "plain");
        std::vector<double> second = Side(argv[0], careFirst ? "plain" : "care");
        const std::vector<double>& care = careFirst ? first : second;
        const std::vector<double>& plain = careFirst ? second : first;
        if (care.empty() || plain.empty()) {
            std::printf("desk_key_tap: a side failed in round %d\n", r + 1);
            return 1;
        }
        careMedians.push_back(care::bench::Percentile(care, 0.5));
        plainMedians.push_back(care::bench::Percentile(plain, 0.5));
        ratios.push_back(careMedians.back() / plainMedians.back());
        careAll.insert(careAll.end(), care.begin(), care.end());
        std::printf("round %d: release to click, median: caredesk %.2f ms, plain Qt %.2f ms\n", r + 1,
                    careMedians.back(), plainMedians.back());
    }
    care::bench::PrintSpread("caredesk, every tap", careAll, " ms");
    care::bench::PrintSpread("caredesk, round medians", careMedians, " ms");
    care::bench::PrintSpread("plain Qt, round medians", plainMedians, " ms");
    care::bench::PrintSpread("ratio caredesk/plain of round medians", ratios, "");
    care::bench::PrintLoadAverage("after");
    return 0;
}
