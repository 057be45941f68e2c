// A client held at a point of its call (in the exchange, or in the client
// mutex) loses its turn after one time limit, and wakes later while another
// client's exchange is under way: whatever it does then changes nothing that
// client gets and nothing the service carries out, and a third client's
// claim still waits for that exchange. Real processes throughout: careagent over virtual drives that
// log every command they receive, and care_road_client programs stopped at
// named points of their calls and continued.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/object_names.h"
#include "common/request_block.h"
#include "common/request_records.h"
#include "common/usb_media_records.h"
#include "e2e/block_looks.h"
#include "e2e/query_fixture.h"
#include "link/carelink.h"
#include "link/link_app.h"
#include "platform/objects/named_objects.h"
#include "support/road_client.h"
#include "support/volume_images.h"

namespace care::test {
namespace {

using namespace std::chrono_literals;

// How the late client meets the live one when it wakes.
enum class Meets {
    WaitingRequest,   // the live client's request waits in the block (the service is paused)
    WaitingAnswer,    // its answer waits there (it is stopped before taking it)
};

// What a call may end with.
enum class Gets {
    Refused,       // 255, and nothing it asked for reached a drive after it woke
    Right,         // the answer it gets when nobody is late
    RightOrLost,   // that, or 255 (a lost answer), never another
};

struct LateCase {
    const char* name;
    const char* point;   // where the late client is stopped
    int nth;             // at its nth reach
    std::vector<std::string> late;   // the late client's call (care_road_client arguments)
    Gets lateGets;
    std::vector<std::string> live;   // the live client's call
    Gets liveGets;
    Meets meets;
};

// The late client asks for drive 0 (or the stick), the live one for drive 1:
// a drive-0 command logged after the late client woke is the late client's.
// A request the late client tore is refused untouched and sent again, so
// its client gets the right answer; an answer it tore is lost.
const LateCase kCases[] = {
    {"BeforeItsCopy_Erase", "exchange/claimed", 1, {"erase", "0"}, Gets::Refused, {"identify", "1"}, Gets::Right,
     Meets::WaitingRequest},
    {"InsideItsCopy_EraseOverAnIdentify", "exchange/filling", 1, {"erase", "0"}, Gets::Refused, {"identify", "1"},
     Gets::Right, Meets::WaitingRequest},
    {"InsideItsCopy_PasswordOverAnAnswer", "exchange/filling", 1, {"set-password", "0", "Late-Pw.7781"},
     Gets::Refused, {"log-length", "1", "0x04"}, Gets::RightOrLost, Meets::WaitingAnswer},
    {"InsideItsCopy_UsbWriteOverAUsbWrite", "exchange/filling", 2, {"usb-write", "100", "1"}, Gets::Refused,
     {"usb-write", "200", "2"}, Gets::Right, Meets::WaitingRequest},
    {"AfterItsCopy_Erase", "exchange/filled", 1, {"erase", "0"}, Gets::Refused, {"identify", "1"}, Gets::Right,
     Meets::WaitingRequest},
    {"TakingItsAnswer_LogLength", "exchange/answer", 1, {"log-length", "0", "0x04"}, Gets::Refused,
     {"identify", "1"}, Gets::RightOrLost, Meets::WaitingAnswer},
    // Held in the client mutex: at the head of its queue when its turn came
    // (its call's time is over when it wakes, or it queues again and is
    // served in turn), and after its call while it lets go of the mutex.
    {"AtTheClientMutexsArrival_Identify", "Global\\ZelSVCcMutex/arrived", 1, {"identify", "0"}, Gets::RightOrLost,
     {"identify", "1"}, Gets::Right, Meets::WaitingRequest},
    {"ReleasingTheClientMutex_Identify", "Global\\ZelSVCcMutex/releasing", 1, {"identify", "0"}, Gets::Right,
     {"identify", "1"}, Gets::Right, Meets::WaitingRequest},
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t kDriveBytes = 64ull << 20;
constexpr int kDrive1Temperature = 37;
// The bound of each call made once the late client has lost its turn: well
// below the time limit that a client holding the road would cost.
constexpr auto kQuick = 5s;

bool UsesStick(const LateCase& c) { return c.late[0] == "usb-write" || c.live[0] == "usb-write"; }

bool JobRunning() { return platform::NamedObjectExists(names::kJobMutex); }

// One call through the client library with `bound` on its wait for the
// client mutex and for its answer: the service's status, or the failure.
int BoundedCall(std::vector<std::byte>& record, std::chrono::milliseconds bound) {
    auto& app = link::CZelSSDCtrlApp::Instance();
    if (!app.LockClient(bound)) return -1;
    const int rc = app.Exchange(record.data(), record.size(), bound);
    app.UnlockClient();
    return rc == 2000 ? Get<int32_t>(record, 4) : rc;
}

bool SameReport(const RoadClient::Report& a, const RoadClient::Report& b) {
    return a.result == b.result && a.answer == b.answer;
}

// Whether `got` is what `gets` allows, `right` being the right report.
bool Allowed(Gets gets, const RoadClient::Report& got, const std::optional<RoadClient::Report>& right) {
    const bool isRight = right && SameReport(got, *right);
    switch (gets) {
        case Gets::Refused: return got.result == 255;
        case Gets::Right: return isRight;
        case Gets::RightOrLost: return isRight || got.result == 255;
    }
    return false;
}

// Two SATA SSDs that log their commands (and a USB stick with a mounted
// volume, opened as the USB target, when asked for) and a service.
class LateRoad : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }

