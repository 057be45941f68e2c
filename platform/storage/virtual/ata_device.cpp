/*
 * Emulates an ATA drive on top of a disk image and a persisted drive state. Transfer tells the
 * caller the data direction and size of a command before it runs. Execute loads the state at the
 * clock's time, advances any self-test and sanitize, applies injected failures, the Gate and then
 * Dispatch, and saves the state after every command. Media reads and writes add to pending_
 * counters rather than to the state. Those counters are merged when a command reports statistics
 * or when the device is destroyed. ReadMedia and WriteMedia give direct image access, checked by
 * MediaAccessible.
 */
#include "platform/storage/virtual/ata_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/storage/virtual/byte_fields.h"
#include "platform/storage/virtual/device_logs.h"
#include "platform/storage/virtual/identify_data.h"
#include "platform/storage/virtual/sanitize_state.h"
#include "platform/storage/virtual/security_state.h"
#include "platform/storage/virtual/self_test.h"
#include "platform/storage/virtual/smart_data.h"
#include "platform/storage/virtual/trusted_computing.h"

namespace care::platform::vdrive {
namespace {

// Identify, SMART, log and trusted transfers use 512-byte units whatever config_.sectorSize is;
// only media commands use the configured sector size.
constexpr std::size_t kPage = 512;

// Command opcodes.
enum : uint8_t {
    kDataSetManagement = 0x06,
    kReadSectors = 0x20, kReadSectorsExt = 0x24, kReadDmaExt = 0x25, kReadNativeMaxExt = 0x27,
    kReadMultipleExt = 0x29, kReadLogExt = 0x2F,
    kWriteSectors = 0x30, kWriteSectorsExt = 0x34, kWriteDmaExt = 0x35, kWriteMultipleExt = 0x39,
    kWriteLogExt = 0x3F,
    kReadVerify = 0x40, kReadVerifyExt = 0x42, kReadLogDmaExt = 0x47, kWriteLogDmaExt = 0x57,
    kTrustedReceive = 0x5C, kTrustedReceiveDma = 0x5D, kTrustedSend = 0x5E, kTrustedSendDma = 0x5F,
    kExecuteDiagnostic = 0x90,
    kSmart = 0xB0,
    kReadMultiple = 0xC4, kWriteMultiple = 0xC5, kReadDma = 0xC8, kWriteDma = 0xCA,
    kStandbyImmediate = 0xE0, kIdleImmediate = 0xE1, kStandby = 0xE2, kIdle = 0xE3, kCheckPowerMode = 0xE5,
    kSleep = 0xE6, kFlushCache = 0xE7, kFlushCacheExt = 0xEA, kIdentifyDevice = 0xEC, kSetFeatures = 0xEF,
};

// SMART subcommands (FEATURE).
enum : uint8_t {
    kSmartReadData = 0xD0, kSmartReadThresholds = 0xD1, kSmartAutosave = 0xD2, kSmartExecuteOffline = 0xD4,
    kSmartReadLog = 0xD5, kSmartWriteLog = 0xD6, kSmartEnable = 0xD8, kSmartDisable = 0xD9,
    kSmartReturnStatus = 0xDA, kSmartAutoOffline = 0xDB,
};

// ext selects the 48-bit LBA and 16-bit count. A verify moves no data, yet still gets the range
// and bad-sector checks in Media.
struct MediaCommand {
    bool ext;
    DataDirection direction;   // None: verify
};

// Transfer, Gate and Dispatch all treat a value here as meaning a medium access, so an opcode
// added here becomes one in all three.
std::optional<MediaCommand> MediaKind(uint8_t command) {
    switch (command) {
    case kReadSectors: case kReadMultiple: case kReadDma: return MediaCommand{false, DataDirection::In};
    case kReadSectorsExt: case kReadDmaExt: case kReadMultipleExt: return MediaCommand{true, DataDirection::In};
    case kWriteSectors: case kWriteMultiple: case kWriteDma: return MediaCommand{false, DataDirection::Out};
    case kWriteSectorsExt: case kWriteDmaExt: case kWriteMultipleExt: return MediaCommand{true, DataDirection::Out};
    case kReadVerify: return MediaCommand{false, DataDirection::None};
    case kReadVerifyExt: return MediaCommand{true, DataDirection::None};
    default: return std::nullopt;
    }
}

// A count of zero means the maximum: 65536 sectors for EXT commands and 256 otherwise. A 28-bit
// command looks only at the low byte, so count 0100h reads as 256.
uint64_t SectorCount(const AtaInput& in, bool ext) {
    if (ext) return in.count ? in.count : 65536u;
    uint8_t n = static_cast<uint8_t>(in.count);
    return n ? n : 256u;
}

uint64_t StartLba(const AtaInput& in, bool ext) { return ext ? (in.lba & 0xFFFFFFFFFFFFull) : in.Lba28(); }

// READ LOG EXT page number: LBA (15:8) low byte, LBA (47:32) high bytes.
uint16_t LogPage(const AtaInput& in) { return static_cast<uint16_t>(((in.lba >> 8) & 0xFF) | ((in.lba >> 32) & 0xFF) << 8); }

// SMART commands must carry LBA Mid 4Fh and LBA High C2h, otherwise Smart aborts them.
bool SmartSignatureOk(const AtaInput& in) { return in.LbaMid() == 0x4F && in.LbaHigh() == 0xC2; }

bool IsTrustedReceive(uint8_t c) { return c == kTrustedReceive || c == kTrustedReceiveDma; }
bool IsTrustedSend(uint8_t c) { return c == kTrustedSend || c == kTrustedSendDma; }
// TRUSTED SEND/RECEIVE transfer length in 512-byte units: COUNT (7:0) low, LBA (7:0) high.
std::size_t TrustedBytes(const AtaInput& in) {
    // Count is masked to its low byte. For example, count 0002h with LBA Low 01h gives (02h |
    // 100h) × 512 = 132096 bytes.
    return (std::size_t(in.count & 0xFF) | std::size_t(in.LbaLow()) << 8) * kPage;
}

// With no completion (out is null) the line ends in "no completion" instead of the status and
// error registers. The LBA is shown masked to 48 bits.
std::string FormatLine(std::string_view via, const AtaInput& in, const AtaOutput* out) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "ATA %.*s cmd=%02X fea=%04X cnt=%04X lba=%012llX dev=%02X",
                          static_cast<int>(via.size()), via.data(), in.command, in.feature, in.count,
                          static_cast<unsigned long long>(in.lba & 0xFFFFFFFFFFFFull), in.device);
    if (out)
        std::snprintf(line + n, sizeof line - n, " -> sts=%02X err=%02X", out->status, out->error);
    else
        std::snprintf(line + n, sizeof line - n, " -> no completion");
    return line;
}

}  // namespace

