// Drive passwords through the service: a password set through request 26
// locks the drive at its next power-on, a wrong password is refused and
// counts against the drive's attempts, and request 27 unlocks the drive and
// removes the password.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/drive_info_reply.h"
#include "platform/storage/virtual/drive_state.h"
#include "platform/storage/virtual/power_cycle.h"
#include "platform/storage/virtual/virtual_drives.h"
#include "query_fixture.h"

namespace care::test {
namespace {

namespace vd = platform::vdrive;

// IDENTIFY word 128, the security status.
constexpr uint16_t kSecurityEnabled = 1 << 1, kSecurityLocked = 1 << 2, kAttemptsExpired = 1 << 4;

class QuerySecurity : public QueryService {
protected:
    uint16_t SecurityWord() {
        std::array<uint8_t, 512> identify{};
        EXPECT_EQ(SSDSVCGetIdentify(kSsd, identify.data()), 0);
        return Word(identify, 128);
    }
    // What the drive-information request reports in its IDENTIFY copy.
    uint16_t DriveInfoSecurityWord() {
        _DRIVE_INFO_REPLY reply{};
        EXPECT_EQ(SSDSVCGetDriveInfo(kSsd, &reply), 0);
        return Word(reply.info.identify, 128);
    }
    void PowerCycleSsd() {
        const auto list = platform::VirtualDriveListPath();
        const auto drives = vd::ListVirtualDrives(list);
        ASSERT_FALSE(drives.empty());
        ASSERT_TRUE(vd::PowerCycle(list, drives[kSsd]));
    }
    int AttemptsLeft() {
        auto config = vd::LoadDriveConfig(platform::VirtualDriveListPath(), "Drive0");
        if (!config) return -1;
        auto session = vd::StateSession::Open(*config, 0);
        return session ? session->state().attemptsLeft : -1;
    }
};

TEST_F(QuerySecurity, SetLockUnlockAndDisable) {
    const char password[] = "Correct Horse 7";
    const int length = sizeof password - 1;
    ASSERT_EQ(SSDSVCSetPassword(kSsd, password, length), 0);
    EXPECT_EQ(SecurityWord() & (kSecurityEnabled | kSecurityLocked), kSecurityEnabled);

    PowerCycleSsd();
    EXPECT_TRUE(SecurityWord() & kSecurityLocked);
    EXPECT_TRUE(DriveInfoSecurityWord() & kSecurityLocked);

    // A wrong password: the drive refuses it and one attempt is gone.
    ASSERT_EQ(AttemptsLeft(), 5);
    EXPECT_EQ(SSDSVCUnlockPassword(kSsd, "Wrong Horse 7", 13), 4);
    EXPECT_EQ(AttemptsLeft(), 4);
    EXPECT_TRUE(SecurityWord() & kSecurityLocked);

    EXPECT_EQ(SSDSVCUnlockPassword(kSsd, password, length), 0);
    EXPECT_EQ(SecurityWord() & (kSecurityEnabled | kSecurityLocked), 0);
    EXPECT_EQ(DriveInfoSecurityWord() & (kSecurityEnabled | kSecurityLocked), 0);

    // No password is left to lock the drive again.
    PowerCycleSsd();
    EXPECT_EQ(SecurityWord() & kSecurityLocked, 0);
}

TEST_F(QuerySecurity, ExpiredAttemptsRefuseEvenTheRightPasswordUntilPowerCycle) {
    const char password[] = "pw";
    ASSERT_EQ(SSDSVCSetPassword(kSsd, password, 2), 0);
    PowerCycleSsd();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SSDSVCUnlockPassword(kSsd, "nope", 4), 4);
    EXPECT_TRUE(SecurityWord() & kAttemptsExpired);
    EXPECT_EQ(SSDSVCUnlockPassword(kSsd, password, 2), 4);
    EXPECT_TRUE(SecurityWord() & kSecurityLocked);

    PowerCycleSsd();
    EXPECT_EQ(SSDSVCUnlockPassword(kSsd, password, 2), 0);
    EXPECT_EQ(SecurityWord() & (kSecurityEnabled | kSecurityLocked | kAttemptsExpired), 0);
}

// The address range of the address sanitizer's shadow in this build (the
// service is built alike): it holds the sanitizer's account of each byte of
// the real memory, never the bytes themselves. Empty in other builds.
std::pair<uint64_t, uint64_t> SanitizerShadow() {
#if defined(__SANITIZE_ADDRESS__)
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    // The shadow of the whole user address space (47 bits).
    return {offset, offset + ((uint64_t{1} << 47) >> scale)};
#else
    return {0, 0};
#endif
}

// One mapping of /proc/PID/smaps, with what tells whether it holds data.
struct Mapping {
    uint64_t begin = 0, end = 0;
    std::string perms, path;
    uint64_t residentKb = 0, swappedKb = 0;
};

std::vector<Mapping> Mappings(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<Mapping> out;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long begin = 0, end = 0, kb = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %4s %*s %*s %*s %n", &begin, &end, perms, &pathAt) >= 3 &&
            pathAt > 0) {
            out.push_back({begin, end, perms, line.substr(static_cast<size_t>(pathAt)), 0, 0});
        } else if (!out.empty() && std::sscanf(line.c_str(), "Rss: %llu kB", &kb) == 1) {
            out.back().residentKb = kb;
        } else if (!out.empty() && std::sscanf(line.c_str(), "Swap: %llu kB", &kb) == 1) {
            out.back().swappedKb = kb;
        }
    }
    return out;
}