    void Start(bool stick) {
        if (stick) {
            if (auto why = MountSkipReason()) GTEST_SKIP() << *why;
        }
        for (int drive : {0, 1}) {
            VirtualDriveSpec ssd;
            ssd.model = kSsdModel;
            ssd.extra = {"Serial=QLATE000" + std::to_string(drive), "CommandLog=drive" + std::to_string(drive) + ".log",
                         "Temperature=" + std::to_string(drive == 1 ? kDrive1Temperature : 41),
                         "ExtendedSelfTestSeconds=3600"};
            ASSERT_TRUE(bench.AddDrive(ssd, kDriveBytes, {}));
        }
        if (stick) {
            VirtualDriveSpec usb;
            usb.flavour = "UsbStick";
            usb.model = "Care Flash Stick";
            ASSERT_TRUE(bench.AddDrive(usb, 16 << 20, {{2048, 16384, "83", false}}));
            ASSERT_TRUE(bench.MountPartition(2, 0, VolumeBench::Format::Ext4));
        }
        ASSERT_TRUE(service.Start());
        block = platform::NamedMapping::Open(names::RequestBlockName(TestServiceName()));
        ASSERT_TRUE(block);
        if (stick) {
            stickOpen = true;
            _USB_DRIVE_LIST list{};
            ASSERT_EQ(SSDSVCGetUSBInfo(&list), 6000);
            ASSERT_EQ(list.count, 1);
            char16_t path[kUsbPathChars];
            std::memcpy(path, list.entries[0].devicePath, sizeof path);
            ASSERT_EQ(SSDSVCOpenUSB(path, static_cast<int>(list.entries[0].letterMask)), 0);
        }
    }

    void TearDown() override {
        if (stickOpen) SSDSVCCloseUSB();
    }

    // Lines of drive `drive`'s command log.
    std::vector<std::string> Commands(int drive) const {
        return FileLines(root.Path() / ("drive" + std::to_string(drive) + ".log"));
    }

    bool BlockHolds(const std::string& text) const { return BytesHold(block->Bytes().first(kRequestBlockSize), text); }