// Only the opcodes listed here count as EXT, including SANITIZE and DATA SET MANAGEMENT. The
// 28-bit media and log commands give false.
bool IsExtCommand(uint8_t command) {
    switch (command) {
    case kDataSetManagement: case kReadSectorsExt: case kReadDmaExt: case kReadNativeMaxExt:
    case kReadMultipleExt: case kReadLogExt: case kWriteSectorsExt: case kWriteDmaExt: case kWriteMultipleExt:
    case kWriteLogExt: case kReadVerifyExt: case kReadLogDmaExt: case kWriteLogDmaExt: case kFlushCacheExt:
    case kSanitizeCommand:
        return true;
    default: return false;
    }
}

AtaDevice::AtaDevice(const DriveConfig& config, DiskImage& image, DriveClock clock, const CommandLog& log)
    : config_(config), image_(image), clock_(std::move(clock)), log_(log) {}

// Pending I/O counts reach the saved state here even when no statistics-reporting command ran
// during this opener's life.
AtaDevice::~AtaDevice() { FlushPending(); }

// The byte count comes from the registers alone. For example, READ SECTORS with count 0 on
// 512-byte sectors gives 256 × 512 = 131072 bytes in. Verify commands and unknown opcodes give an
// empty transfer.
AtaTransfer AtaDevice::Transfer(const AtaInput& in) const {
    using D = DataDirection;
    if (auto media = MediaKind(in.command)) {
        if (media->direction == D::None) return {};
        return {media->direction, SectorCount(in, media->ext) * config_.sectorSize};
    }
    switch (in.command) {
    case kIdentifyDevice: return {D::In, kPage};
    case kSmart:
        switch (static_cast<uint8_t>(in.feature)) {
        case kSmartReadData: case kSmartReadThresholds: return {D::In, kPage};
        case kSmartReadLog: return {D::In, (in.count & 0xFF) * kPage};
        case kSmartWriteLog: return {D::Out, (in.count & 0xFF) * kPage};
        default: return {};
        }
    // The general-purpose log commands use the full 16-bit count, while SMART READ/WRITE LOG above
    // use only its low byte.
    case kReadLogExt: case kReadLogDmaExt: return {D::In, std::size_t(in.count) * kPage};
    case kWriteLogExt: case kWriteLogDmaExt: case kDataSetManagement: return {D::Out, std::size_t(in.count) * kPage};
    // Each of these security commands carries exactly one 512-byte page out.
    case kSecuritySetPassword: case kSecurityUnlock: case kSecurityEraseUnit: case kSecurityDisablePassword:
        return {D::Out, kPage};
    case kTrustedReceive: case kTrustedReceiveDma: return {D::In, TrustedBytes(in)};
    case kTrustedSend: case kTrustedSendDma: return {D::Out, TrustedBytes(in)};
    default: return {};
    }
}

