// The request road end to end: a real careagent process, the real shared
// block and events, and the client exchange of the client library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "common/object_names.h"
#include "e2e/block_looks.h"
#include "common/request_block.h"
#include "common/result_codes.h"
#include "common/ssd_request.h"
#include "link/carelink.h"
#include "link/link_app.h"
#include "link/request_call.h"
#include "platform/objects/named_objects.h"
#include "platform/service/service_dispatcher.h"
#include "support/care_root.h"
#include "support/child_process.h"
#include "support/mutex_holder.h"
#include "support/service_process.h"
#include "support/test_program.h"

namespace care {
namespace {

using namespace std::chrono_literals;
using link::CZelSSDCtrlApp;

// A request record with room for a payload that the service sends back as it
// came (code 15 writes offsets 12-23 and nothing after them).
struct EchoRecord {
    _SSD_REQUEST header;
    int32_t answer[3];
    uint64_t tag[6];
};

EchoRecord MakeEcho(uint64_t tag) {
    EchoRecord r{};
    r.header = {kReqScanGetResult, 2000, sizeof(EchoRecord)};
    for (auto& t : r.tag) t = tag;
    return r;
}

int Exchange(void* record, std::size_t size, std::chrono::milliseconds timeout = link::kAnswerTimeout) {
    link::ClientLock lock;
    return CZelSSDCtrlApp::Instance().Exchange(record, size, timeout);
}

class RequestRoad : public ::testing::Test {
protected:
    test::CareRoot root;
    test::ServiceProcess service;
};

TEST_F(RequestRoad, RoundTripCarriesTheRecordThereAndBack) {
    ASSERT_TRUE(service.Start());
    EXPECT_EQ(link::IsServiceRunning(), result::kServiceOk);
    EchoRecord r = MakeEcho(0x1122334455667788);
    r.answer[0] = r.answer[1] = r.answer[2] = -7;
    ASSERT_EQ(Exchange(&r, sizeof r), result::kServiceOk);
    EXPECT_EQ(r.header.nStatus, result::kServiceOk);
    EXPECT_EQ(r.answer[0], 0);   // no scan has run
    for (auto t : r.tag) EXPECT_EQ(t, 0x1122334455667788u);
}

TEST_F(RequestRoad, AbsentServiceGives2004AndLeavesTheRecord) {
    EXPECT_EQ(link::IsServiceRunning(), result::kServiceNotRunning);
    EchoRecord r = MakeEcho(42);
    const EchoRecord before = r;
    EXPECT_EQ(Exchange(&r, sizeof r), result::kServiceNotRunning);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// The block of the running service, opened as a second holder.
std::optional<platform::NamedMapping> OpenBlock() {
    return platform::NamedMapping::Open(names::RequestBlockName(test::TestServiceName()));
}

// Pauses the service (its worker stops taking requests, holding nothing).
void Pause(test::ServiceProcess& service) { ASSERT_TRUE(service.Pause()); }

TEST_F(RequestRoad, SilentServiceTimesOutAndItsLateAnswerReachesNobody) {
    ASSERT_TRUE(service.Start());
    Pause(service);
    EchoRecord r = MakeEcho(1);
    const EchoRecord before = r;
    EXPECT_EQ(Exchange(&r, sizeof r, 300ms), result::kRefused);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);

    // The service wakes and may still answer the old request; the next
    // client must get its own answer and its request must not be lost.
    service.Resume();
    for (uint64_t tag = 2; tag < 6; ++tag) {
        EchoRecord next = MakeEcho(tag);
        ASSERT_EQ(Exchange(&next, sizeof next, 5s), result::kServiceOk);
        for (auto t : next.tag) EXPECT_EQ(t, tag);
    }
}

struct BoundaryCase {
    const char* name;
    int32_t code;
    uint32_t nSize;
    int expected;
};

TEST_F(RequestRoad, DispatcherBoundaries) {
    ASSERT_TRUE(service.Start());
    const BoundaryCase cases[] = {
        {"largest record passes", kReqScanGetResult, 0x100000, result::kServiceOk},
        {"one byte more is refused", kReqScanGetResult, 0x100001, result::kRefused},
        {"code above 30", 31, 12, result::kRefused},
        {"negative code", -1, 12, result::kRefused},
        {"code 30 accepts 4 bytes", kReqOverProvExReset, 4, result::kServiceOk},
        {"code 3 below its minimum", kReqTrimCancel, 11, result::kRefused},
        {"code 3 at its minimum", kReqTrimCancel, 12, result::kServiceOk},
        {"status below its minimum", kReqTrimGetStatus, 39, result::kRefused},
    };
    std::vector<std::byte> record(kRequestBlockSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(record.begin(), record.end(), std::byte{0});
        _SSD_REQUEST header{c.code, 2000, c.nSize};
        std::memcpy(record.data(), &header, sizeof header);
        const std::size_t size = std::min<std::size_t>(std::max<uint32_t>(c.nSize, 12), kRequestBlockSize);
        ASSERT_EQ(Exchange(record.data(), size), result::kServiceOk);
        std::memcpy(&header, record.data(), sizeof header);
        EXPECT_EQ(header.nStatus, c.expected);
    }
}

TEST_F(RequestRoad, DestructiveWorkRefusesDriveRequestsOnly) {
    ASSERT_TRUE(service.Start());
    test::MutexHolder eraser(names::kDestructiveWorkMutex);
    ASSERT_TRUE(eraser.held());

    struct { int32_t code; uint32_t size; bool refused; } cases[] = {
        {kReqGetDriveInfo, 3252, true},
        {kReqGetSmart, 535 + 512, true},
        {kReqTrimGetStatus, 40, false},
        {kReqEraseUnitResult, 16, false},
    };
    std::vector<std::byte> record(4096);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        std::fill(record.begin(), record.end(), std::byte{0});
        _SSD_REQUEST header{k.code, 2000, k.size};
        std::memcpy(record.data(), &header, sizeof header);
        ASSERT_EQ(Exchange(record.data(), k.size), result::kServiceOk);
        std::memcpy(&header, record.data(), sizeof header);
        if (k.refused)
            EXPECT_EQ(header.nStatus, result::kRefused);
        else
            EXPECT_NE(header.nStatus, result::kRefused);
    }
}

TEST_F(RequestRoad, ManyClientsAtOnceEachGetTheirOwnAnswer) {
    ASSERT_TRUE(service.Start());
    constexpr int kClients = 8;
    constexpr int kRequests = 2000;
    std::vector<pid_t> children;
    for (int c = 0; c < kClients; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kRequests; ++i) {
                const uint64_t tag = (uint64_t(getpid()) << 32) | uint32_t(i);
                EchoRecord r = MakeEcho(tag);
                if (Exchange(&r, sizeof r) != result::kServiceOk || r.header.nStatus != result::kServiceOk) ++bad;
                for (auto t : r.tag) bad += t != tag;
            }
            _exit(bad == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << pid;
    }
}

TEST_F(RequestRoad, ServiceKilledMidRequestThenReplaced) {
    ASSERT_TRUE(service.Start());
    Pause(service);   // the request lands but is never answered
    const pid_t victim = service.Pid();
    auto block = OpenBlock();
    ASSERT_TRUE(block);
    auto& trailer = TrailerOf(block->Bytes());
    const uint64_t before = trailer.ticket.load();
    std::thread killer([&] {
        // Once the request has landed and waits for its answer.
        test::WaitUntil(
            [&] {
                const uint64_t t = trailer.ticket.load();
                return t != before && (t & ticket::kFlags) == 0;
            },
            10s);
        kill(victim, SIGKILL);
    });
    EchoRecord r = MakeEcho(9);
    EXPECT_EQ(Exchange(&r, sizeof r, 1s), result::kRefused);
    killer.join();
    service.Kill();
    // The handles this client keeps do not keep a dead service "running".
    EXPECT_EQ(link::IsServiceRunning(), result::kServiceNotRunning);
    EXPECT_EQ(Exchange(&r, sizeof r), result::kServiceNotRunning);

    ASSERT_TRUE(service.Start());
    EchoRecord next = MakeEcho(10);
    ASSERT_EQ(Exchange(&next, sizeof next, 5s), result::kServiceOk);
    for (auto t : next.tag) EXPECT_EQ(t, 10u);
}

TEST_F(RequestRoad, ClientKilledHoldingTheClientMutex) {
    ASSERT_TRUE(service.Start());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t client = fork();
    if (client == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char c = CZelSSDCtrlApp::Instance().LockClient() ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);

    EchoRecord r = MakeEcho(11);
    EXPECT_EQ(Exchange(&r, sizeof r, 5s), result::kServiceOk);
    for (auto t : r.tag) EXPECT_EQ(t, 11u);
}

TEST_F(RequestRoad, SecondServiceDoesNotTakeOverTheFirst) {
    ASSERT_TRUE(service.Start());
    const pid_t second = test::ServiceProcess::Spawn();
    int status = 0;
    const bool exited = test::WaitUntil([&] { return waitpid(second, &status, WNOHANG) == second; }, 10s);
    if (!exited) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    }
    ASSERT_TRUE(exited) << "a second service kept running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EchoRecord r = MakeEcho(12);
    EXPECT_EQ(Exchange(&r, sizeof r, 5s), result::kServiceOk);
    for (auto t : r.tag) EXPECT_EQ(t, 12u);
}

}  // namespace
}  // namespace care

