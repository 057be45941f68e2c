/*
 * Publishes a service's status and runs the loop that feeds it controls.
 * ServiceStatusReporter::Report writes each status as a small "[Status]" profile file, replaced
 * atomically, and also sends it to a notify socket when one is set. ReadServiceStatus reads that
 * file back key by key. RunServiceDispatcher blocks the control signals, opens a signalfd, an
 * eventfd and an optional uevent socket, then starts serviceMain on its own thread. It polls on
 * the calling thread, turning signals and drive events into handler calls, until the service
 * thread writes the eventfd.
 */
#include "platform/service/service_dispatcher.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/settings/atomic_file.h"
#include "platform/settings/profile.h"
#include "platform/objects/roots.h"
#include "platform/storage/drive_event_filter.h"
#include "platform/system/device_events.h"

namespace care::platform {

namespace {

// Must match the "[Status]" header that Report writes, or every key read back falls to its default
// of 0.
constexpr const char* kSection = "Status";

// Tells a service manager that speaks the notify protocol what happens.
void NotifyManager(const ServiceStatus& s) {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    // Only an absolute path or an '@' abstract name is used; anything else, or no variable at all,
    // sends nothing.
    if (!socketPath || (socketPath[0] != '/' && socketPath[0] != '@')) return;
    std::string text;
    switch (s.state) {
        // READY=1 tells a notify-protocol manager that startup is complete.
        case ServiceState::Running: text = "READY=1\nSTATUS=running"; break;
        case ServiceState::StopPending: text = "STOPPING=1"; break;
        case ServiceState::Paused: text = "STATUS=paused"; break;
        // The other states go out as their names, e.g. "STATUS=START_PENDING".
        default: text = std::string("STATUS=") + ServiceStateName(s.state); break;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath, sizeof addr.sun_path - 1);
    // A leading '@' becomes NUL, which addresses the Linux abstract socket namespace.
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';
    // One datagram socket is opened per report and closed afterwards; socket or send failures are
    // ignored.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(socketPath)));
    ::close(fd);
}

}  // namespace

// A state number outside the enum, such as 0 read from a status file, falls through to "UNKNOWN".
const char* ServiceStateName(ServiceState s) {
    switch (s) {
        case ServiceState::Stopped: return "STOPPED";
        case ServiceState::StartPending: return "START_PENDING";
        case ServiceState::StopPending: return "STOP_PENDING";
        case ServiceState::Running: return "RUNNING";
        case ServiceState::ContinuePending: return "CONTINUE_PENDING";
        case ServiceState::PausePending: return "PAUSE_PENDING";
        case ServiceState::Paused: return "PAUSED";
    }
    return "UNKNOWN";
}

std::filesystem::path ServiceStatusPath(std::string_view serviceName) {
    std::string safe;
    // Every byte other than a letter, digit, '-' or '_' becomes '_', e.g. "my.svc/x" gives
    // "my_svc_x", so the name cannot leave ObjectDir.
    for (char c : serviceName) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return ObjectDir() / (safe + ".service-status");
}

void ServiceStatusReporter::Report(const ServiceStatus& s) {
    // The fixed keys, five numbers of at most 10 digits and the longest state name fit well within
    // 256 bytes.
    char text[256];
    std::snprintf(text, sizeof text,
                  "[Status]\nState=%u\nStateName=%s\nControlsAccepted=%u\nExitCode=%u\nCheckPoint=%u\nWaitHint=%u\n",
                  static_cast<unsigned>(s.state), ServiceStateName(s.state), s.controlsAccepted, s.exitCode,
                  s.checkpoint, s.waitHint);
    FileAttributes attrs;
    // Owner read/write, group read, others nothing.
    attrs.mode = 0640;
    // Readers see either the old or the new file, never a partial one. The result is not checked,
    // so the notify below is sent even when the write failed.
    ReplaceFileAtomically(ServiceStatusPath(name_), text, attrs);
    NotifyManager(s);
}

std::optional<ServiceStatus> ReadServiceStatus(std::string_view serviceName) {
    const auto path = ServiceStatusPath(serviceName);
    // Absent file gives nullopt; a present file with missing keys gives zeros.
    if (!std::filesystem::exists(path)) return std::nullopt;
    ServiceStatus s;
    // The number is cast unchecked; ServiceStateName shows unknown values as "UNKNOWN".
    s.state = static_cast<ServiceState>(ReadProfileInt(path, kSection, "State", 0));
    s.controlsAccepted = ReadProfileInt(path, kSection, "ControlsAccepted", 0);
    s.exitCode = ReadProfileInt(path, kSection, "ExitCode", 0);
    s.checkpoint = ReadProfileInt(path, kSection, "CheckPoint", 0);
    s.waitHint = ReadProfileInt(path, kSection, "WaitHint", 0);
    return s;
}

int RunServiceDispatcher(const std::function<void()>& serviceMain, const ServiceControlHandler& handler) {
    sigset_t controls;
    sigemptyset(&controls);
    // Exactly the five signals mapped in the switch below.
    for (int sig : {SIGTERM, SIGINT, SIGPWR, SIGUSR1, SIGUSR2}) sigaddset(&controls, sig);
    // Blocked before the service thread starts, so every thread inherits it
    // and the signals reach only the signalfd below.
    if (pthread_sigmask(SIG_BLOCK, &controls, nullptr) != 0) return errno;
    // Nonblocking, so the read loop below drains every pending signal and stops at EAGAIN.
    const int sigfd = ::signalfd(-1, &controls, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) return errno;
    // Written once, by the service thread after serviceMain returns, to wake the poll.
    const int donefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (donefd < 0) {
        const int e = errno;
        ::close(sigfd);
        return e;
    }
    // Negative when unavailable; poll then watches only the first two descriptors.
    const int ueventfd = OpenUeventSocket();   // optional: containers may not deliver uevents
    // As a notification registered for disks and USB devices: events of
    // devices that can never be drives of the suite are not passed on.
    DriveEventFilter drives;

    // Captures by reference; donefd and the rest outlive the thread because of the join below.
    std::thread service([&] {
        serviceMain();
        const uint64_t one = 1;
        (void)!::write(donefd, &one, sizeof one);
    });

    for (;;) {
        pollfd fds[3] = {{sigfd, POLLIN, 0}, {donefd, POLLIN, 0}, {ueventfd, POLLIN, 0}};
        // Waits with no timeout. Any poll error other than EINTR ends the loop.
        if (::poll(fds, ueventfd >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Completion is checked first: signals still pending once serviceMain has returned are not
        // handled.
        if (fds[1].revents) break;
        if (fds[0].revents) {
            signalfd_siginfo info{};
            while (::read(sigfd, &info, sizeof info) == sizeof info) {
                switch (info.ssi_signo) {
                    case SIGTERM:
                    case SIGINT: handler(kControlStop, 0); break;
                    case SIGPWR: handler(kControlShutdown, 0); break;
                    case SIGUSR1: handler(kControlPause, 0); break;
                    case SIGUSR2: handler(kControlContinue, 0); break;
                }
            }
        }
        if (ueventfd >= 0 && fds[2].revents) {
            // The device event's type is passed as the handler's eventType.
            DrainDeviceEvents(ueventfd, [&](const DeviceEvent& e) {
                if (drives.Concerns(e)) handler(kControlDeviceEvent, e.type);
            });
        }
    }
    // Blocks until serviceMain returns, also after a poll error.
    service.join();
    if (ueventfd >= 0) ::close(ueventfd);
    ::close(donefd);
    ::close(sigfd);
    // 0 even when the loop ended on a poll error.
    return 0;
}

}  // namespace care::platform