    // A request that a client committed waits in the block, unanswered.
    bool RequestWaiting(uint64_t before) const {
        const auto& trailer = TrailerOf(block->Bytes());
        const uint64_t t = trailer.ticket.load();
        return t != before && (t & ticket::kFlags) == 0 && ticket::Sequence(t) != trailer.answered.load();
    }

    CareRoot root;
    VolumeBench bench{root.Path()};
    ServiceProcess service;
    std::optional<platform::NamedMapping> block;
    bool stickOpen = false;
};

class LateClient : public LateRoad, public ::testing::WithParamInterface<LateCase> {
protected:
    void SetUp() override { Start(UsesStick(GetParam())); }
};

TEST_P(LateClient, ChangesNothingAnotherClientGetsOrTheServiceCarriesOut) {
    const LateCase& c = GetParam();
    // The right answers, taken while nobody is late (a late call that may
    // be served is one that changes nothing).
    const auto right = RoadClient(c.live).Finish(kQuick);
    ASSERT_TRUE(right);
    ASSERT_NE(right->result, 255);
    std::optional<RoadClient::Report> lateRight;
    if (c.lateGets != Gets::Refused) {
        lateRight = RoadClient(c.late).Finish(kQuick);
        ASSERT_TRUE(lateRight);
    }

    // The service's own work: an extended self-test of drive 1 runs.
    ASSERT_EQ(SSDSVCScan(1, 0), 2000);
    ASSERT_TRUE(WaitUntil(JobRunning, 10s));

    RoadClient late(c.late, c.point, c.nth);
    ASSERT_TRUE(late.WaitStopped(30s)) << "the late client never reached " << c.point;

    // Another client's first call ends within the time limit, served or not.
    // A hang guard, not a speed check.
    auto first = std::async(std::launch::async, [] {
        int temperature = -1;
        const int rc = SSDSVCGetTemperature(1, &temperature);
        return std::pair(rc, temperature);
    });
    ASSERT_EQ(first.wait_for(link::kAnswerTimeout + 60s), std::future_status::ready);
    const auto [firstResult, firstTemperature] = first.get();
    EXPECT_TRUE(firstResult == 0 || firstResult == 255) << firstResult;
    if (firstResult == 0) {
        EXPECT_EQ(firstTemperature, kDrive1Temperature);
    }

    // Its next calls are served, each within a bound far below the time
    // limit: the job's status and a drive's temperature among them.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto status = RawRecord(kReqTrimGetStatus, 40);
        EXPECT_EQ(BoundedCall(status, kQuick), 2000);
        EXPECT_NE(Get<int32_t>(status, 16), 0) << "the self-test job runs";
        auto temperature = RawRecord(kReqGetTemperature, 20);
        Put<int32_t>(temperature, 12, 1);
        EXPECT_EQ(BoundedCall(temperature, kQuick), 0);
        EXPECT_EQ(Get<int32_t>(temperature, 16), kDrive1Temperature);
    }
    ASSERT_EQ(SSDSVCTrimCancel(), 2000);
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 30s));

    // The live client's exchange is under way when the late one wakes.
    const auto drive0Before = Commands(0).size();
    std::optional<RoadClient> live;
    if (c.meets == Meets::WaitingRequest) {
        ASSERT_TRUE(service.Pause());
        const uint64_t before = TrailerOf(block->Bytes()).ticket.load();
        live.emplace(c.live);
        ASSERT_TRUE(WaitUntil([&] { return RequestWaiting(before); }, 10s));
    } else {
        live.emplace(c.live, "exchange/answer");
        ASSERT_TRUE(live->WaitStopped(link::kAnswerTimeout + 10s)) << "the live client never got its answer";
    }
    const uint64_t liveTicket = TrailerOf(block->Bytes()).ticket.load();
    late.Continue();
    const auto lateReport = late.Finish(link::kAnswerTimeout + 10s);
    ASSERT_TRUE(lateReport);
    EXPECT_TRUE(Allowed(c.lateGets, *lateReport, lateRight)) << "the late call gave " << lateReport->result;
    // Whatever the late client left in the block, a third client that claims
    // it now waits for the live exchange instead of cutting it.
    EXPECT_EQ(TrailerOf(block->Bytes()).ticket.load(), liveTicket);
    auto third = RawRecord(kReqGetIdentify, 529);
    Put<int32_t>(third, 12, 1);
    EXPECT_EQ(link::CZelSSDCtrlApp::Instance().Exchange(third.data(), third.size(), 1s), 255);
    EXPECT_EQ(TrailerOf(block->Bytes()).ticket.load(), liveTicket) << "a claim cut the live exchange";
    if (c.meets == Meets::WaitingRequest)
        service.Resume();
    else
        live->Continue();
    const auto liveReport = live->Finish(link::kAnswerTimeout + 10s);
    ASSERT_TRUE(liveReport);
    EXPECT_TRUE(Allowed(c.liveGets, *liveReport, right)) << "the live call gave " << liveReport->result;

    // Nothing the late client asked for after it lost its turn reached a drive.
    const auto drive0 = Commands(0);
    if (lateReport->result == 255) {
        EXPECT_EQ(drive0.size(), drive0Before) << "a command reached drive 0: " << drive0.back();
    }
    for (int drive : {0, 1})
        for (const auto& line : Commands(drive))
            for (const char* security : {"cmd=F1", "cmd=F3", "cmd=F4"})
                EXPECT_EQ(line.find(security), std::string::npos) << "drive " << drive << ": " << line;
    if (c.late[0] == "set-password") {
        EXPECT_TRUE(WaitUntil([&] { return !BlockHolds(c.late[2]); }, 10s)) << "the password stays in the block";
    }
    if (UsesStick(c)) {
        stickOpen = false;
        ASSERT_EQ(SSDSVCCloseUSB(), 6000);
        const uint32_t lateLba = std::stoul(c.late[1]), liveLba = std::stoul(c.live[1]);
        const auto liveData = RoadClientSectors(std::stoul(c.live[2]));
        EXPECT_TRUE(ReadFileBytes(bench.image(2), uint64_t{liveLba} * 512, liveData.size()) == liveData)
            << "the live client's sectors hold its data";
        EXPECT_TRUE(ReadFileBytes(bench.image(2), uint64_t{lateLba} * 512, liveData.size()) ==
                    std::vector<uint8_t>(liveData.size()))
            << "the late client's sectors were never written";
    }
}