// ---- faults found from outside, each over a real service ----

namespace care {
namespace {

bool TagsAre(const EchoRecord& r, uint64_t tag) {
    for (auto t : r.tag)
        if (t != tag) return false;
    return true;
}

// The service dies after writing an answer and before setting the answer
// event. The answer is in the block: the client takes it from there, and a
// service started over the block signals it; nobody waits 30 seconds.
TEST_F(RequestRoad, AnswerWrittenButNeverSignalledStillReachesItsClient) {
    ASSERT_TRUE(service.StartArmed("service/answer-written"));

    auto call = std::async(std::launch::async, [] {
        EchoRecord r = MakeEcho(21);
        const int rc = Exchange(&r, sizeof r);
        return std::make_pair(rc, r);
    });
    ASSERT_TRUE(service.WaitStopped()) << "the service never wrote the answer";
    service.Kill();   // as a crash there would
    ASSERT_TRUE(service.Start());
    // A hang guard, not a speed check: without the fix this call waits 30 s.
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    const auto [rc, r] = call.get();
    EXPECT_EQ(rc, result::kServiceOk);
    EXPECT_EQ(r.header.nStatus, result::kServiceOk);
    EXPECT_TRUE(TagsAre(r, 21));

    EchoRecord next = MakeEcho(22);
    ASSERT_EQ(Exchange(&next, sizeof next, 5s), result::kServiceOk);
    EXPECT_TRUE(TagsAre(next, 22));
}

// A client keeps the service's objects between calls and looks the service
// up again only once the worker it found no longer serves: a service
// stopped or killed between two calls gives 2004 at once, and one started
// anew is found.
TEST_F(RequestRoad, AServiceGoneBetweenCallsGives2004AndOneStartedAnewIsFound) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "stopped");
        ASSERT_TRUE(service.Start());
        EchoRecord first = MakeEcho(41);
        ASSERT_EQ(Exchange(&first, sizeof first), result::kServiceOk);
        if (killed)
            service.Kill();
        else
            service.Stop();
        auto call = std::async(std::launch::async, [] {
            EchoRecord r = MakeEcho(42);
            return Exchange(&r, sizeof r);
        });
        // A hang guard, not a speed check: a client that trusted the gone
        // service would wait for its answer the whole time limit.
        ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(call.get(), result::kServiceNotRunning);
        ASSERT_TRUE(service.Start());
        EchoRecord next = MakeEcho(43);
        ASSERT_EQ(Exchange(&next, sizeof next, 5s), result::kServiceOk);
        EXPECT_TRUE(TagsAre(next, 43));
        service.Stop();
    }
}

