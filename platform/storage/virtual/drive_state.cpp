/*
 * Keeps a virtual drive's persistent state (security passwords and locks, sanitize and self-test
 * progress, SMART and SCT settings, counters, host log pages) in a text file beside the image, one
 * key=value line per field. StateSession::Open takes the image's lock file before it reads the
 * state file. A missing file starts the drive from InitialState, and a file ParseState rejects
 * keeps the drive offline. Save serializes the state and writes it only when the text differs from
 * what was last loaded or saved. Buffers that held password hex are wiped with explicit_bzero
 * instead of only being freed.
 */
#include "platform/storage/virtual/drive_state.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string.h>
#include <set>
#include <cstdio>
#include <functional>

#include "platform/settings/atomic_file.h"

namespace care::platform::vdrive {
namespace {

// Written as the first line. ParseState refuses any other value, so a file in another format
// counts as damaged instead of being half read.
constexpr int kFormatVersion = 1;

// Writes two lowercase hex digits per byte, high nibble first, with no separators. Byte 0xA5
// appends "a5", so n bytes always add exactly 2n characters.
void AppendHex(std::string& out, const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
}

// Wipes all of a string's storage (not only its current text).
void WipeText(std::string& text) {
    // Growing to the full capacity lets explicit_bzero also reach bytes beyond the current size
    // that a longer earlier text may have left there.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Fails on odd length and on any pair that is not exactly two hex digits. "0aff" gives {0x0a,
// 0xff}, while "0g" fails, and `out` may then hold a partial prefix.
bool Unhex(std::string_view s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        uint8_t v = 0;
        auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
        if (ec != std::errc() || p != s.data() + i + 2) return false;
        out.push_back(v);
    }
    return true;
}

// Succeeds only when the whole string is one number that fits T. "300" into uint8_t fails as out
// of range, "12x" fails the end check, and an empty string is refused.
template <typename T>
bool Num(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// Decoded in place: no other buffer ever holds the password's bytes.
bool Pw(std::string_view s, Password& out) {
    // Needs exactly two hex digits per password byte. A bad pair further on fails the call after
    // the earlier bytes of `out` are already overwritten, which is harmless because ParseState
    // then discards the whole state.
    if (s.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto [p, ec] = std::from_chars(s.data() + 2 * i, s.data() + 2 * i + 2, out[i], 16);
        if (ec != std::errc() || p != s.data() + 2 * i + 2) return false;
    }
    return true;
}

// Copies the text's bytes as they are, cut at the password's size. A shorter text leaves the
// remaining bytes zero.
Password PasswordFromText(std::string_view text) {
    Password p{};
    for (std::size_t i = 0; i < text.size() && i < p.size(); ++i) p[i] = static_cast<uint8_t>(text[i]);
    return p;
}

}  // namespace

// The state of a drive that has no state file yet. Every field not set here keeps DriveState's
// default.
DriveState InitialState(const DriveConfig& config, int64_t nowMs) {
    DriveState s;
    s.createdMs = nowMs;
    s.frozen = config.security && config.securityFrozen;   // never locked at first power-on
    s.masterPassword = PasswordFromText(config.masterPassword);
    s.masterPasswordId = config.masterPasswordId;
    s.dipmEnabled = config.dipmEnabled;
    return s;
}

// The room estimate is 2048 for the fixed lines, plus 96 per self-test record (the size of its
// line buffer), plus 16 per host log key and two hex characters per page byte. One 512-byte host
// log adds 16 + 1024 = 1040.
std::string SerializeState(const DriveState& s) {
    // Built in one buffer reserved for the whole text, so no shorter copy of
    // it (with the passwords) is left behind as it grows.
    std::size_t room = 2048 + s.selfTests.size() * 96;
    for (const auto& [address, pages] : s.hostLogs) room += 16 + pages.size() * 2;
    std::string o;
    o.reserve(room);
    // Writes the key, then the value in decimal. Callers cast flags and enums to int, so a flag
    // comes out as 0 or 1, the only values ParseState's flag check accepts.
    const auto line = [&](std::string_view key, auto value) {
        o += key;
        o += '=';
        o += std::to_string(value);
        o += '\n';
    };
    const auto hexLine = [&](std::string_view key, const uint8_t* p, std::size_t n) {
        o += key;
        o += '=';
        AppendHex(o, p, n);
        o += '\n';
    };
    line("version", kFormatVersion);
    line("security.enabled", int(s.securityEnabled));
    line("security.locked", int(s.locked));
    line("security.frozen", int(s.frozen));
    line("security.masterMaximum", int(s.masterMaximum));
    line("security.erasePrepared", int(s.erasePrepared));
    line("security.attemptsLeft", int(s.attemptsLeft));
    hexLine("security.user", s.userPassword.data(), s.userPassword.size());
    hexLine("security.master", s.masterPassword.data(), s.masterPassword.size());
    line("security.masterId", s.masterPasswordId);
    line("sanitize.phase", int(s.sanitizePhase));
    line("sanitize.operation", s.sanitizeOperation);
    line("sanitize.start", s.sanitizeStartMs);
    line("sanitize.frozen", int(s.sanitizeFrozen));
    line("smart.enabled", int(s.smartEnabled));
    line("smart.offlineStatus", int(s.offlineStatus));
    line("selftest.running", int(s.selfTestNumber));
    line("selftest.start", s.selfTestStartMs);
    line("selftest.status", int(s.selfTestStatus));
    // One selftest.log line per record, in vector order. ParseState appends them back in the same
    // order.
    for (const auto& r : s.selfTests) {
        char text[96];
        std::snprintf(text, sizeof text, "selftest.log=%d,%d,%u,%llu\n", int(r.number), int(r.status),
                      unsigned(r.hours), static_cast<unsigned long long>(r.failingLba));
        o += text;
    }
    line("sct.action", s.sctAction);
    line("sct.function", s.sctFunction);
    line("sct.status", s.sctStatusCode);
    line("sct.table", s.sctTableId);
    line("created", s.createdMs);
    line("powerCycles", s.powerCycles);
    line("sectorsRead", s.sectorsRead);
    line("sectorsWritten", s.sectorsWritten);
    line("readCommands", s.readCommands);
    line("writeCommands", s.writeCommands);
    line("failCounter", s.failCounter);
    line("dipm", int(s.dipmEnabled));
    line("writeCache", int(s.writeCacheEnabled));
    // The key is "hostlog." plus the address as two lowercase hex digits, so address 0x80 gives
    // hostlog.80, which ParseState reads back as hex.
    for (const auto& [address, pages] : s.hostLogs) {
        char key[32];
        std::snprintf(key, sizeof key, "hostlog.%02x", address);
        hexLine(key, pages.data(), pages.size());
    }
    return o;
}

// Splits the text on '\n' and skips empty lines. A repeated key keeps its last value, except
// selftest.log, which appends. The first unusable line ends parsing and sets `why`.
std::optional<DriveState> ParseState(std::string_view text, std::string* why) {
    auto damaged = [&](std::string reason) -> std::optional<DriveState> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // Every key the writer always writes must be there: a file cut at a line
    // end would otherwise parse, with a password or a lock silently reset.
    static constexpr std::string_view kRequired[] = {
        "version", "security.enabled", "security.locked", "security.frozen", "security.masterMaximum",
        "security.erasePrepared", "security.attemptsLeft", "security.user", "security.master",
        "security.masterId", "sanitize.phase", "sanitize.operation", "sanitize.start", "sanitize.frozen",
        "smart.enabled", "smart.offlineStatus", "selftest.running", "selftest.start", "selftest.status",
        "sct.action", "sct.function", "sct.status", "sct.table", "created", "powerCycles", "sectorsRead",
        "sectorsWritten", "readCommands", "writeCommands", "failCounter", "dipm", "writeCache"};
    std::set<std::string_view> seen;
    DriveState s;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // When there is no '\n' the rest of the text is the last line, so a file without a final
        // newline still parses.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return damaged("a line without '='");
        std::string_view k = line.substr(0, eq), v = line.substr(eq + 1);
        // Records every key, unknown ones too. The views point into `text`'s buffer, which
        // outlives the loop.
        seen.insert(k);
        bool ok = true;
        // Accepts only 0 or 1. `out` is written even when the check fails, but the parse is then
        // abandoned.
        auto flag = [&](bool& out) {
            int n = 0;
            ok = Num(v, n) && (n == 0 || n == 1);
            out = n != 0;
        };
        if (k == "version") {
            int n = 0;
            ok = Num(v, n) && n == kFormatVersion;
        } else if (k == "security.enabled") flag(s.securityEnabled);
        else if (k == "security.locked") flag(s.locked);
        else if (k == "security.frozen") flag(s.frozen);
        else if (k == "security.masterMaximum") flag(s.masterMaximum);
        else if (k == "security.erasePrepared") flag(s.erasePrepared);
        else if (k == "security.attemptsLeft") ok = Num(v, s.attemptsLeft) && s.attemptsLeft <= 5;
        else if (k == "security.user") ok = Pw(v, s.userPassword);
        else if (k == "security.master") ok = Pw(v, s.masterPassword);
        else if (k == "security.masterId") ok = Num(v, s.masterPasswordId);
        else if (k == "sanitize.phase") {
            // The range 0..2 is checked before the cast is trusted. An out-of-range value is still
            // cast, but `ok` is false, so the state is refused.
            int n = 0;
            ok = Num(v, n) && n >= 0 && n <= 2;
            s.sanitizePhase = static_cast<SanitizePhase>(n);
        } else if (k == "sanitize.operation") ok = Num(v, s.sanitizeOperation);
        else if (k == "sanitize.start") ok = Num(v, s.sanitizeStartMs);
        else if (k == "sanitize.frozen") flag(s.sanitizeFrozen);
        else if (k == "smart.enabled") flag(s.smartEnabled);
        else if (k == "smart.offlineStatus") ok = Num(v, s.offlineStatus);
        else if (k == "selftest.running") ok = Num(v, s.selfTestNumber);
        else if (k == "selftest.start") ok = Num(v, s.selfTestStartMs);
        else if (k == "selftest.status") ok = Num(v, s.selfTestStatus);
        else if (k == "selftest.log") {
            // Splits into four comma fields, and `v` must be empty afterwards, so a fifth field
            // fails. "1,0,12,0" parses, while "1,0,12" leaves f[3] empty, which Num refuses. A
            // record beyond kSelfTestHistory also fails.
            SelfTestRecord r;
            std::string_view f[4];
            for (int i = 0; i < 4; ++i) {
                auto comma = v.find(',');
                f[i] = v.substr(0, comma);
                v.remove_prefix(comma == std::string_view::npos ? v.size() : comma + 1);
            }
            ok = v.empty() && Num(f[0], r.number) && Num(f[1], r.status) && Num(f[2], r.hours) &&
                 Num(f[3], r.failingLba) && s.selfTests.size() < DriveState::kSelfTestHistory;
            if (ok) s.selfTests.push_back(r);
        } else if (k == "sct.action") ok = Num(v, s.sctAction);
        else if (k == "sct.function") ok = Num(v, s.sctFunction);
        else if (k == "sct.status") ok = Num(v, s.sctStatusCode);
        else if (k == "sct.table") ok = Num(v, s.sctTableId);
        else if (k == "created") ok = Num(v, s.createdMs);
        else if (k == "powerCycles") ok = Num(v, s.powerCycles);
        else if (k == "sectorsRead") ok = Num(v, s.sectorsRead);
        else if (k == "sectorsWritten") ok = Num(v, s.sectorsWritten);
        else if (k == "readCommands") ok = Num(v, s.readCommands);
        else if (k == "writeCommands") ok = Num(v, s.writeCommands);
        else if (k == "failCounter") ok = Num(v, s.failCounter);
        else if (k == "dipm") flag(s.dipmEnabled);
        else if (k == "writeCache") flag(s.writeCacheEnabled);
        else if (k.starts_with("hostlog.")) {
            // The suffix after "hostlog." must be one hex byte, so "hostlog.100" overflows and
            // fails. The page data must come in whole 512-byte units.
            uint8_t address = 0;
            auto name = k.substr(8);
            auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), address, 16);
            std::vector<uint8_t> pages;
            ok = ec == std::errc() && p == name.data() + name.size() && Unhex(v, pages) && pages.size() % 512 == 0;
            if (ok) s.hostLogs[address] = std::move(pages);
        }
        // Unknown keys come from a newer build: ignored.
        if (!ok) return damaged("bad value of " + std::string(k));
    }
    // Checked only after every line is read, since keys may come in any order.
    for (auto key : kRequired)
        if (!seen.contains(key)) return damaged(std::string(key) + " is missing");
    // A lock needs a password to open it.
    if (s.locked && !s.securityEnabled) return damaged("locked without a password");
    return s;
}