// A client that believes it holds the turn when it does not (it lost it
// while stopped, or never took the client mutex) finds the block owned by
// a live exchange whose request waits: it waits for that exchange instead
// of claiming the block from under it, and ends at its own time limit.
TEST_F(LateRoad, AClaimNeverCutsALiveExchange) {
    const auto right = RoadClient({"identify", "1"}).Finish(kQuick);
    ASSERT_TRUE(right);
    ASSERT_TRUE(service.Pause());
    const uint64_t before = TrailerOf(block->Bytes()).ticket.load();
    RoadClient live({"identify", "1"});
    ASSERT_TRUE(WaitUntil([&] { return RequestWaiting(before); }, 10s));
    const uint64_t waiting = TrailerOf(block->Bytes()).ticket.load();

    auto intruder = RawRecord(kReqGetIdentify, 529);
    Put<int32_t>(intruder, 12, 0);
    EXPECT_EQ(link::CZelSSDCtrlApp::Instance().Exchange(intruder.data(), intruder.size(), 1s), 255);
    EXPECT_EQ(TrailerOf(block->Bytes()).ticket.load(), waiting) << "the live exchange still owns the block";

    service.Resume();
    const auto got = live.Finish(link::kAnswerTimeout + 10s);
    ASSERT_TRUE(got);
    EXPECT_TRUE(SameReport(*got, *right)) << "the live call gave " << got->result;
}

INSTANTIATE_TEST_SUITE_P(AtEachPoint, LateClient, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace care::test
