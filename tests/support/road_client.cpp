/*
 * Runs care_road_client with a pipe as descriptor 3 and an environment armed at a stop point. A
 * test can wait for the program to stop itself and continue it. Finish then reads its whole report
 * once it exits: a 4-byte result, a 4-byte length and that many answer bytes.
 */
#include "support/road_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/service_process.h"
#include "support/test_program.h"


namespace care::test {

namespace {

ChildProcess StartWithPipe(const std::vector<std::string>& call, const std::string& stopAt, int nth, int& readEnd) {
    const auto env = EnvironmentArmedAt(stopAt, nth);
    int fds[2] = {-1, -1};
    // Without a pipe it forks a child that only returns 127, and report_ stays -1, so Finish gets
    // no report.
    if (pipe2(fds, O_CLOEXEC) != 0) return ChildProcess::Fork([] { return 127; });
    ChildProcess child = StartTestProgram("care_road_client", call, fds[1], &env);
    close(fds[1]);
    readEnd = fds[0];
    return child;
}

}  // namespace

RoadClient::RoadClient(const std::vector<std::string>& call, const std::string& stopAt, int nth)
    : child_(StartWithPipe(call, stopAt, nth, report_)) {}

RoadClient::~RoadClient() {
    child_.Kill();
    if (report_ >= 0) close(report_);
}

bool RoadClient::WaitStopped(std::chrono::milliseconds wait) {
    int status = 0;
    bool ended = false;
    const bool stopped = WaitUntil(
        [&] {
            // WUNTRACED reports a stop as well as an end, and WNOHANG keeps each poll from
            // blocking; an end is reaped here and stops the wait early.
            const pid_t r = waitpid(child_.Pid(), &status, WUNTRACED | WNOHANG);
            ended = r == child_.Pid() && !WIFSTOPPED(status);
            return ended || (r == child_.Pid() && WIFSTOPPED(status));
        },
        wait);
    // An end ends the wait but does not count as a stop.
    return stopped && !ended;
}

void RoadClient::Continue() { kill(child_.Pid(), SIGCONT); }

std::optional<RoadClient::Report> RoadClient::Finish(std::chrono::milliseconds wait) {
    // The report comes whole when the program ends (it is small): read what
    // the pipe holds once its write end is closed.
    std::vector<uint8_t> bytes;
    const auto end = std::chrono::steady_clock::now() + wait;
    bool closed = false;
    while (!closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{report_, POLLIN, 0};
        // With no time left, poll is skipped and a ready of 0 ends the loop as a timeout.
        const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        uint8_t chunk[4096];
        const ssize_t n = read(report_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means every write end is closed; the parent closed its own in StartWithPipe,
        // so this is the program's end.
        closed = n <= 0;   // the program ended (or the pipe failed)
        if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (!closed) {
        // A program still running after the wait is killed before nullopt is returned.
        child_.Kill();
        return std::nullopt;
    }
    const int exitCode = child_.Wait();
    if (exitCode != 0 || bytes.size() < 8) return std::nullopt;
    Report r;
    uint32_t length = 0;
    // Native byte order: bytes 0 to 3 hold the result and 4 to 7 the length, so a 512-byte answer
    // makes 520 bytes in all.
    std::memcpy(&r.result, bytes.data(), 4);
    std::memcpy(&length, bytes.data() + 4, 4);
    // Any other size, short or long, is rejected.
    if (bytes.size() != 8u + length) return std::nullopt;
    r.answer.assign(bytes.begin() + 8, bytes.end());
    return r;
}

}  // namespace care::test