// Whether the command may run in the drive's present state; refused ones
// are aborted before they touch anything.
bool AtaDevice::Gate(const DriveState& s, const AtaInput& in) const {
    if (SanitizeRunning(s)) {
        // While a sanitize operation runs only status-type commands work.
        switch (in.command) {
        case kIdentifyDevice: case kCheckPowerMode: case kSanitizeCommand: return true;
        // Only the RETURN STATUS subcommand passes during a sanitize; every other SMART subcommand
        // is refused.
        case kSmart: return static_cast<uint8_t>(in.feature) == kSmartReturnStatus;
        // LBA Low is the log address, so only the log named kLogSctCommand can be read during a
        // sanitize.
        case kReadLogExt: case kReadLogDmaExt: return in.LbaLow() == kLogSctCommand;
        default: return false;
        }
    }
    if (s.locked) {
        // A locked drive keeps its medium shut.
        if (MediaKind(in.command) || in.command == kDataSetManagement) return false;
    }
    return true;
}

// Calls are numbered from zero per matching opcode. Failures start at failAfter and last failTimes
// calls, or never stop when failTimes is 0. For example, failAfter 2 with failTimes 3 fails calls
// 2, 3 and 4, and call 5 succeeds.
bool AtaDevice::FailsThisCall(uint32_t call) const {
    if (call < config_.failAfter) return false;
    return config_.failTimes == 0 || call - config_.failAfter < config_.failTimes;
}

