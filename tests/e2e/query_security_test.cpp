// Drive passwords through the service: a password set through request 26
// locks the drive at its next power-on, a wrong password is refused and
// counts against the drive's attempts, and request 27 unlocks the drive and
// removes the password.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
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

// Whether the readable memory of process `pid` holds `needle` anywhere.
bool MemoryHolds(pid_t pid, const std::string& needle) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return false;
    bool found = false;
    std::vector<char> chunk;
    for (std::string line; !found && std::getline(maps, line);) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3 || perms[0] != 'r') continue;
        if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        chunk.resize(end - begin);
        const ssize_t n = ::pread(mem, chunk.data(), chunk.size(), static_cast<off_t>(begin));
        if (n > 0) found = std::search(chunk.begin(), chunk.begin() + n, needle.begin(), needle.end()) != chunk.begin() + n;
    }
    ::close(mem);
    return found;
}

// A password the drive refuses is the drive's to forget and the service's
// never to keep: after each set or unlock the service's memory holds no
// copy of it (a password the drive accepts it keeps as its state).
TEST_F(QuerySecurity, NoRefusedPasswordStaysInTheServicesMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's terabytes of reserved memory cannot be scanned; the normal build runs this";
#endif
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
        EXPECT_FALSE(MemoryHolds(service.Pid(), c.password));
    }
    EXPECT_EQ(SSDSVCUnlockPassword(kSsd, "pw", 2), 0);
}

// The drive keeps a password it accepted in its state file, which the
// service reads and writes around every command: no copy of that text (nor
// of the password) may stay behind in the service's memory once the
// password is gone, neither in freed heap nor on a thread's stack.
TEST_F(QuerySecurity, AnAcceptedPasswordLeavesNoStateTextInTheServicesMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's terabytes of reserved memory cannot be scanned; the normal build runs this";
#endif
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
        EXPECT_FALSE(MemoryHolds(service.Pid(), "security.user=" + hex));
        EXPECT_FALSE(MemoryHolds(service.Pid(), hex));
        EXPECT_FALSE(MemoryHolds(service.Pid(), password));
        EXPECT_EQ(SecurityWord() & kSecurityLocked, 0);
        EXPECT_EQ(DriveInfoSecurityWord() & kSecurityLocked, 0);
    }
}

}  // namespace
}  // namespace care::test