// A busy state left in the block by a writer that died is cleared by the
// service instead of refusing every later request.
TEST_F(RequestRoad, BusyStateLeftByADeadWriterIsCleared) {
    ASSERT_TRUE(service.Start());
    EchoRecord first = MakeEcho(31);
    ASSERT_EQ(Exchange(&first, sizeof first), result::kServiceOk);
    auto block = OpenBlock();
    ASSERT_TRUE(block);
    auto& trailer = TrailerOf(block->Bytes());
    for (uint64_t flags : {ticket::kAnswering, ticket::kFilling}) {
        SCOPED_TRACE(flags);
        // kFilling by a process that no longer exists (pid 0 is nobody).
        const uint64_t next = ticket::Next(trailer.ticket.load());
        trailer.ticket.store(next | flags);
        StampClaim(trailer, next, 0, std::chrono::steady_clock::now());
        EchoRecord r = MakeEcho(32 + flags);
        ASSERT_EQ(Exchange(&r, sizeof r, 5s), result::kServiceOk);
        EXPECT_TRUE(TagsAre(r, 32 + flags));
    }
}

// A client that is alive but silent holds nobody back past the time limit,
// and only once: stopped while it holds the client mutex, it keeps the
// others waiting for one time limit, then its turn passes on and calls are
// served while it stays stopped.
TEST_F(RequestRoad, AStoppedClientHoldingTheClientMutexHoldsNobodyPastTheLimit) {
    ASSERT_TRUE(service.Start());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    test::ChildProcess holder = test::ChildProcess::Fork([&] {
        char c = CZelSSDCtrlApp::Instance().LockClient() ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        pause();
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(kill(holder.Pid(), SIGSTOP), 0);

    auto presence = std::async(std::launch::async, [] { return SSDSVCIsExist(); });
    auto request = std::async(std::launch::async, [] {
        int status[7] = {};
        return SSDSVCTrimGetStatus(status);
    });
    // Hang guards, not speed checks: each call ends at its own time limit.
    const bool ended = presence.wait_for(link::kAnswerTimeout + 60s) == std::future_status::ready &&
                       request.wait_for(link::kAnswerTimeout + 60s) == std::future_status::ready;
    if (!ended) holder.Kill();   // so the calls end and the test can report
    ASSERT_TRUE(ended) << "a call waited past its time limit";
    // Each ends within its limit, served or not (the turn passes at the end
    // of the holder's limit, which is close to the end of theirs).
    for (int r : {presence.get(), request.get()}) EXPECT_TRUE(r == result::kServiceOk || r == result::kRefused) << r;
    // The holder is still stopped, and holds nobody back any more.
    EXPECT_EQ(SSDSVCIsExist(), result::kServiceOk);
    int status[7] = {};
    EXPECT_EQ(SSDSVCTrimGetStatus(status), result::kServiceOk);
    holder.Kill();
    EXPECT_EQ(SSDSVCIsExist(), result::kServiceOk);
    close(ready[0]);
    close(ready[1]);
}

// One call as the exported functions make it: the client mutex for at most
// the call's time limit (255 when it stays held), then the exchange.
int Call(void* record, std::size_t size) {
    return link::CallService(link::Trace::Skip, [&] { return CZelSSDCtrlApp::Instance().Exchange(record, size); });
}

// A client stopped inside its call, waiting for its answer: another client
// waits one time limit at most, then is served at once call after call while
// the first stays stopped; the stopped one, continued, gets 255 for that
// call with its record as it was, and its next call is served. Every answer
// is its own client's.
TEST_F(RequestRoad, AClientStoppedInItsCallLosesItsTurnAndNoAnswerCrosses) {
    ASSERT_TRUE(service.Start());
    auto block = OpenBlock();
    ASSERT_TRUE(block);
    auto& trailer = TrailerOf(block->Bytes());
    Pause(service);
    constexpr uint64_t kFirstTag = 0xA1, kSecondTag = 0xA2;
    // Exit status bits: 1 the stopped call gave 255, 2 its record stayed as
    // it was, 4 the next call got its own answer.
    test::ChildProcess stopped = test::ChildProcess::Fork([&] {
        EchoRecord first = MakeEcho(kFirstTag);
        const EchoRecord before = first;
        int bits = Call(&first, sizeof first) == result::kRefused ? 1 : 0;
        if (std::memcmp(&first, &before, sizeof first) == 0) bits |= 2;
        EchoRecord second = MakeEcho(kSecondTag);
        if (Call(&second, sizeof second) == result::kServiceOk && second.header.nStatus == result::kServiceOk &&
            TagsAre(second, kSecondTag))
            bits |= 4;
        return bits;
    });
    // Inside its call: its request is in the block, unanswered (the service
    // is paused), and it holds the client mutex.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const uint64_t t = trailer.ticket.load();
            return ClaimProcess(trailer, t) == stopped.Pid() && (t & ticket::kFlags) == 0 &&
                   ticket::Sequence(t) != trailer.answered.load();
        },
        10s));
    ASSERT_EQ(kill(stopped.Pid(), SIGSTOP), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return test::ProcessState(stopped.Pid()) == 'T'; }, 10s));
    ASSERT_EQ(test::LockersOf(names::kClientMutex), 1) << "the stopped client holds the client mutex";
    // The service goes on and answers the stopped client's request.
    service.Resume();

    for (uint64_t tag = 0xB1; tag <= 0xB3; ++tag) {
        SCOPED_TRACE(tag);
        EchoRecord r = MakeEcho(tag);
        const int got = Call(&r, sizeof r);
        if (tag == 0xB1) {
            // Within the time limit, served or not.
            EXPECT_TRUE(got == result::kServiceOk || got == result::kRefused) << got;
            if (got != result::kServiceOk) continue;
        } else {
            EXPECT_EQ(got, result::kServiceOk);
        }
        EXPECT_EQ(r.header.nStatus, result::kServiceOk);
        EXPECT_TRUE(TagsAre(r, tag));
    }
    EXPECT_EQ(test::ProcessState(stopped.Pid()), 'T') << "served while the first client is still stopped";

    ASSERT_EQ(kill(stopped.Pid(), SIGCONT), 0);
    const int bits = stopped.Wait();
    EXPECT_TRUE(bits & 1) << "the stopped call ends with 255";
    EXPECT_TRUE(bits & 2) << "its record keeps what it put in";
    EXPECT_TRUE(bits & 4) << "its next call is served with its own answer";
    EchoRecord last = MakeEcho(0xB4);
    ASSERT_EQ(Call(&last, sizeof last), result::kServiceOk);
    EXPECT_TRUE(TagsAre(last, 0xB4));
}