std::optional<AtaOutput> AtaDevice::Execute(const AtaInput& in, std::span<uint8_t> data, std::string_view via) {
    // A slow device keeps its caller waiting before it answers at all.
    if (in.command == kIdentifyDevice && config_.identifyDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(config_.identifyDelayMs));
    int64_t now = clock_();
    auto session = StateSession::Open(config_, now);
    if (!session) {
        log_.Append(FormatLine(via, in, nullptr));
        return std::nullopt;
    }
    DriveState& s = session->state();
    // Both are advanced before the Gate, so a sanitize that has finished by now no longer
    // restricts this command.
    AdvanceSelfTest(s, config_, now);
    AdvanceSanitize(s, config_, now);
    bool counters = false;   // the command reports counters: merge what is pending

    std::optional<AtaOutput> out;
    // failCounter lives in the saved state and only advances for the configured opcode. In a fail
    // mode other than Abort, out stays empty and the caller gets no completion.
    if (config_.failCommand && *config_.failCommand == in.command && FailsThisCall(s.failCounter++)) {
        if (config_.failMode == FailMode::Abort) out = AtaAbort(in, config_.failError);
    } else if (!Gate(s, in)) {
        out = AtaAbort(in);
    } else {
        out = Dispatch(s, in, data, now, counters);
    }
    // ERASE UNIT must follow ERASE PREPARE directly; anything else between
    // them cancels the preparation.
    s.erasePrepared = in.command == kSecurityErasePrepare && out && !out->Failed();

    if (counters) MergePending(s);
    // Saved after every command, aborted ones included, so the fail counter and the cleared erase
    // preparation are kept.
    session->Save();
    // A missing session is logged unconditionally above, but completed commands are logged only
    // when the log is enabled.
    if (log_.enabled()) log_.Append(FormatLine(via, in, out ? &*out : nullptr));
    return out;
}

AtaOutput AtaDevice::Dispatch(DriveState& s, const AtaInput& in, std::span<uint8_t> data, int64_t now,
                              bool& counters) {
    if (MediaKind(in.command)) return Media(s, in, data);
    switch (in.command) {
    case kIdentifyDevice: {
        // The identify page is rebuilt from config and the current state on each call, so state
        // changes show up in the next IDENTIFY.
        auto id = BuildIdentifyData(config_, s);
        std::copy(id.begin(), id.end(), data.begin());
        return AtaGood(in);
    }
    case kSmart: return Smart(s, in, data, now, counters);
    case kReadLogExt:
    case kReadLogDmaExt:
        if (in.count == 0) return AtaAbort(in);
        // Pending I/O of this opener is merged first, so statistics logs include it.
        MergePending(s);
        counters = true;
        // LBA Low names the log address and LogPage the page within it. An unknown log or page
        // aborts the command.
        if (!ReadDeviceLog(config_, s, now, LogAccess::General, in.LbaLow(), LogPage(in), data)) return AtaAbort(in);
        return AtaGood(in);
    case kWriteLogExt:
    case kWriteLogDmaExt:
        if (in.count == 0 || !WriteDeviceLog(config_, s, LogAccess::General, in.LbaLow(), LogPage(in), data))
            return AtaAbort(in);
        return AtaGood(in);
    case kDataSetManagement: return DataSetManagement(in, data);
    case kSecuritySetPassword: case kSecurityUnlock: case kSecurityErasePrepare: case kSecurityEraseUnit:
    case kSecurityFreezeLock: case kSecurityDisablePassword: {
        auto r = RunSecurityCommand(config_, s, in.command, data);
        if (!r.ok) return AtaAbort(in);
        // Only a successful security command that asks for it discards the whole image.
        if (r.wipe) Wipe();
        return AtaGood(in);
    }
    case kSanitizeCommand: {
        auto r = RunSanitizeCommand(config_, s, in, now);
        // A sanitize may wipe the image and still return its own output registers.
        if (r.wipe) Wipe();
        return r.output;
    }
    case kSetFeatures: return SetFeatures(s, in);
    case kTrustedReceive: case kTrustedReceiveDma: case kTrustedSend: case kTrustedSendDma:
        return Trusted(in, data);
    case kFlushCache:
    case kFlushCacheExt:
        return image_.Flush() ? AtaGood(in) : AtaAbort(in);
    case kCheckPowerMode: {
        AtaOutput out = AtaGood(in);
        out.count = 0xFF;   // active or idle
        return out;
    }
    case kStandbyImmediate: case kIdleImmediate: case kStandby: case kIdle: case kSleep: return AtaGood(in);
    case kExecuteDiagnostic: {
        AtaOutput out;
        // An error value of 01h reports that device 0 passed. Count 1 and LBA 1 are the signature
        // an ATA device returns after diagnostics.
        out.error = 0x01;   // device 0 passed
        out.count = 1;
        out.lba = 1;
        return out;
    }
    default: return AtaAbort(in);   // not a command this drive knows
    }
}

