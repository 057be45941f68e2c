// Drive passwords through the service: a password set through request 26
// locks the drive at its next power-on, a wrong password is refused and
// counts against the drive's attempts, and request 27 unlocks the drive and
// removes the password.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace care::test
