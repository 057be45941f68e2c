// The download worker against a real HTTP server: complete files, broken
// and missing bodies, an unwritable target, and Cancel mid-transfer.
#include <gtest/gtest.h>

#include <thread>

#include "desk/net/curl_http_client.h"
#include "desk/shell/download_job.h"
#include "http_test_server.h"

namespace care::desk {
namespace {

namespace fs = std::filesystem;

class DownloadJob : public ::testing::Test {
protected:
    // Each test starts with a 30000-byte pattern file served as setup.bin.
    DownloadJob() { server.Put("setup.bin", test::PatternBytes(30000)); }
    fs::path Target() const { return server.Folder() / "target.bin"; }
    test::HttpTestServer server;
    CurlHttpClient http;
    _DOWNLOAD_JOB job;
};

TEST_F(DownloadJob, CompleteFileArrivesWhole) {
    // The same job object is reused for both modes, and both must end with the same complete file.
    for (const char* mode : {"mode=whole", "mode=split"}) {
        SCOPED_TRACE(mode);
        RunDownloadJob(job, server.Url("setup.bin", mode), Target(), http);
        EXPECT_EQ(job.finished, 1);
        EXPECT_EQ(job.result, kDownloadDone);
        EXPECT_EQ(job.running, 1);
        EXPECT_EQ(job.total, 30000u);
        EXPECT_EQ(job.received, 30000u);
        EXPECT_EQ(test::Sha256SumOf(Target()), test::Sha256SumOf(server.Folder() / "setup.bin"));
    }
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The last request is logged as the path, a fixed User-Agent and the server's root URL as
    // Referer, separated by tabs.
    EXPECT_EQ(requests.back(), "/setup.bin\tZELMARK_FWUPDATE2013\t" + server.Url(""));
}

// Every failure leaves no file behind, and a folder of the target's name
// survives.
TEST_F(DownloadJob, FailuresLeaveNoFile) {
    struct Case {
        std::string url;
        int32_t result;
    } cases[] = {
        {server.Url("setup.bin", "mode=short"), kDownloadHttpFailed},
        {server.Url("setup.bin", "mode=zero"), kDownloadHttpFailed},
        {server.Url("setup.bin", "mode=nolength"), kDownloadHttpFailed},
        {"gopher://127.0.0.1/setup.bin", kDownloadNoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // HttpDownloadFile returns the result code directly, while RunDownloadJob stores it in
        // job.result.
        EXPECT_EQ(HttpDownloadFile(c.url, job, Target(), http), c.result);
        EXPECT_FALSE(fs::exists(Target()));
    }
}

TEST_F(DownloadJob, UnwritableTargetIsALocalFailure) {
    // Missing parent folders are not created, so the write fails locally.
    EXPECT_EQ(HttpDownloadFile(server.Url("setup.bin"), job, server.Folder() / "no" / "such" / "dir", http),
              kDownloadFileFailed);
    fs::create_directory(Target());
    // The target name already belongs to a folder; the failed download must leave that folder in
    // place.
    EXPECT_EQ(HttpDownloadFile(server.Url("setup.bin"), job, Target(), http), kDownloadFileFailed);
    EXPECT_TRUE(fs::is_directory(Target()));
}

TEST_F(DownloadJob, CancelStopsAThrottledTransferAndRemovesThePart) {
    // At 200 KiB in about 20 s, the server sends roughly 10 KiB/s, which leaves time to cancel.
    server.Put("slow.bin", test::PatternBytes(200 * 1024));   // 20 s at the server's pace
    std::thread canceller([&] {
        while (job.received < 2048) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        job.cancel = 1;
    });
    RunDownloadJob(job, server.Url("slow.bin", "mode=throttle"), Target(), http);
    canceller.join();
    EXPECT_EQ(job.result, kDownloadCancelled);
    EXPECT_LT(job.received, job.total);
    EXPECT_FALSE(fs::exists(Target()));
}

TEST(DownloadRemainingTime, FollowsTheRateSoFar) {
    using namespace std::chrono;
    struct Case {
        uint32_t total, received;
        milliseconds elapsed;
        uint32_t seconds;
    } cases[] = {{1000, 250, 1000ms, 3}, {1000, 500, 10000ms, 10}, {1000, 1000, 5000ms, 0}, {1000, 999, 999ms, 0}};
    for (const Case& c : cases) {
        _DOWNLOAD_JOB job;
        job.total = c.total;
        job.received = c.received;
        // Only the gap between start and the second time point matters, so the clock's epoch
        // serves as start.
        const auto start = DownloadClock::time_point{};
        UpdateRemainingTime(job, start, start + c.elapsed);
        EXPECT_EQ(job.secondsLeft, c.seconds) << c.received << " of " << c.total;
    }
}

}  // namespace
}  // namespace care::desk