AtaOutput AtaDevice::Smart(DriveState& s, const AtaInput& in, std::span<uint8_t> data, int64_t now, bool& counters) {
    uint8_t sub = static_cast<uint8_t>(in.feature);
    // Without SMART in the config, or without the signature, every subcommand aborts, ENABLE
    // included.
    if (!config_.smart || !SmartSignatureOk(in)) return AtaAbort(in);
    // While SMART is disabled, only SMART ENABLE is accepted.
    if (!s.smartEnabled && sub != kSmartEnable) return AtaAbort(in);
    switch (sub) {
    case kSmartReadData: {
        MergePending(s);
        counters = true;
        auto page = BuildSmartData(config_, s, now);
        std::copy(page.begin(), page.end(), data.begin());
        return AtaGood(in);
    }
    case kSmartReadThresholds: {
        auto page = BuildSmartThresholds(config_);
        std::copy(page.begin(), page.end(), data.begin());
        return AtaGood(in);
    }
    case kSmartAutosave:
    case kSmartAutoOffline: return AtaGood(in);
    case kSmartExecuteOffline:
        // An offline run or self-test is refused on a locked drive, and also when ExecuteOffline
        // rejects the subcommand in LBA Low.
        if (s.locked || !ExecuteOffline(s, config_, in.LbaLow(), now)) return AtaAbort(in);
        return AtaGood(in);
    case kSmartReadLog:
        if ((in.count & 0xFF) == 0) return AtaAbort(in);
        // Device statistics count the I/O of this opener too, whichever way they are read.
        MergePending(s);
        counters = true;
        // SMART logs have no page number, so page 0 is always passed.
        if (!ReadDeviceLog(config_, s, now, LogAccess::Smart, in.LbaLow(), 0, data))
            return AtaAbort(in);
        return AtaGood(in);
    case kSmartWriteLog:
        if ((in.count & 0xFF) == 0 || !WriteDeviceLog(config_, s, LogAccess::Smart, in.LbaLow(), 0, data))
            return AtaAbort(in);
        return AtaGood(in);
    case kSmartEnable: s.smartEnabled = true; return AtaGood(in);
    case kSmartDisable: s.smartEnabled = false; return AtaGood(in);
    case kSmartReturnStatus: {
        AtaOutput out = AtaGood(in);
        bool exceeded = SmartThresholdExceeded(config_, s, now);
        // LBA mid/high: 4Fh/C2h all well, F4h/2Ch a threshold is exceeded.
        out.lba = (in.lba & ~0xFFFF00ull) | (exceeded ? 0x2CF400ull : 0xC24F00ull);
        return out;
    }
    default: return AtaAbort(in);
    }
}