// A claim left silent is taken back one time limit after it was made,
// however late the service first sees it: a client stopped while filling
// the block holds the others back once.
TEST_F(RequestRoad, AClientSilentWhileFillingTheBlockLosesItsClaim) {
    ASSERT_TRUE(service.Start());
    auto block = OpenBlock();
    ASSERT_TRUE(block);
    auto& trailer = TrailerOf(block->Bytes());
    struct Case {
        const char* name;
        std::chrono::nanoseconds age;   // of the claim when it is left silent
    };
    const Case cases[] = {{"made now", 0ns}, {"made a time limit ago", kClientCallLimit}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint64_t before = trailer.ticket.load();
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // Claims the block as a client does before it copies its request
        // in, then stays alive and silent.
        test::ChildProcess silent = test::ChildProcess::Fork([&] {
            trailer.ticket.store(ticket::Next(before) | ticket::kFilling);
            StampClaim(trailer, ticket::Next(before), getpid(),
                       std::chrono::steady_clock::now() -
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(k.age));
            (void)!write(ready[1], "x", 1);
            pause();
            return 0;
        });
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        // A claim a whole limit old goes at the service's first look, well
        // within this client's own (shorter) limit.
        if (k.age == 0ns) {
            ASSERT_TRUE(test::WaitUntil([&] { return (trailer.ticket.load() & ticket::kFlags) != ticket::kFilling; },
                                        link::kAnswerTimeout + 60s))
                << "the silent claim was never taken back";
        }
        EchoRecord r = MakeEcho(41);
        ASSERT_EQ(Exchange(&r, sizeof r, link::kAnswerTimeout / 2), result::kServiceOk);
        EXPECT_TRUE(TagsAre(r, 41));
        close(ready[0]);
        close(ready[1]);
    }
}

