// Downloads of program installers and bootable modules, run on a worker
// thread while the download dialog polls the shared job record.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/http_client.h"

namespace care::desk {

inline constexpr std::string_view kDownloadAgent = "ZELMARK_FWUPDATE2013";

enum DownloadResult : int32_t {
    kDownloadDone = 0,
    kDownloadCancelled = 1,
    kDownloadNoConnection = 2,
    kDownloadHttpFailed = 4,
    kDownloadFileFailed = 5,
};

// State shared by the dialog and its worker. Each field has one writer (the
// worker, or the dialog for `cancel`); the other side only polls it.
struct _DOWNLOAD_JOB {
    std::atomic<int32_t> result{0};
    std::atomic<int32_t> running{0};        // 1 once the body is being received
    std::atomic<uint32_t> total{0};         // the server's Content-Length
    std::atomic<uint32_t> received{0};      // bytes written so far
    std::atomic<uint32_t> secondsLeft{0};
    std::atomic<int32_t> finished{0};       // 1 once HttpDownloadFile returned
    std::atomic<int32_t> cancel{0};
};

using DownloadClock = std::chrono::steady_clock;

// Estimate of the seconds left from the rate so far; 0 once all arrived.
void UpdateRemainingTime(_DOWNLOAD_JOB& job, DownloadClock::time_point start,
                         DownloadClock::time_point now = DownloadClock::now());

// Fetches `url` into `target` (created anew). The server must send a
// non-zero Content-Length of at most 4 GiB - 1. Any result but
// kDownloadDone removes the target file.
int32_t HttpDownloadFile(std::string_view url, _DOWNLOAD_JOB& job, const std::filesystem::path& target,
                         HttpClient& http);

// Clears the progress fields, runs HttpDownloadFile and marks the job finished.
void RunDownloadJob(_DOWNLOAD_JOB& job, std::string_view url, const std::filesystem::path& target, HttpClient& http);

}  // namespace care::desk