AtaOutput AtaDevice::Media(DriveState&, const AtaInput& in, std::span<uint8_t> data) {
    MediaCommand kind = *MediaKind(in.command);
    uint64_t lba = StartLba(in, kind.ext), count = SectorCount(in, kind.ext);
    // Written as a subtraction so that lba + count cannot overflow. For example, with 1000
    // sectors, lba 990 and count 20 fails, because 20 > 10, with IDNF.
    if (lba >= config_.sectors || count > config_.sectors - lba) {
        AtaOutput out = AtaAbort(in, kErrorIdnf);
        return out;
    }
    if (kind.direction != DataDirection::Out) {
        // Bad ranges are inclusive [first, last] and are checked for reads and verifies but not
        // for writes. The reported LBA is the first bad sector inside the request. With bad
        // sectors 100 to 105, lba 90 count 20 reports 100, and lba 103 count 10 reports 103.
        for (auto [first, last] : config_.badSectors) {
            if (first < lba + count && last >= lba) {
                AtaOutput out = AtaAbort(in, kErrorUnc);
                out.lba = std::max(first, lba);
                return out;
            }
        }
    }
    const uint64_t offset = lba * config_.sectorSize, bytes = count * config_.sectorSize;
    switch (kind.direction) {
    case DataDirection::In:
        if (!image_.Read(offset, data.first(bytes))) return AtaAbort(in, kErrorUnc | kErrorAbrt);
        // Counted in pending_ rather than in the state, which this command does not save with new
        // totals; MergePending or FlushPending moves them later.
        pending_.sectorsRead += count;
        ++pending_.readCommands;
        break;
    case DataDirection::Out:
        if (!image_.Write(offset, data.first(bytes))) return AtaAbort(in);
        pending_.sectorsWritten += count;
        ++pending_.writeCommands;
        break;
    case DataDirection::None: break;
    }
    return AtaGood(in);
}

AtaOutput AtaDevice::DataSetManagement(const AtaInput& in, std::span<const uint8_t> data) {
    // FEATURE bit 0: TRIM; COUNT: 512-byte blocks of 8-byte range entries,
    // each a 48-bit LBA and a 16-bit length (0 = unused entry).
    if (!config_.trim || !(in.feature & 0x0001) || in.count == 0 || in.count > config_.maxDsmBlocks)
        return AtaAbort(in);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Every 8-byte entry of every block is scanned, and entries of length 0 are skipped wherever
    // they appear.
    for (std::size_t at = 0; at + 8 <= std::size_t(in.count) * kPage; at += 8) {
        uint64_t entry = GetLe64(data, at);
        // Little-endian entry: the low 48 bits are the LBA and the high 16 bits the length. For
        // example, 0008000000001000h trims 8 sectors from LBA 1000h.
        uint64_t lba = entry & 0xFFFFFFFFFFFFull, length = entry >> 48;
        if (length == 0) continue;
        // One bad range refuses the whole command before anything is trimmed.
        if (lba >= config_.sectors || length > config_.sectors - lba) return AtaAbort(in);
        ranges.emplace_back(lba, length);
    }
    for (auto [lba, length] : ranges)
        if (!image_.Discard(lba * config_.sectorSize, length * config_.sectorSize)) return AtaAbort(in);
    return AtaGood(in);
}

AtaOutput AtaDevice::SetFeatures(DriveState& s, const AtaInput& in) {
    constexpr uint8_t kEnableSata = 0x10, kDisableSata = 0x90, kEnableWriteCache = 0x02, kDisableWriteCache = 0x82;
    constexpr uint8_t kSataDipm = 0x03;
    uint8_t sub = static_cast<uint8_t>(in.feature);
    // Count 03h selects DIPM, which needs config_.dipm. Any other subcommand, or another SATA
    // feature count, is accepted with no change to the state.
    if ((sub == kEnableSata || sub == kDisableSata) && (in.count & 0xFF) == kSataDipm) {
        if (!config_.dipm) return AtaAbort(in);
        s.dipmEnabled = sub == kEnableSata;
    } else if (sub == kEnableWriteCache || sub == kDisableWriteCache) {
        s.writeCacheEnabled = sub == kEnableWriteCache;
    }
    return AtaGood(in);
}