// Appends to the whole file name: "/d/a.img" gives "/d/a.img.state".
std::filesystem::path StateFilePath(const std::filesystem::path& image) {
    return std::filesystem::path(image.string() + ".state");
}

// "/d/a.img" gives "/d/a.img.lock", beside the state file.
std::filesystem::path LockFilePath(const std::filesystem::path& image) {
    return std::filesystem::path(image.string() + ".lock");
}

std::optional<StateSession> StateSession::Open(const DriveConfig& config, int64_t nowMs) {
    StateSession session;
    const auto lockFile = LockFilePath(config.image);
    // The lock is taken before the state file is read, and it is held by lock_ for the session's
    // life.
    if (const int e = session.lock_.LockFile(lockFile, 0600, std::nullopt); e != 0) {
        // A lock file that cannot be used (a directory, no access...) keeps
        // the drive offline like a damaged state: said, not silent.
        ReportDriveProblem("virtual drive " + config.section + ": state lock file " + lockFile.string() +
                           " cannot be used (" + std::strerror(e) +
                           "); the drive stays offline until it is repaired or removed");
        return std::nullopt;
    }
    session.file_ = StateFilePath(config.image);
    // Returns an errno value, with 0 meaning success. ENOENT is the only code treated as a new
    // drive.
    const int read = ReadWholeFile(session.file_, session.loaded_);
    if (read == ENOENT) {
        // Never used: the drive starts from its power-on state.
        session.loaded_.clear();
        session.state_ = InitialState(config, nowMs);
        return session;
    }
    // Any other read error is treated like a damaged file, with strerror as the reason given.
    std::string why = read != 0 ? std::strerror(read) : std::string();
    std::optional<DriveState> parsed;
    if (read == 0) parsed = ParseState(session.loaded_, &why);
    if (!parsed) {
        // Damaged: starting over would forget a password set on the drive,
        // so the drive stays offline until the file is repaired or removed.
        ReportDriveProblem("virtual drive " + config.section + ": state file " + session.file_.string() +
                           " is damaged (" + why + "); the drive stays offline until it is repaired or removed");
        return std::nullopt;
    }
    session.state_ = std::move(*parsed);
    return session;
}

// loaded_ holds the last text read or written, including both passwords in hex.
StateSession::~StateSession() { WipeText(loaded_); }

// Writes only when the text changed, with mode 0600. On success the swap makes loaded_ the new
// text and leaves the old text in `text`, which is wiped next. On failure loaded_ is kept, so the
// next Save tries again.
bool StateSession::Save() {
    std::string text = SerializeState(state_);
    bool saved = true;
    if (text != loaded_) {
        FileAttributes attrs;
        attrs.mode = 0600;
        saved = ReplaceFileAtomically(file_, text, attrs) == 0;
        if (saved) std::swap(loaded_, text);
    }
    WipeText(text);
    return saved;
}

}  // namespace care::platform::vdrive
