// A stand-in service for the client library's tests: a child process that
// owns the doorbell and the request block of the [App] ServiceName, records
// every request it receives and answers it with a known pattern.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace care::test {

class RecordingService {
public:
    RecordingService();
    ~RecordingService();
    RecordingService(const RecordingService&) = delete;
    RecordingService& operator=(const RecordingService&) = delete;

    // Forks the service and waits until its objects exist.
    bool Start();
    void Stop();

    // nStatus of every following answer.
    void AnswerWith(int32_t status);

    // Requests served so far, their codes in order, and the last one as it
    // arrived (nSize bytes).
    uint32_t Served() const;
    std::vector<int32_t> ServedCodes() const;
    std::vector<uint8_t> LastRequest() const;

    // Every answer has this byte at each offset from 12 to nSize; nStatus
    // is set as told.
    static uint8_t AnswerByte(std::size_t offset);

    struct Control;

private:
    Control* control_ = nullptr;
    pid_t pid_ = -1;
};

}  // namespace care::test