// The mapping as /proc/PID/maps names it.
std::string Describe(const Mapping& m) {
    char range[40];
    std::snprintf(range, sizeof range, "%llx-%llx", static_cast<unsigned long long>(m.begin),
                  static_cast<unsigned long long>(m.end));
    return std::string(range) + " " + m.perms + " " + m.path;
}

// Why a mapping holds none of the process's data, or nothing when it may.
const char* HoldsNoData(const Mapping& m, std::pair<uint64_t, uint64_t> shadow) {
    if (m.perms[0] != 'r') return "not readable (reserved or guard memory)";
    if (m.path.starts_with("[vvar") || m.path == "[vsyscall]") return "the kernel's pages";
    if (m.begin >= shadow.first && m.end <= shadow.second) return "the sanitizer's shadow";
    // A private anonymous mapping no page of which was ever touched reads as
    // zeros; a file's or a shared mapping may hold what another wrote.
    const bool privateAnonymous = m.perms[3] == 'p' && (m.path.empty() || m.path.starts_with("["));
    if (privateAnonymous && m.residentKb == 0 && m.swappedKb == 0) return "never touched";
    return nullptr;
}

// Success when no memory of process `pid` that can hold its data holds
// `needle`; a failure says where it is, or which memory could not be read.
testing::AssertionResult NoCopyInMemory(pid_t pid, const std::string& needle) {
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return testing::AssertionFailure() << "cannot open the memory of process " << pid;
    const auto shadow = SanitizerShadow();
    // Read a window at a time, each overlapping the last by less than the
    // needle, so a copy across two windows is found too.
    constexpr size_t kWindow = 1 << 20;
    std::vector<char> window(kWindow + needle.size());
    for (const Mapping& m : Mappings(pid)) {
        if (HoldsNoData(m, shadow)) continue;
        for (uint64_t at = m.begin; at < m.end; at += kWindow) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow + needle.size() - 1, m.end - at));
            const ssize_t n = ::pread(mem, window.data(), want, static_cast<off_t>(at));
            if (n != static_cast<ssize_t>(want)) {
                ::close(mem);
                return testing::AssertionFailure() << "cannot read all of " << Describe(m);
            }
            if (std::search(window.begin(), window.begin() + n, needle.begin(), needle.end()) != window.begin() + n) {
                ::close(mem);
                return testing::AssertionFailure() << "found in " << Describe(m);
            }
        }
    }
    ::close(mem);
    return testing::AssertionSuccess();
}

// A password the drive refuses is the drive's to forget and the service's
// never to keep: after each set or unlock the service's memory holds no
// copy of it (a password the drive accepts it keeps as its state).
TEST_F(QuerySecurity, NoRefusedPasswordStaysInTheServicesMemory) {
    ASSERT_EQ(SSDSVCSetPassword(kSsd, "pw", 2), 0);
    PowerCycleSsd();
    struct Case {
        const char* name;
        int (*send)(int, const char*, int);
        std::string password;
    };
    const Case cases[] = {
        {"wrong password to unlock", &SSDSVCUnlockPassword, "Wrong-Zp3q Horse"},
        {"new password while locked", &SSDSVCSetPassword, "Refused-Qm5t Staple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.send(kSsd, c.password.c_str(), static_cast<int>(c.password.size())), 0);
        EXPECT_TRUE(NoCopyInMemory(service.Pid(), c.password));
    }
    EXPECT_EQ(SSDSVCUnlockPassword(kSsd, "pw", 2), 0);
}

// The drive keeps a password it accepted in its state file, which the
// service reads and writes around every command: no copy of that text (nor
// of the password) may stay behind in the service's memory once the
// password is gone, neither in freed heap nor on a thread's stack.
TEST_F(QuerySecurity, AnAcceptedPasswordLeavesNoStateTextInTheServicesMemory) {
    const std::string password = "Accepted-Vw4k Lamp";
    std::string hex;
    for (unsigned char c : password) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    ASSERT_EQ(SSDSVCSetPassword(kSsd, password.c_str(), static_cast<int>(password.size())), 0);
    PowerCycleSsd();
    EXPECT_TRUE(SecurityWord() & kSecurityLocked);
    ASSERT_EQ(SSDSVCUnlockPassword(kSsd, password.c_str(), static_cast<int>(password.size())), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the unlock" : "after later requests");
        EXPECT_TRUE(NoCopyInMemory(service.Pid(), "security.user=" + hex));
        EXPECT_TRUE(NoCopyInMemory(service.Pid(), hex));
        EXPECT_TRUE(NoCopyInMemory(service.Pid(), password));
        EXPECT_EQ(SecurityWord() & kSecurityLocked, 0);
        EXPECT_EQ(DriveInfoSecurityWord() & kSecurityLocked, 0);
    }
}

}  // namespace
}  // namespace care::test
