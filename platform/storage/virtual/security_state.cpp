/*
 * Applies one ATA security command to a DriveState, gated by the drive config. RunSecurityCommand
 * checks the payload length and decodes the password block with ParseBlock. For each command it
 * then checks the frozen, locked and attempt-counter state, compares passwords through Matches,
 * and changes the state. ClearUserPassword is the teardown shared by ERASE UNIT and DISABLE
 * PASSWORD. ERASE UNIT reads s.erasePrepared but never sets it; ERASE PREPARE only reports ok, so
 * the caller must set and clear that flag around the pair.
 */
#include "platform/storage/virtual/security_state.h"

#include <algorithm>

#include "platform/storage/virtual/byte_fields.h"

namespace care::platform::vdrive {
namespace {

struct PasswordBlock {
    bool master = false;
    bool enhanced = false;
    bool maximum = false;
    Password password{};
    uint16_t masterId = 0;
};

// The caller has already checked for at least 512 bytes. The password is copied from byte 2 for
// the length of Password, and the master identifier is read from byte 34.
PasswordBlock ParseBlock(std::span<const uint8_t> data) {
    PasswordBlock b;
    uint16_t control = GetLe16(data, 0);
    b.master = control & 0x0001;
    b.enhanced = control & 0x0002;
    b.maximum = control & 0x0100;
    std::copy_n(data.begin() + 2, b.password.size(), b.password.begin());
    b.masterId = GetLe16(data, 34);
    return b;
}

// A master block is compared with the master password even when security is disabled. A user block
// can only match while security is enabled, whatever bytes are stored.
bool Matches(const DriveState& s, const PasswordBlock& b) {
    if (b.master) return b.password == s.masterPassword;
    return s.securityEnabled && b.password == s.userPassword;
}

// Only the user-password side is reset; the master password, its identifier, attemptsLeft and
// frozen keep their values.
void ClearUserPassword(DriveState& s) {
    s.securityEnabled = false;
    s.locked = false;
    s.masterMaximum = false;
    s.userPassword.fill(0);
}

}  // namespace

SecurityOutcome RunSecurityCommand(const DriveConfig& config, DriveState& s, uint8_t command,
                                   std::span<const uint8_t> data) {
    SecurityOutcome r;
    if (!config.security) return r;
    // Any command other than these two, unknown ones included, needs a full 512-byte payload or
    // fails with ok false.
    bool carriesBlock = command != kSecurityErasePrepare && command != kSecurityFreezeLock;
    if (carriesBlock && data.size() < 512) return r;
    PasswordBlock b = carriesBlock ? ParseBlock(data) : PasswordBlock{};

    switch (command) {
    case kSecuritySetPassword:
        if (s.frozen || s.locked) return r;
        if (b.master) {
            s.masterPassword = b.password;
            // An identifier of 0000h or FFFFh leaves the previously stored one in place.
            if (b.masterId != 0x0000 && b.masterId != 0xFFFF) s.masterPasswordId = b.masterId;
        } else {
            // Security is enabled now; the drive locks at the next power-on.
            s.userPassword = b.password;
            s.securityEnabled = true;
            s.masterMaximum = b.maximum;
        }
        r.ok = true;
        return r;

    case kSecurityUnlock:
        // Once attemptsLeft reaches zero, every unlock is refused, even one with the right
        // password.
        if (s.frozen || s.attemptsLeft == 0) return r;
        // With capability maximum the master password cannot unlock.
        if (b.master && s.masterMaximum) return r;
        if (!Matches(s, b)) {
            // Only failures on a locked drive count towards expiry.
            if (s.locked && s.attemptsLeft > 0) --s.attemptsLeft;
            return r;
        }
        s.locked = false;
        r.ok = true;
        return r;

    case kSecurityErasePrepare:
        if (s.frozen) return r;
        r.ok = true;   // the caller remembers it for the next command only
        return r;

    case kSecurityEraseUnit:
        if (s.frozen || !s.erasePrepared || s.attemptsLeft == 0) return r;
        // An enhanced erase is refused outright on a drive not configured for it; it does not fall
        // back to a normal erase.
        if (b.enhanced && !config.enhancedErase) return r;
        if (!Matches(s, b)) return r;
        ClearUserPassword(s);
        // wipe only tells the caller to erase the medium; no data is touched here.
        r.ok = r.wipe = true;
        return r;

    case kSecurityFreezeLock:
        // Nothing in this function clears frozen, so it lasts until the state is reset elsewhere.
        if (s.locked) return r;
        s.frozen = true;
        r.ok = true;
        return r;

    case kSecurityDisablePassword:
        if (s.frozen || s.locked) return r;
        if (b.master && s.masterMaximum) return r;
        if (!Matches(s, b)) return r;
        ClearUserPassword(s);
        r.ok = true;
        return r;

    default: return r;
    }
}

}  // namespace care::platform::vdrive
