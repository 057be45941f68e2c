// tools/demo.sh as a user meets it, without a display, over the built suite
// and a private CARE_ROOT: one demo at a time, every way out (a crash too)
// releases the service, the NTFS and FAT32 mounts and their loop devices,
// the demo SSD image is whole or absent, and the seeded settings show every
// view and keep the task logs in CARE_ROOT.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/drive_list.h"
#include "common/usb_media_records.h"
#include "link/carelink.h"
#include "planner/careplanner.h"
#include "support/care_root.h"

extern char** environ;

namespace care::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kReadyLimit = 300s;      // images, service and offscreen window on a busy machine
constexpr auto kStopLimit = 120s;       // the demo gives the service 30 s before it kills it
constexpr char kReady[] = "careagent serves requests";
constexpr char kMounted[] = "demo SSD volume mounted at";
constexpr char kStickMounted[] = "demo stick volume mounted at";
constexpr char kStickUnmountable[] = "the demo stick's FAT32 volume cannot be mounted here";

// One run of tools/demo.sh with its output on a pipe. The demo is told to
// stop (SIGTERM) when the test leaves early, so it cleans up after itself.
class Demo {
public:
    // Without `display` the demo runs on a bare console.
    explicit Demo(const fs::path& tmp, const std::string& display = {}) {
        const std::string script = std::string(CARE_SOURCE_DIR) + "/tools/demo.sh";
        const std::string build = fs::path(CARE_BIN_DIR).parent_path().string();
        // No runtime folder, as under sudo or su.
        const auto dropped = [](const std::string& var) {
            for (const char* name :
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "TMPDIR=", "DBUS_SESSION_BUS_ADDRESS="})
                if (var.rfind(name, 0) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!dropped(*e)) env.push_back(*e);
        // Its own temporary folder keeps its caredesk apart from other tests' instances.
        env.push_back("TMPDIR=" + tmp.string());
        if (!display.empty()) {
            env.push_back("DISPLAY=" + display);
            // A desktop session brings its own bus; without one, a bus would be
            // started for the display and live as long as the display does.
            env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
        }
        std::vector<char*> envp, argv{const_cast<char*>("bash"), const_cast<char*>(script.c_str()),
                                      const_cast<char*>(build.c_str()), nullptr};
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawnp(&pid_, "bash", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    // A test that stopped early still lets the demo clean up: SIGTERM, then
    // the demo's whole stop time before it is killed.
    ~Demo() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (Wait(kStopLimit) < 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) close(out_);
    }

    pid_t Pid() const { return pid_; }
    // A crash: the demo dies at once, leaving its programs and mounts.
    void Kill() {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Signal(int sig) const { kill(pid_, sig); }
    const std::string& Output() const { return output_; }

    // Reads the output until it holds `text`; false at its end or at `limit`.
    bool AwaitOutput(const std::string& text, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (output_.find(text) == std::string::npos)
            if (!ReadSome(end)) return false;
        return true;
    }

    // Reads the output to its end, then reaps the demo: its exit status, or
    // -1 when it has not ended within `limit`.
    int Wait(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (ReadSome(end)) {
        }
        if (!eof_ || pid_ <= 0) return -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    bool ReadSome(Clock::time_point end) {
        if (eof_ || out_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{out_, POLLIN, 0};
        if (left <= 0) return false;
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) return true;   // try again within the same bound
        if (ready != 1) return false;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool eof_ = false;
    std::string output_;
};

// Mount points at or under `root` (octal escapes are not decoded: the
// temporary roots hold no blanks).
std::vector<std::string> MountsUnder(const fs::path& root) {
    std::vector<std::string> found;
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, dev, source, target;
        fields >> id >> parent >> dev >> source >> target;
        if (target.rfind(root.string() + "/", 0) == 0) found.push_back(target);
    }
    return found;
}

// Loop devices whose backing file lies under `root`.
std::vector<std::string> LoopsUnder(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& dev : fs::directory_iterator("/sys/block", ec)) {
        std::ifstream backing(dev.path() / "loop" / "backing_file");
        std::string file;
        if (std::getline(backing, file) && file.rfind(root.string() + "/", 0) == 0)
            found.push_back(dev.path().filename().string());
    }
    return found;
}

// Processes (other than this test) that run with CARE_ROOT=root, as
// "pid command line".
std::vector<std::string> ProcessesOf(const fs::path& root) {
    std::vector<std::string> found;
    const std::string wanted = "CARE_ROOT=" + root.string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == getpid()) continue;
        std::ifstream environ_file(entry.path() / "environ");
        for (std::string var; std::getline(environ_file, var, '\0');) {
            if (var != wanted) continue;
            std::ifstream cmdline(entry.path() / "cmdline");
            std::string args;
            std::getline(cmdline, args);
            std::replace(args.begin(), args.end(), '\0', ' ');
            found.push_back(name + " " + args);
        }
    }
    return found;
}

