// The job-state queries through the dispatcher, on a service object whose
// job fields are set by the test: layout maps (codes 4 and 29), the TRIM
// result (code 7) and its reset (code 6).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "agent/host/request_dispatch.h"
#include "agent/host/service_app.h"

namespace care::host {
namespace {

// Bytes past nSize are filled with this value, so any write beyond the record shows as a changed
// byte.
constexpr std::byte kSentinel{0xEE};

// A record of nSize `size` inside a larger buffer whose bytes past nSize
// must stay untouched.
struct Record {
    std::vector<std::byte> bytes;
    // Bytes up to nSize are zeroed and the rest stay sentinel. The header is the code, a preset
    // status of 2000 and nSize; for example size 717 in the default 2048-byte room zeroes bytes 0
    // to 716 and leaves 717 to 2047 at 0xEE.
    Record(int32_t code, uint32_t size, std::size_t room = 2048) : bytes(room, kSentinel) {
        std::fill(bytes.begin(), bytes.begin() + std::min<std::size_t>(size, room), std::byte{0});
        const int32_t header[3] = {code, 2000, static_cast<int32_t>(size)};
        std::memcpy(bytes.data(), header, sizeof header);
        size_ = size;
    }
    void PutI32(std::size_t off, int32_t v) { std::memcpy(bytes.data() + off, &v, 4); }
    int32_t Status() const {
        int32_t s;
        std::memcpy(&s, bytes.data() + 4, 4);
        return s;
    }
    int Dispatch(CZelSSDSvcApp& app) {
        // The view spans only nSize bytes, clamped to the buffer, so the handler cannot reach the
        // sentinel tail through it.
        RequestView view(std::span<std::byte>(bytes.data(), std::min<std::size_t>(size_, bytes.size())));
        DispatchRequest(app, view);
        return Status();
    }
    bool UntouchedFrom(std::size_t off) const {
        return std::all_of(bytes.begin() + off, bytes.end(), [](std::byte b) { return b == kSentinel; });
    }
    uint32_t size_;
};

class JobQueries : public ::testing::Test {
protected:
    // The two maps are filled 0,1,2,... and 2,1,0,..., which differ in every cell, so a copy from
    // the wrong map fails the memcmp. One partition and both ready flags are what the layout
    // queries need to answer.
    JobQueries() {
        for (std::size_t i = 0; i < app.job.trimLayout.size(); ++i) {
            app.job.trimLayout[i] = static_cast<uint8_t>(i % 3);
            app.job.overProvLayout[i] = static_cast<uint8_t>(2 - i % 3);
        }
        app.job.partitions.resize(1);
        app.job.trimLayoutReady = 1;
        app.job.overProvLayoutReady = 1;
    }
    CZelSSDSvcApp app{"JobQueriesTest"};
};

struct LayoutCase {
    const char* name;
    uint32_t nSize;
    int32_t count;
    int expected;
};

TEST_F(JobQueries, LayoutCountsAndSizes) {
    // The record holds a 12-byte header, the cell count at offset 12 and cells from 16. The whole
    // map is 700 cells and needs nSize 716, so 715 is refused, and 14 bytes cannot hold the count
    // at all.
    const LayoutCase cases[] = {
        {"whole map", 717, 700, 2000},
        {"one cell", 17, 1, 2000},
        {"client record larger than asked", 1000, 350, 2000},
        {"no cell", 717, 0, 255},
        {"more cells than the map", 2000, 701, 255},
        {"negative count", 717, -1, 255},
        {"cells exactly to the end", 716, 700, 2000},
        {"count beyond the record", 715, 700, 255},
        {"count field not in the record", 14, 700, 255},
    };
    for (int32_t code : {4, 29}) {
        const LayoutMap& map = code == 4 ? app.job.trimLayout : app.job.overProvLayout;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(code));
            Record r(code, c.nSize);
            // A record shorter than 16 bytes has no count field, so nothing is written into it.
            if (c.nSize >= 16) r.PutI32(12, c.count);
            EXPECT_EQ(r.Dispatch(app), c.expected);
            if (c.expected == 2000) {
                EXPECT_EQ(std::memcmp(r.bytes.data() + 16, map.data(), std::size_t(c.count)), 0);
                // The byte after the copied cells is still zero when it lies inside the record,
                // and still sentinel when the cells end exactly at nSize (716 = 16 + 700).
                EXPECT_EQ(r.bytes[16 + std::size_t(c.count)], c.nSize > 16 + std::size_t(c.count) ? std::byte{0} : kSentinel);
            }
            EXPECT_TRUE(r.UntouchedFrom(c.nSize));
        }
    }
}