AtaOutput AtaDevice::Trusted(const AtaInput& in, std::span<uint8_t> data) {
    uint8_t protocol = static_cast<uint8_t>(in.feature);
    // For example, an LBA of 000100h gives SP SPECIFIC 0001h.
    uint16_t sp = static_cast<uint16_t>(in.lba >> 8);   // SP SPECIFIC in LBA (23:8)
    if (IsTrustedReceive(in.command)) {
        auto reply = TrustedReceiveData(config_, protocol, sp);
        if (!reply) return AtaAbort(in);
        // The whole buffer is zeroed first, so a reply shorter than the transfer leaves zero
        // padding, and a longer one is cut to the buffer.
        std::fill(data.begin(), data.end(), 0);
        std::copy_n(reply->begin(), std::min(reply->size(), data.size()), data.begin());
        return AtaGood(in);
    }
    // A TRUSTED SEND that TrustedSendAccepted rejects is aborted.
    if (IsTrustedSend(in.command) && TrustedSendAccepted(config_, protocol, sp, data)) return AtaGood(in);
    return AtaAbort(in);
}

void AtaDevice::Wipe() { image_.Discard(0, image_.capacity()); }

// The pending counts are cleared after they are added, so each I/O is counted once.
void AtaDevice::MergePending(DriveState& s) {
    s.sectorsRead += pending_.sectorsRead;
    s.sectorsWritten += pending_.sectorsWritten;
    s.readCommands += pending_.readCommands;
    s.writeCommands += pending_.writeCommands;
    pending_ = {};
}

void AtaDevice::FlushPending() {
    // Only the sector counts are tested here; each media command adds at least one sector, so a
    // non-zero command count always comes with them.
    if (!pending_.sectorsRead && !pending_.sectorsWritten) return;
    if (auto session = StateSession::Open(config_, clock_())) {
        MergePending(session->state());
        session->Save();
    }
}

IoError AtaDevice::MediaAccessible() {
    // Every change of the state is a new version of its file, and nothing
    // but a running sanitize changes it with time: an open media whose state
    // file is unchanged is open still, at the cost of one stat.
    const std::filesystem::path file = StateFilePath(config_.image);
    // Fast path: with the state file's stamp unchanged since the last full check, access is
    // allowed without opening the state.
    if (mediaOpen_ && StampFile(file) == mediaStamp_) return IoError::None;
    mediaOpen_ = false;
    const int64_t readStart = FileClockNowNs();
    int64_t now = clock_();
    auto session = StateSession::Open(config_, now);
    if (!session) return IoError::Failed;
    // A sanitize that has finished by now releases the medium, and the result is saved.
    AdvanceSanitize(session->state(), config_, now);
    session->Save();
    // On refusal mediaOpen_ stays false, so every later call does the full check again.
    if (session->state().locked || SanitizeRunning(session->state())) return IoError::DeviceError;
    // Taken under the lock, and kept only when the file's last change came
    // before this reading began (a write in the same tick of the file clock
    // would leave the same stamp).
    mediaStamp_ = StampFile(file);
    // With no stamp, access is cached as open and stays so while the file still gives none.
    mediaOpen_ = !mediaStamp_ || StampSettled(*mediaStamp_, readStart);
    return IoError::None;
}

IoError AtaDevice::ReadMedia(uint64_t offset, std::span<uint8_t> out) {
    if (IoError e = MediaAccessible(); e != IoError::None) return e;
    if (!image_.Read(offset, out)) return IoError::DeviceError;
    // Sectors are counted by integer division, so 4096 bytes on 512-byte sectors counts 8. Each
    // call counts as one command.
    pending_.sectorsRead += out.size() / config_.sectorSize;
    ++pending_.readCommands;
    return IoError::None;
}

IoError AtaDevice::WriteMedia(uint64_t offset, std::span<const uint8_t> in) {
    if (IoError e = MediaAccessible(); e != IoError::None) return e;
    if (!image_.Write(offset, in)) return IoError::DeviceError;
    pending_.sectorsWritten += in.size() / config_.sectorSize;
    ++pending_.writeCommands;
    return IoError::None;
}

}  // namespace care::platform::vdrive
