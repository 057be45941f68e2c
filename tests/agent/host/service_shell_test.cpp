// The service program as a whole: start, pause and continue, stop, and the
// status it reports, with a real careagent process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "common/result_codes.h"
#include "common/ssd_request.h"
#include "link/link_app.h"
#include "platform/service/service_dispatcher.h"
#include "support/care_root.h"
#include "support/service_process.h"

namespace care {
namespace {

using namespace std::chrono_literals;
using platform::ServiceState;

// Reads the stored status for the test service name and keeps only its state. It is empty when no
// status can be read, which the last test relies on.
std::optional<ServiceState> State() {
    auto s = platform::ReadServiceStatus(test::TestServiceName());
    if (!s) return std::nullopt;
    return s->state;
}

// Polls State until it equals want, for at most 10 s. A missing status never matches, so this also
// fails while the service has not yet written one.
bool WaitForState(ServiceState want) {
    return test::WaitUntil([&] { return State() == want; }, 10s);
}

// Sends one scan-result request through the link client and returns the code of Exchange. The
// record is a header of code, 2000 and size 24, then three zeroed ints, with the ClientLock held
// across the exchange. The timeout is what lets a paused service show up as kRefused after 300 ms.
int Ping(std::chrono::milliseconds timeout) {
    struct {
        _SSD_REQUEST header;
        int32_t answer[3];
    } r{{kReqScanGetResult, 2000, 24}, {}};
    link::ClientLock lock;
    return link::CZelSSDCtrlApp::Instance().Exchange(&r, sizeof r, timeout);
}

// Each test gets a fresh CareRoot and ServiceProcess. Root is declared first, so it outlives the
// service process member.
class ServiceShell : public ::testing::Test {
protected:
    test::CareRoot root;
    test::ServiceProcess service;
};

// After Stop sends the end request, the process must exit normally with 0. The stored state must
// then read Stopped, and the link side must report the service as not running.
TEST_F(ServiceShell, RunsThenStopsOnTermAndReportsStopped) {
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    EXPECT_EQ(platform::ReadServiceStatus(test::TestServiceName())->controlsAccepted, 15u);
    const int status = service.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(State(), ServiceState::Stopped);
    EXPECT_EQ(link::IsServiceRunning(), result::kServiceNotRunning);
}

// SIGUSR1 pauses and SIGUSR2 continues; the second SIGUSR1 must not stack a pause.
TEST_F(ServiceShell, PausedServiceLeavesRequestsUnansweredUntilContinued) {
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    service.Signal(SIGUSR1);
    ASSERT_TRUE(WaitForState(ServiceState::Paused));
    service.Signal(SIGUSR1);   // a second pause changes nothing
    EXPECT_EQ(Ping(300ms), result::kRefused);

    service.Signal(SIGUSR2);
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    EXPECT_EQ(Ping(5s), result::kServiceOk);
}

TEST_F(ServiceShell, StopWhilePausedDoesNotHang) {
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    service.Signal(SIGUSR1);
    ASSERT_TRUE(WaitForState(ServiceState::Paused));
    const int status = service.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(State(), ServiceState::Stopped);
}

// Started with the single argument "x", the program exits 0 without ever writing a service status.
TEST_F(ServiceShell, AnyOtherCommandLineOnlyEndsTheProgram) {
    const pid_t pid = test::ServiceProcess::Spawn("x");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(State().has_value());
}

}  // namespace
}  // namespace care
