// What a virtual drive remembers across commands, processes and power
// cycles: security, sanitize and self-test state, logs written by the host,
// counters. It lives in "<image>.state" beside the image (text, one
// key=value a line), replaced atomically, and every command reads and writes
// it under "<image>.lock" so two processes opening the same drive agree.
#pragma once

#include <string.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/file_lock.h"
#include "platform/storage/virtual/drive_config.h"

namespace care::platform::vdrive {

// A drive password. Every copy wipes its bytes when it goes, so a password
// read from the state file for one command leaves none behind in freed
// memory or on a stack.
struct Password : std::array<uint8_t, 32> {
    ~Password() { explicit_bzero(data(), size()); }
};

// One self-test run as both self-test logs record it.
struct SelfTestRecord {
    uint8_t number = 0;        // LBA (7:0) of the EXECUTE OFF-LINE IMMEDIATE that ran it
    uint8_t status = 0;        // self-test execution status byte at the end
    uint16_t hours = 0;        // power-on hours when it ended
    uint64_t failingLba = 0;
};

enum class SanitizePhase : uint8_t { Idle = 0, Running = 1, Succeeded = 2 };

struct DriveState {
    // Security feature set.
    bool securityEnabled = false;   // a user password is set
    bool locked = false;
    bool frozen = false;
    bool masterMaximum = false;     // master password capability: maximum
    bool erasePrepared = false;     // previous command was SECURITY ERASE PREPARE
    uint8_t attemptsLeft = 5;
    Password userPassword{};
    Password masterPassword{};
    uint16_t masterPasswordId = 0xFFFE;

    // Sanitize.
    SanitizePhase sanitizePhase = SanitizePhase::Idle;
    uint16_t sanitizeOperation = 0;   // FEATURE of the running operation
    int64_t sanitizeStartMs = 0;
    bool sanitizeFrozen = false;

    // SMART.
    bool smartEnabled = true;
    uint8_t offlineStatus = 0x00;     // off-line data collection status
    uint8_t selfTestNumber = 0;       // running self-test (0: none)
    int64_t selfTestStartMs = 0;
    uint8_t selfTestStatus = 0x00;    // status byte once no test runs
    std::vector<SelfTestRecord> selfTests;   // oldest first, at most kSelfTestHistory

    // SCT command state as SCT STATUS reports it.
    uint16_t sctAction = 0, sctFunction = 0, sctStatusCode = 0, sctTableId = 0;

    // Counters.
    int64_t createdMs = 0;            // power-on hours count from here
    uint32_t powerCycles = 0;
    uint64_t sectorsRead = 0, sectorsWritten = 0, readCommands = 0, writeCommands = 0;
    uint32_t failCounter = 0;         // calls of the fault-injected command so far

    // Settings.
    bool dipmEnabled = false;
    bool writeCacheEnabled = true;

    // Host-specific logs 80h-9Fh written by the host (address -> pages).
    std::map<uint8_t, std::vector<uint8_t>> hostLogs;

    static constexpr std::size_t kSelfTestHistory = 21;
};

// State of a drive that was never used: power-on defaults from the list.
DriveState InitialState(const DriveConfig& config, int64_t nowMs);

// The state text. It holds the passwords: a caller wipes it once written.
std::string SerializeState(const DriveState& state);
// std::nullopt (with the reason in `why`) for a damaged text: a bad line or
// value, a missing key, an impossible combination.
std::optional<DriveState> ParseState(std::string_view text, std::string* why = nullptr);

// Drive state file and its lock. Open() waits for the lock; the state is
// read at Open and written by Save (only when it changed).
class StateSession {
public:
    StateSession(StateSession&&) noexcept = default;
    StateSession& operator=(StateSession&&) noexcept = default;
    // Wipes the state text read or written (it holds the passwords).
    ~StateSession();

    // Locks "<image>.lock" and loads "<image>.state" (InitialState when
    // absent). Returns std::nullopt when the lock cannot be taken, or when the
    // file is damaged (reported once, naming the file): the drive then fails
    // every command instead of coming back as a new drive.
    static std::optional<StateSession> Open(const DriveConfig& config, int64_t nowMs);

    DriveState& state() { return state_; }
    // Writes the state when it differs from what was read. False on error.
    bool Save();

private:
    StateSession() = default;

    FileLock lock_;
    std::filesystem::path file_;
    std::string loaded_;
    DriveState state_;
};

std::filesystem::path StateFilePath(const std::filesystem::path& image);
std::filesystem::path LockFilePath(const std::filesystem::path& image);

}  // namespace care::platform::vdrive
