/*
 * Turns one drive array element into the texts and figures the drive lists show: capacity, volume
 * letters, name, row text and security state, plus the caution, progress and system-drive checks.
 * Every reader of the volume list goes through VolumeCount, so a count outside the reply's volume
 * slots never indexes past them.
 */
#include "desk/shell/drive_texts.h"

#include <QString>

#include <algorithm>
#include <cstdio>

#include "common/packed_field.h"

namespace care::desk {

namespace {

constexpr uint32_t kSecurityLockedText = 3001;
constexpr uint32_t kSecurityFrozenText = 3002;
constexpr uint32_t kSanitizeFrozenText = 3003;
constexpr std::size_t kSecurityStatusByte = 256;   // IDENTIFY word 128, low byte
constexpr uint8_t kSecurityLocked = 0x04;
constexpr uint8_t kSecurityFrozen = 0x08;
constexpr int32_t kCautionHealth = 101;
constexpr int32_t kLetterC = 2;
constexpr std::size_t kRowTextChars = 520;

// Clamped to 0..kReplyMaxVolumes so that a negative or oversized count from the service cannot
// index past the reply's volumes.
int VolumeCount(const _DRIVE_INFO_EX& e) { return std::clamp(int32_t{e.reply.volumeCount}, 0, kReplyMaxVolumes); }

}  // namespace

std::string FormatCapacity(uint64_t bytes) {
    // Rounds to the nearest MB. For example, 500,000 bytes gives (500000 + 524288) / 1048576 = 0,
    // which the next line lifts to 1 MB.
    uint64_t mb = (bytes + 524288) / 1048576;
    if (bytes != 0 && mb == 0) mb = 1;
    char text[64];
    if (mb < 1024) {
        std::snprintf(text, sizeof text, "%d MB", static_cast<int>(mb));
    } else {
        // The 0.005 rounds to two decimals: 2044 MB gives 1.99609 + 0.005 = 2.00109, which prints
        // as "2.00 GB".
        const double g = static_cast<double>(mb) / 1024.0 + 0.005;
        std::snprintf(text, sizeof text, "%d.%02d GB", static_cast<int>(g), static_cast<int>(g * 100.0) % 100);
    }
    return text;
}

std::string FormatDriveLetters(const _DRIVE_INFO_EX& element) {
    std::string text;
    for (int i = 0; i < VolumeCount(element); ++i) {
        const int32_t letter = element.reply.volumes[i].letterIndex;
        if (!text.empty()) text += ' ';
        // Letter indexes count from A, so 2 gives "C:"; an index outside 0..25 is clamped to A or
        // Z.
        text += static_cast<char>('A' + std::clamp(letter, 0, 25));
        text += ':';
    }
    return text;
}

std::string FriendlyName(const _DRIVE_INFO_EX& element) {
    return QString::fromStdU16String(PackedText(element.reply.info, &_DRIVE_INFO::friendlyName)).toStdString();
}

std::string DriveName(const _DRIVE_INFO_EX& element) {
    const _DRIVE_INFO& info = element.reply.info;
    // Only the USB brand flag selects the friendly name. The model is read with strnlen bounded by
    // kDriveModelSize, so it need not end in a NUL.
    if (info.flags & kDriveBrandUsb) return FriendlyName(element);
    return std::string(info.model, strnlen(info.model, kDriveModelSize));
}

std::string DriveRowText(const _DRIVE_INFO_EX& element) {
    std::string text = DriveName(element);
    if (VolumeCount(element) > 0) text = "(" + FormatDriveLetters(element) + ") " + text;
    // The cut counts bytes of the std::string.
    if (text.size() > kRowTextChars) text.resize(kRowTextChars);
    return text;
}

bool IsSecurityLocked(const _DRIVE_INFO_EX& element) {
    // IDENTIFY words are two bytes with the low byte first, so word 128's low byte is byte 256.
    return element.reply.info.identify[kSecurityStatusByte] & kSecurityLocked;
}

std::string DriveSecurityStatus(const _DRIVE_INFO_EX& element, const StringTable& strings) {
    std::string text;
    auto add = [&](uint32_t id) { text += (text.empty() ? "" : ", ") + strings.Get(id); };
    const uint8_t security = element.reply.info.identify[kSecurityStatusByte];
    if (security & kSecurityLocked) add(kSecurityLockedText);
    if (security & kSecurityFrozen) add(kSecurityFrozenText);
    if (element.reply.info.flags & kDriveSanitizeFrozen) add(kSanitizeFrozenText);
    return text;
}

bool IsCautionDrive(const _DRIVE_INFO_EX& element) {
    // A health value counts only when the service flagged it as read; without that flag a drive is
    // never a caution drive.
    return (element.reply.info.flags & kDriveHealthRead) && element.reply.info.health >= kCautionHealth;
}

uint64_t DriveBytes(const _DRIVE_INFO_EX& element) {
    // Widened before multiplying so the product is taken in 64 bits: 512 x 3,907,029,168 sectors
    // gives 2,000,398,934,016 bytes.
    return static_cast<uint64_t>(element.reply.info.bytesPerSector) * element.reply.info.sectorCount;
}

int ProgressPermille(uint32_t total, uint32_t done) {
    // Past the end (or with nothing to do) the work is finished: the bar
    // stays full rather than wrapping back towards empty.
    if (total == 0 || done >= total) return 1000;
    if (done == 0) return 0;
    // The 64-bit product keeps done x 1000 from overflowing. Work that has started but rounds to 0
    // shows as 1: for example, 2 of 3000 gives 2000 / 3000 = 0, which is lifted to 1.
    const auto value = static_cast<int>(uint64_t{done} * 1000 / total);
    return std::max(value, 1);
}

bool IsSystemDriveOnHdd(const DriveArray& drives) {
    for (const auto& e : drives) {
        // Only rotating drives count, and the first volume with letter index 2 (C:) ends the
        // search.
        if (!(e.reply.info.flags & kDriveRotating)) continue;
        for (int i = 0; i < VolumeCount(e); ++i)
            if (e.reply.volumes[i].letterIndex == kLetterC) return true;
    }
    return false;
}

}  // namespace care::desk
