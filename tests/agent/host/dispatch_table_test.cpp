// The dispatcher as a table: what the state requests answer after the
// service's state was set, and which codes are refused while destructive
// work runs (and that the others answer exactly as without it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "agent/host/request_dispatch.h"
#include "agent/host/service_app.h"
#include "agent/host/system_settings.h"
#include "common/object_names.h"
#include "common/request_records.h"
#include "common/result_codes.h"
#include "platform/objects/named_objects.h"
#include "platform/objects/roots.h"
#include "platform/settings/registry.h"
#include "support/care_root.h"
#include "support/volume_images.h"

namespace care::host {
namespace {

// A record of `size` bytes as a client sends it, served in process.
template <class Record>
Record Serve(CZelSSDSvcApp& app, Record record) {
    std::vector<std::byte> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    RequestView view(bytes);
    DispatchRequest(app, view);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

template <class Record>
Record NewRecord(RequestCode code) {
    Record r{};
    r.header = {code, 0, sizeof(Record)};
    return r;
}

class DispatchTable : public ::testing::Test {
protected:
    void SetUp() override { test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {}); }

    test::CareRoot root;
    CZelSSDSvcApp app{"CareDispatchTest"};
};

TEST_F(DispatchTable, StateRequestsAnswerTheStateSet) {
    // Code 1: the job status, the first value reserved.
    app.job.state = kJobTrimSending;
    app.job.disk = 3;
    app.job.percent = 42;
    app.job.letter = 7;
    app.job.trimLayoutReady = 1;
    app.job.overProvLayoutReady = 1;
    const auto status = Serve(app, NewRecord<TrimStatusRequest>(kReqTrimGetStatus));
    EXPECT_EQ(status.header.nStatus, result::kServiceOk);
    EXPECT_EQ(std::vector<int32_t>(status.status, status.status + 7),
              (std::vector<int32_t>{0, kJobTrimSending, 3, 42, 7, 1, 1}));

    // Code 3: the running job is asked to stop.
    EXPECT_EQ(app.job.CancelFlag(), 0);
    EXPECT_EQ(Serve(app, NewRecord<HeaderOnlyRequest>(kReqTrimCancel)).header.nStatus, result::kServiceOk);
    EXPECT_EQ(app.job.CancelFlag(), 1);

    // Codes 14 and 15: each its own job's triple.
    app.job.overProvResult.Store(2000, 1, 4);
    app.job.scanResult.Store(2002, 2, 5);
    const auto overProv = Serve(app, NewRecord<JobResultRequest>(kReqOverProvGetResult));
    const auto scan = Serve(app, NewRecord<JobResultRequest>(kReqScanGetResult));
    EXPECT_EQ((std::vector<int32_t>{overProv.result.status, overProv.result.disk, overProv.result.letter}),
              (std::vector<int32_t>{2000, 1, 4}));
    EXPECT_EQ((std::vector<int32_t>{scan.result.status, scan.result.disk, scan.result.letter}),
              (std::vector<int32_t>{2002, 2, 5}));

    // Code 16: DIPM as 0 or 1 from any stored value, -1 in the third slot,
    // the rest as sent.
    auto config = NewRecord<ConfigRequest>(kReqGetConfig);
    config.config = {7, 99, 99, 9, 11};
    EXPECT_EQ(Serve(app, config).config.dipm, 0);   // no value stored
    WriteDipmSetting(5);
    const auto got = Serve(app, config);
    EXPECT_EQ(got.header.nStatus, result::kServiceOk);
    EXPECT_EQ(got.config.reserved0, 7);
    EXPECT_EQ(got.config.dipm, 1);
    EXPECT_EQ(got.config.reserved2, -1);
    EXPECT_EQ(got.config.reserved3, 9);
    EXPECT_EQ(got.config.prefetch, 11);

    // Code 22: the last erase result is the status, the running flag at 12:
    // 1 while an erase runs, from its acceptance to its end.
    app.job.eraseResult = 1234;
    EXPECT_EQ(Serve(app, NewRecord<EraseResultRequest>(kReqEraseUnitResult)).nRunning, 0);
    std::atomic<bool> end{false};
    ASSERT_TRUE(app.job.Accept(JobKind::Erase));
    auto erase = Serve(app, NewRecord<EraseResultRequest>(kReqEraseUnitResult));
    EXPECT_EQ(erase.header.nStatus, 1234);
    EXPECT_EQ(erase.nRunning, 1);
    ASSERT_TRUE(app.job.Launch(JobKind::Erase, {app.job, EraseUnitRequest{}, {}, app.jobVolumes, app.job.Pace()},
                               [&](JobContext&) {
                                   while (!end) std::this_thread::yield();
                                   return JobOutcome{.result = {6005, 0, 0}};
                               }));
    EXPECT_EQ(Serve(app, NewRecord<EraseResultRequest>(kReqEraseUnitResult)).nRunning, 1);
    end = true;
    app.job.WaitUntilIdle({});
    erase = Serve(app, NewRecord<EraseResultRequest>(kReqEraseUnitResult));
    EXPECT_EQ(erase.header.nStatus, 6005) << "the erase's outcome";
    EXPECT_EQ(erase.nRunning, 0);
}

// The requests that touch a drive or start a job.
const std::set<int32_t> kProbedCodes = {0, 2, 5, 8, 9, 17, 19, 20, 21, 23, 24, 25, 26, 27, 28};

// A zeroed record of the code's client size (the server minimum where the
// client size depends on the call), marked so a write shows.
std::vector<std::byte> RecordOf(int32_t code) {
    const RequestInfo info = kRequestTable[static_cast<std::size_t>(code)];
    const uint32_t size = info.clientSize ? info.clientSize : info.serverMinimum;
    std::vector<std::byte> bytes(size, std::byte{0x5A});
    const _SSD_REQUEST header{code, 0, size};
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

std::vector<std::byte> Dispatch(CZelSSDSvcApp& app, std::vector<std::byte> bytes) {
    RequestView view(bytes);
    DispatchRequest(app, view);
    return bytes;
}

TEST_F(DispatchTable, DestructiveWorkRefusesExactlyTheDriveAndJobRequests) {
    // Answers without destructive work, for the codes that pass the probe;
    // the codes behind it are not run here (they would start jobs).
    std::vector<std::vector<std::byte>> free(kRequestCodeCount);
    for (int32_t code = 0; code < kRequestCodeCount; ++code)
        if (!kProbedCodes.contains(code)) free[code] = Dispatch(app, RecordOf(code));

    auto eraser = platform::NamedMutex::Create(names::kDestructiveWorkMutex, false);
    ASSERT_TRUE(eraser.has_value());
    for (int32_t code = 0; code < kRequestCodeCount; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_EQ(kRequestTable[code].destructiveProbe, kProbedCodes.contains(code));
        const auto sent = RecordOf(code);
        const auto answer = Dispatch(app, sent);
        if (kProbedCodes.contains(code)) {
            // Refused with no other effect: only nStatus changed.
            auto expected = sent;
            const int32_t refused = result::kRefused;
            std::memcpy(expected.data() + 4, &refused, sizeof refused);
            EXPECT_TRUE(answer == expected);
        } else {
            EXPECT_TRUE(answer == free[code]);
        }
    }
}

// Other programs test the destructive-work name to see whether an erase
// runs: the service's own probe must never make it appear.
TEST_F(DispatchTable, TheProbeNeverShowsOthersAnErase) {
    std::atomic<bool> done{false}, seen{false};
    std::atomic<int> looks{0};
    std::thread watcher([&] {
        while (!done) {
            if (platform::NamedObjectExists(names::kDestructiveWorkMutex)) seen = true;
            ++looks;
        }
    });
    // Wait until the watcher looks, then probe many times while it does.
    while (looks.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(ProbeDestructiveWorkFree());
    done = true;
    watcher.join();
    EXPECT_FALSE(seen.load());
}

}  // namespace
}  // namespace care::host
