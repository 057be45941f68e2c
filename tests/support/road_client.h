// A client of the service in a process of its own (the care_road_client
// program beside the tests), making one call of the client library; it can
// be started armed at a named stop point of that call, caught there, and
// continued while other clients work.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace care::test {

// The sectors the program's usb-write call sends (64 of them) for a seed.
inline constexpr uint16_t kRoadClientSectors = 64;
inline std::vector<uint8_t> RoadClientSectors(uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(std::size_t{kRoadClientSectors} * 512);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

class RoadClient {
public:
    // What the call gave.
    struct Report {
        int result = -1;
        std::vector<uint8_t> answer;
    };

    // Starts the program with `call` (its arguments, see the program), armed
    // at the `nth` reach of stop point `stopAt` when that is not empty.
    RoadClient(const std::vector<std::string>& call, const std::string& stopAt = {}, int nth = 1);
    RoadClient(const RoadClient&) = delete;
    RoadClient& operator=(const RoadClient&) = delete;
    ~RoadClient();

    pid_t Pid() const { return child_.Pid(); }
    // Waits until the program has stopped itself; false when it did not
    // within `wait` (it ended, or never got there).
    bool WaitStopped(std::chrono::milliseconds wait);
    void Continue();
    // Waits for the program to end and takes its report; nullopt when it
    // did not end within `wait` (it is killed then) or reported nothing.
    std::optional<Report> Finish(std::chrono::milliseconds wait);

private:
    int report_ = -1;   // read end of the report pipe (set up before the child starts)
    ChildProcess child_;
};

}  // namespace care::test