// Where a client can be killed during a security request, and how the test
// brings it there.
enum class KillPoint { Filling, AwaitingAnswer, AfterGivingUp, Finished };

struct ResidueCase {
    const char* name;
    KillPoint point;
    int32_t code;
    bool utf16;
};

std::string PasswordBytes(bool utf16) {
    const std::string ascii = "Residue-7Qx!pw";
    if (!utf16) return ascii;
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

struct PasswordRecord {
    _SSD_REQUEST header;
    int32_t nDrive;
    uint8_t password[33];
};

PasswordRecord MakePasswordRecord(int32_t code, const std::string& password) {
    PasswordRecord r{};
    r.header = {code, 2000, sizeof r};
    r.nDrive = 99;   // no such drive: the request fails after the block is read
    std::memcpy(r.password, password.data(), password.size());
    return r;
}

TEST_F(RequestRoad, NoPasswordStaysInTheBlockWhereverItsClientDies) {
    ASSERT_TRUE(service.Start());
    auto block = OpenBlock();
    ASSERT_TRUE(block);
    auto& trailer = TrailerOf(block->Bytes());
    const ResidueCase cases[] = {
        {"copying the request in", KillPoint::Filling, kReqSetPassword, false},
        {"copying the request in, UTF-16", KillPoint::Filling, kReqUnlockPassword, true},
        {"waiting for the answer", KillPoint::AwaitingAnswer, kReqSetPassword, false},
        {"waiting for the answer, UTF-16", KillPoint::AwaitingAnswer, kReqUnlockPassword, true},
        {"after giving up", KillPoint::AfterGivingUp, kReqUnlockPassword, false},
        {"after giving up, UTF-16", KillPoint::AfterGivingUp, kReqSetPassword, true},
        {"after the call", KillPoint::Finished, kReqSetPassword, false},
        {"after the call, UTF-16", KillPoint::Finished, kReqUnlockPassword, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password = PasswordBytes(c.utf16);
        const uint64_t before = trailer.ticket.load();
        switch (c.point) {
            case KillPoint::Filling: {
                // The library's first steps, then death before the doorbell.
                test::ChildProcess client = test::ChildProcess::Fork([&] {
                    link::ClientLock lock;
                    const PasswordRecord r = MakePasswordRecord(c.code, password);
                    trailer.ticket.store(ticket::Next(before) | ticket::kFilling);
                    StampClaim(trailer, ticket::Next(before), getpid(), std::chrono::steady_clock::now());
                    std::memcpy(block->Bytes().data(), &r, sizeof r);
                    return 0;
                });
                ASSERT_EQ(client.Wait(), 0);
                break;
            }
            case KillPoint::AwaitingAnswer: {
                Pause(service);
                test::ChildProcess client = test::ChildProcess::Fork([&] {
                    const auto send = c.code == kReqSetPassword ? &SSDSVCSetPassword : &SSDSVCUnlockPassword;
                    return send(99, password.data(), static_cast<int>(password.size()));
                });
                ASSERT_TRUE(test::WaitUntil(
                    [&] {
                        const uint64_t t = trailer.ticket.load();
                        return t != before && (t & ticket::kFlags) == 0;
                    },
                    10s));
                client.Kill();
                service.Resume();
                break;
            }
            case KillPoint::AfterGivingUp: {
                Pause(service);
                test::ChildProcess client = test::ChildProcess::Fork([&] {
                    PasswordRecord r = MakePasswordRecord(c.code, password);
                    return Exchange(&r, sizeof r, 200ms) == result::kRefused ? 0 : 1;
                });
                ASSERT_EQ(client.Wait(), 0);
                service.Resume();
                break;
            }
            case KillPoint::Finished: {
                const auto send = c.code == kReqSetPassword ? &SSDSVCSetPassword : &SSDSVCUnlockPassword;
                EXPECT_NE(send(99, password.data(), static_cast<int>(password.size())), result::kServiceOk);
                break;
            }
        }
        EXPECT_TRUE(test::WaitUntil([&] { return !test::BytesHold(block->Bytes(), password); }, 5s));
        // The block serves the next client.
        EchoRecord r = MakeEcho(41);
        ASSERT_EQ(Exchange(&r, sizeof r, 5s), result::kServiceOk);
        EXPECT_TRUE(TagsAre(r, 41));
    }
}

// A service name that no object file can carry is reported as such, not as
// a second instance.
TEST_F(RequestRoad, OverlongServiceNameIsNamedAsTheCause) {
    namespace fs = std::filesystem;
    const fs::path dir = root.Path() / "program";
    fs::create_directories(dir);
    fs::copy_file(fs::path(CARE_BIN_DIR) / "careagent", dir / "careagent");
    std::ofstream(dir / "ZelStoApp.ini") << "[App]\nServiceName=" << std::string(250, 's') << "\n";
    const fs::path errors = root.Path() / "errors.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        const std::string program = (dir / "careagent").string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("too long"), std::string::npos) << text;
    EXPECT_EQ(text.find("already runs"), std::string::npos) << text;
}

}  // namespace
}  // namespace care