bool CanMount() { return geteuid() == 0 && fs::exists("/dev/fuse") && fs::exists("/dev/loop-control"); }

// What `command` printed, run by the shell with DISPLAY set.
std::string RunOnDisplay(const std::string& display, const std::string& command) {
    std::string out;
    if (FILE* p = popen(("export DISPLAY=" + display + "; " + command).c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

bool OnPath(const char* tool) { return RunOnDisplay("", std::string("command -v ") + tool).size() > 0; }

// What this machine lacks to mount the demo stick's FAT32 volume, empty when
// nothing: the kernel's vfat driver, or else fusefat over FUSE.
std::string FatMountMissing() {
    if (geteuid() != 0) return "root";
    if (!fs::exists("/dev/loop-control")) return "loop devices (/dev/loop-control)";
    if (!RunOnDisplay("", "{ grep -qw vfat /proc/filesystems || modprobe -q vfat; } 2>/dev/null && echo y").empty())
        return {};
    if (OnPath("fusefat") && fs::exists("/dev/fuse")) return {};
    return "a FAT driver: the kernel's vfat, or fusefat (package fusefat) with FUSE (/dev/fuse)";
}

class DemoScript : public ::testing::Test {
protected:
    DemoScript() {
        tmp_ = root_.Path() / "tmp";
        fs::create_directories(tmp_);
        // The demo reads the settings beside the programs; without them no build ran.
        built_ = fs::exists(fs::path(CARE_BIN_DIR) / "careagent") && fs::exists(fs::path(CARE_BIN_DIR) / "caredesk");
    }
    void SetUp() override {
        if (!built_) GTEST_SKIP() << "the programs are not built";
    }
    // The root as the demo names it (symbolic links resolved).
    fs::path Root() const { return fs::canonical(root_.Path()); }
    fs::path Image() const { return Root() / "demo-ssd.img"; }
    fs::path StickImage() const { return Root() / "demo-usb.img"; }

    void ExpectNothingLeft() const {
        EXPECT_EQ(MountsUnder(Root()), std::vector<std::string>{});
        EXPECT_EQ(LoopsUnder(Root()), std::vector<std::string>{});
        EXPECT_EQ(ProcessesOf(Root()), std::vector<std::string>{});
    }

    CareRoot root_;   // first made, last removed: the demos end before it goes
    fs::path tmp_;
    bool built_ = false;
};

TEST_F(DemoScript, SecondDemoIsRefusedAndHangupLeavesNothing) {
    Demo first(tmp_);
    ASSERT_TRUE(first.AwaitOutput(kReady, kReadyLimit)) << first.Output();
    const bool mounted = first.Output().find(kMounted) != std::string::npos;
    const bool stickMounted = first.Output().find(kStickMounted) != std::string::npos;
    if (CanMount()) {
        EXPECT_TRUE(mounted) << first.Output();
    }
    const fs::path shot = Root() / "caredesk-main-window.png";
    EXPECT_TRUE(fs::exists(shot)) << first.Output();
    // caredesk found its runtime folder quietly.
    EXPECT_EQ(first.Output().find("XDG_RUNTIME_DIR"), std::string::npos) << first.Output();

    // A second demo over the same root names the first and touches nothing.
    {
        Demo second(tmp_);
        EXPECT_NE(second.Wait(kStopLimit), 0) << second.Output();
        EXPECT_NE(second.Output().find("another demo runs"), std::string::npos) << second.Output();
        EXPECT_NE(second.Output().find(std::to_string(first.Pid())), std::string::npos) << second.Output();
    }
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(fs::exists(shot)) << "the first demo's screenshot stays";
    const std::size_t volumes = (mounted ? 1u : 0u) + (stickMounted ? 1u : 0u);
    EXPECT_EQ(MountsUnder(Root()).size(), volumes) << "one mount of each volume";
    EXPECT_EQ(LoopsUnder(Root()).size(), volumes) << "one loop device over each image";

    // The terminal closes.
    first.Signal(SIGHUP);
    EXPECT_EQ(first.Wait(kStopLimit), 129) << first.Output();
    ExpectNothingLeft();
}

// Letters of the volumes on the USB sticks the service lists.
uint32_t StickLetters() {
    auto list = std::make_unique<_USB_DRIVE_LIST>();
    uint32_t letters = 0;
    if (SSDSVCGetUSBInfo(list.get()) % 100 != 0) return 0;
    for (int i = 0; i < std::clamp<int>(list->count, 0, kUsbListCapacity); ++i) letters |= list->entries[i].letterMask;
    return letters;
}

// The seeded settings as the suite reads them: release type 1, task logs in
// the demo's own logs folder, where a task log written through the store lands.
void ExpectSeededSettings(const fs::path& root) {
    EXPECT_EQ(ReadReleaseType(), 1u);
    std::string folder;
    ASSERT_TRUE(ReadLogFolder(folder)) << "no log folder in the machine hive";
    EXPECT_EQ(fs::path(folder), root / "logs");
    ASSERT_EQ(SSDLogOpen(), 3000);
    SSDLOG_INFO entry{};
    std::snprintf(entry.Model, sizeof entry.Model, "%s", "SSDCare Demo SATA SSD 256GB");
    std::snprintf(entry.Serial, sizeof entry.Serial, "%s", "VSSD0000000000000001");
    entry.Result = 2000;
    EXPECT_EQ(SSDLogCreate(&entry), 3000);
    EXPECT_EQ(SSDLogClose(), 3000);
    const fs::path written(std::u16string(entry.Path, std::find(entry.Path, std::end(entry.Path), u'\0')));
    EXPECT_EQ(written.parent_path(), root / "logs");
    EXPECT_TRUE(fs::exists(written)) << written;
}

TEST_F(DemoScript, SeedsSettingsMountsTheStickAndRecoversFromACrash) {
    const std::string fatMissing = FatMountMissing();
    const fs::path stick = Root() / "mnt" / "demo-usb";
    {
        Demo crashed(tmp_);
        ASSERT_TRUE(crashed.AwaitOutput(kReady, kReadyLimit)) << crashed.Output();
        // caredesk's offscreen window has started and ended over the seed,
        // by itself although release type 1 asks for a unit of temperature.
        EXPECT_TRUE(fs::exists(Root() / "caredesk-main-window.png")) << crashed.Output();
        EXPECT_EQ(crashed.Output().find("did not end by itself"), std::string::npos) << crashed.Output();
        ExpectSeededSettings(Root());
        if (fatMissing.empty()) {
            ASSERT_NE(crashed.Output().find(kStickMounted), std::string::npos) << crashed.Output();
            std::ofstream(stick / "DEMO.TXT") << "written through the mount";
            EXPECT_TRUE(fs::exists(stick / "DEMO.TXT")) << "the stick's volume is writable";
            EXPECT_NE(StickLetters(), 0u) << "the service gives the stick's volume a letter";
        } else {
            EXPECT_NE(crashed.Output().find(kStickUnmountable), std::string::npos) << crashed.Output();
        }
        crashed.Kill();
    }
    EXPECT_FALSE(ProcessesOf(Root()).empty()) << "the crash left the service running";

    // The next demo releases what the crashed one left and mounts afresh.
    {
        Demo next(tmp_);
        ASSERT_TRUE(next.AwaitOutput(kReady, kReadyLimit)) << next.Output();
        EXPECT_NE(next.Output().find("stopping programs a previous demo left"), std::string::npos) << next.Output();
        if (fatMissing.empty()) {
            EXPECT_NE(next.Output().find("releasing the mounts and loop devices a previous demo left"),
                      std::string::npos)
                << next.Output();
            EXPECT_NE(next.Output().find(kStickMounted), std::string::npos) << next.Output();
        }
        ExpectSeededSettings(Root());
        next.Signal(SIGTERM);
        EXPECT_EQ(next.Wait(kStopLimit), 143) << next.Output();
    }
    ExpectNothingLeft();
    if (!fatMissing.empty()) GTEST_SKIP() << "the stick's FAT32 volume cannot be mounted here: no " << fatMissing;
    // Released whole: the file system is clean and kept what was written.
    EXPECT_EQ(RunOnDisplay("", "fsck.fat -n '" + StickImage().string() + "' >/dev/null 2>&1 && echo clean"), "clean\n");
    if (OnPath("mtype")) {
        EXPECT_EQ(RunOnDisplay("", "mtype -i '" + StickImage().string() + "' ::DEMO.TXT"), "written through the mount");
    }
}

// A private X server for the windowed demo.
class XServer {
public:
    explicit XServer(const fs::path& log) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // A display number nobody holds, away from the low ones desktops take.
        int n = 90;
        while (n < 400 && (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                           fs::exists("/tmp/.X11-unix/X" + std::to_string(n))))
            ++n;
        const std::string name = ":" + std::to_string(n);
        const char* argv[] = {"Xvfb",   name.c_str(),  "-displayfd", fd.c_str(), "-screen",
                              "0",      "1024x768x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);   // clears close-on-exec
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes its display number and a newline once it accepts
        // clients; the pipe stays open, as a write to a closed one ends it.
        ready_ = fds[0];
        std::string got;
        char c;
        pollfd p{ready_, POLLIN, 0};
        while (pid_ > 0 && got.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1 &&
               read(ready_, &c, 1) == 1)
            got += c;
        if (got.find('\n') != std::string::npos) display_ = ":" + std::to_string(std::atoi(got.c_str()));
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (ready_ >= 0) close(ready_);
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
    std::string display_;
};

TEST_F(DemoScript, ClosingTheWindowStopsEverything) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    {
        XServer x(tmp_ / "xvfb.log");   // runs under this root too: gone before the count below
        ASSERT_FALSE(x.Display().empty());
        Demo demo(tmp_, x.Display());
        ASSERT_TRUE(demo.AwaitOutput("opening the main window", kReadyLimit)) << demo.Output();
        // The window appears (and the display answers) in its own time.
        std::string found;
        for (int attempt = 0; attempt < 24 && found.empty(); ++attempt)
            found = RunOnDisplay(x.Display(), "timeout 5 xdotool search --sync --name '^SSD Care$' 2>&1 | grep -x '[0-9]*'");
        const std::string window = found.substr(0, found.find('\n'));
        ASSERT_FALSE(window.empty()) << "display " << x.Display() << "\n" << demo.Output() << "\nXvfb:\n"
                                     << std::ifstream(tmp_ / "xvfb.log").rdbuf();
        EXPECT_TRUE(demo.Running()) << "the demo lasts as long as its window";

        // Escape is the window's own exit, as its close button. A key that
        // arrives before the window takes input is lost: press it again
        // while the demo goes on.
        int status = -1;
        for (int press = 0; press < 24 && status < 0; ++press) {
            RunOnDisplay(x.Display(), "xdotool key --window " + window + " Escape");
            status = demo.Wait(5s);
        }
        EXPECT_EQ(status, 0) << demo.Output();
    }
    ExpectNothingLeft();
}

// Waits for `name` to be created in `dir`; the watch is set before `start` runs.
template <class Start>
bool AwaitCreated(const fs::path& dir, const std::string& name, Start&& start, Clock::duration limit) {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return false;
    start();
    bool seen = false;
    const auto end = Clock::now() + limit;
    alignas(inotify_event) char buf[4096];
    while (!seen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            if (ev->len && name == ev->name) seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    close(fd);
    return seen;
}

// The NTFS boot sector of the demo SSD's partition (sector 2048).
std::string PartitionOem(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(2048 * 512 + 3);
    std::string oem(8, '\0');
    in.read(oem.data(), 8);
    return in ? oem : std::string();
}

TEST_F(DemoScript, ImageIsWholeOrAbsent) {
    // Stopped while the image is being made: no image and no part of one.
    {
        std::optional<Demo> demo;
        ASSERT_TRUE(AwaitCreated(Root(), "demo-ssd.img.part", [&] { demo.emplace(tmp_); }, kReadyLimit))
            << (demo ? demo->Output() : "");
        demo->Signal(SIGTERM);
        EXPECT_EQ(demo->Wait(kStopLimit), 143) << demo->Output();
        EXPECT_FALSE(fs::exists(Image()));
        EXPECT_FALSE(fs::exists(Root() / "demo-ssd.img.part"));
        ExpectNothingLeft();
    }

    // An image left unformatted by an older set-up is made again.
    std::ofstream(Image()).close();
    fs::resize_file(Image(), 2147483648);
    ASSERT_EQ(PartitionOem(Image()), std::string(8, '\0'));
    {
        Demo demo(tmp_);
        ASSERT_TRUE(demo.AwaitOutput(kReady, kReadyLimit)) << demo.Output();
        EXPECT_NE(demo.Output().find("incomplete"), std::string::npos) << demo.Output();
        EXPECT_EQ(PartitionOem(Image()), "NTFS    ");
        if (CanMount()) {
            EXPECT_NE(demo.Output().find(kMounted), std::string::npos) << demo.Output();
        }
        demo.Signal(SIGINT);
        EXPECT_EQ(demo.Wait(kStopLimit), 130) << demo.Output();
    }
    ExpectNothingLeft();
}

}  // namespace
}  // namespace care::test
