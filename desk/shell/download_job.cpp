/*
 * Runs one HTTP download into a file and reports its progress through the atomic job record that
 * the dialog polls. HttpDownloadFile opens the target and hands a FileReceiver to the client's
 * Get. The receiver checks the announced length, writes each body chunk, updates the received
 * count and the time estimate, and stops the transfer once cancel is set. The result comes from
 * the receiver's flags and the client's error; every result but done removes the target.
 * RunDownloadJob clears the record and sets finished only after the result is stored.
 */
#include "desk/shell/download_job.h"

#include <fstream>
#include <limits>
#include <system_error>
#include <thread>

#include "common/http_url.h"
#include "common/trace_point.h"

namespace care::desk {

namespace {

// After the request failed, the user gets this long to cancel before the
// failure is reported.
constexpr auto kFailureWait = std::chrono::seconds(5);
// Cancel is checked at each step, so a cancel ends the wait within about one step.
constexpr auto kFailureWaitStep = std::chrono::milliseconds(10);

// Removes what the download left, never a folder of that name.
void RemoveTarget(const std::filesystem::path& target) {
    std::error_code ec;
    // symlink_status looks at a link itself, so a link is removed rather than followed. Errors are
    // swallowed through ec.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(target, ec))) std::filesystem::remove(target, ec);
}

class FileReceiver : public HttpReceiver {
public:
    FileReceiver(_DOWNLOAD_JOB& job, std::ofstream& out) : job_(job), out_(out) {}

    bool OnHead(std::optional<uint64_t> length) override {
        headSeen_ = true;
        lengthMissing_ = !length;
        // A missing, zero or over-32-bit length is refused because total and received are 32-bit;
        // returning false ends the request before running is set.
        if (!length || *length == 0 || *length > std::numeric_limits<uint32_t>::max()) return false;
        job_.total = static_cast<uint32_t>(*length);
        job_.running = 1;
        start_ = DownloadClock::now();
        TracePoint();
        return headOk_ = true;
    }

    bool OnBody(std::span<const std::byte> data) override {
        // A body longer than announced stops the transfer. With total 100 and received 90, a
        // 20-byte chunk is refused, and the job ends as an HTTP failure because received differs
        // from total.
        if (job_.received + data.size() > job_.total) return false;
        out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out_) {
            writeFailed_ = true;
            return false;
        }
        job_.received += static_cast<uint32_t>(data.size());
        UpdateRemainingTime(job_, start_);
        return KeepGoing();
    }

    bool KeepGoing() override {
        // cancelled_ latches: once seen, it stays set even if cancel is cleared again.
        if (job_.cancel != 0) cancelled_ = true;
        return !cancelled_;
    }

    bool headOk() const { return headOk_; }
    // The request itself failed: no answer, or one without a length.
    bool requestFailed() const { return !headSeen_ || lengthMissing_; }
    bool cancelled() const { return cancelled_; }
    bool writeFailed() const { return writeFailed_; }

private:
    _DOWNLOAD_JOB& job_;
    std::ofstream& out_;
    DownloadClock::time_point start_{};
    bool headSeen_ = false;
    bool lengthMissing_ = false;
    bool headOk_ = false;
    bool cancelled_ = false;
    bool writeFailed_ = false;
};

void WaitForCancel(const _DOWNLOAD_JOB& job) {
    for (auto waited = DownloadClock::duration::zero(); waited < kFailureWait && job.cancel == 0;
         waited += kFailureWaitStep)
        std::this_thread::sleep_for(kFailureWaitStep);
}

}  // namespace

void UpdateRemainingTime(_DOWNLOAD_JOB& job, DownloadClock::time_point start, DownloadClock::time_point now) {
    const uint32_t total = job.total, received = job.received;
    if (received >= total || received == 0) {
        job.secondsLeft = 0;
        return;
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - start).count();
    // Example: total 1000, 250 received after 2000 ms gives 750 × (2000 / 250) / 1000 = 6 seconds.
    job.secondsLeft = static_cast<uint32_t>(double(total - received) * (elapsedMs / received) / 1000.0);
}

int32_t HttpDownloadFile(std::string_view url, _DOWNLOAD_JOB& job, const std::filesystem::path& target,
                         HttpClient& http) {
    // Progress is cleared here too, so a call that fails early leaves no stale values.
    job.running = 0;
    job.total = 0;
    job.received = 0;
    job.secondsLeft = 0;
    if (!IsHttpUrl(url)) {
        RemoveTarget(target);
        return kDownloadNoConnection;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        RemoveTarget(target);
        return kDownloadFileFailed;
    }

    FileReceiver receiver(job, out);
    const HttpError error = http.Get(url, HttpOptions{std::string(kDownloadAgent), HttpReferrerOf(url)}, receiver);
    int32_t result = kDownloadHttpFailed;
    // Cancel outranks a write failure, and both outrank success. A transfer with no client error
    // still counts as done only when received equals total.
    if (receiver.cancelled())
        result = kDownloadCancelled;
    else if (receiver.writeFailed())
        result = kDownloadFileFailed;
    else if (error == HttpError::None && job.received == job.total)
        result = kDownloadDone;
    // Only a failed request waits for a cancel; a cancelled job returns at once.
    if (receiver.requestFailed() && result != kDownloadCancelled) WaitForCancel(job);
    if (receiver.headOk()) TracePoint();

    out.close();
    // Closing flushes the stream, and a failed flush turns done into a file failure.
    if (result == kDownloadDone && !out) result = kDownloadFileFailed;
    if (result != kDownloadDone) RemoveTarget(target);
    TracePoint();
    return result;
}

void RunDownloadJob(_DOWNLOAD_JOB& job, std::string_view url, const std::filesystem::path& target, HttpClient& http) {
    job.running = 0;
    job.total = 0;
    job.received = 0;
    job.secondsLeft = 0;
    // finished is cleared before the run and set after result is stored, so a poller that sees 1
    // reads the final result.
    job.finished = 0;
    job.result = HttpDownloadFile(url, job, target, http);
    job.finished = 1;
}

}  // namespace care::desk