TEST_F(JobQueries, LayoutNeedsItsReadyFlagAndTheJobVolumes) {
    // Only the TRIM map's flag is cleared: code 4 is refused while code 29 still answers.
    app.job.trimLayoutReady = 0;
    Record trim(4, 717);
    trim.PutI32(12, 700);
    EXPECT_EQ(trim.Dispatch(app), 255);
    Record overProv(29, 717);
    overProv.PutI32(12, 700);
    EXPECT_EQ(overProv.Dispatch(app), 2000) << "each map has its own flag";

    app.job.trimLayoutReady = 1;
    // With no partitions, both maps are refused even with their ready flags set.
    app.job.partitions.clear();
    for (int32_t code : {4, 29}) {
        Record r(code, 717);
        r.PutI32(12, 700);
        EXPECT_EQ(r.Dispatch(app), 255) << code;
    }
}

TEST_F(JobQueries, TrimResultOnlyWhileNoJobRuns) {
    app.job.trimResult.count = 2;
    app.job.trimResult.entries[0] = {1000, 3, 4};
    app.job.trimResult.entries[1] = {1007, 3, 5};

    Record idle(7, 404);
    ASSERT_EQ(idle.Dispatch(app), 2000);
    // The answer holds the raw _TRIM_RESULT, copied at offset 12 right after the header.
    EXPECT_EQ(std::memcmp(idle.bytes.data() + 12, &app.job.trimResult, sizeof(_TRIM_RESULT)), 0);

    app.job.state = 3;
    EXPECT_EQ(Record(7, 404).Dispatch(app), 255);
    app.job.state = 0;
    // A job accepted that has not reported a state yet.
    std::atomic<bool> release{false};
    // The job's state is 0 here, yet code 7 is still refused, so a running job refuses it by
    // itself and not only through a nonzero state.
    ASSERT_TRUE(app.job.Accept(JobKind::Scan));
    ASSERT_TRUE(app.job.Launch(JobKind::Scan, {app.job, DriveModeRequest{}, {}, app.jobVolumes, app.job.Pace()},
                               [&](JobContext&) {
                                   while (!release) std::this_thread::yield();
                                   return JobOutcome{};
                               }));
    EXPECT_EQ(Record(7, 404).Dispatch(app), 255);
    release = true;
    // Once the job is idle, the result is answered again.
    app.job.WaitUntilIdle({});
    EXPECT_EQ(Record(7, 404).Dispatch(app), 2000);
}

TEST_F(JobQueries, TrimResetClearsTheTrimStateOnly) {
    int released = 0;
    app.jobBodies.releaseTrimWork = [&] { ++released; };
    app.job.trimResult.count = 1;
    app.job.trimResult.entries[0] = {1000, 1, 2};
    app.job.state = 2;

    // A header-only 12-byte record resets the TRIM state. It calls the release hook once, clears
    // the result, the state and the TRIM ready flag, and keeps the over-provisioning flag.
    EXPECT_EQ(Record(6, 12).Dispatch(app), 2000);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(app.job.trimLayoutReady.load(), 0);
    EXPECT_EQ(app.job.state.load(), 0);
    const _TRIM_RESULT zero{};
    EXPECT_EQ(std::memcmp(&app.job.trimResult, &zero, sizeof zero), 0);
    EXPECT_EQ(app.job.overProvLayoutReady.load(), 1);

    // Without a TRIM job installed the reset still answers.
    app.jobBodies.releaseTrimWork = nullptr;
    // A null hook is skipped, and the reset still answers 2000.
    EXPECT_EQ(Record(6, 12).Dispatch(app), 2000);
}

}  // namespace
}  // namespace care::host
