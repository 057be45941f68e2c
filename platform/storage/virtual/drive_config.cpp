/*
 * Turns one section of the virtual drive list into a DriveConfig. Each value is read through
 * SectionReader with a default that often depends on the flavour; sizes, paths and device strings
 * are derived and checked in a fixed order, since later defaults use earlier fields such as the
 * flavour, sector size, model and firmware. Any unusable value returns nullopt with
 * InvalidArgument and prints one message naming the file, section, key and value, printed once per
 * process by ReportDriveProblem. A section with no keys gives NotFound without a message.
 */
#include "platform/storage/virtual/drive_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/settings/profile.h"
#include "platform/settings/text.h"

namespace care::platform::vdrive {
namespace {

// 1 GiB, used only when no size key is given and the image file is missing or empty.
constexpr uint64_t kDefaultCapacity = 1ull << 30;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Always returns at least one part, each trimmed: "" gives one empty part and "a,,b" gives three.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        auto pos = s.find(sep);
        parts.push_back(Trim(s.substr(0, pos)));
        if (pos == std::string_view::npos) break;
        s.remove_prefix(pos + 1);
    }
    return parts;
}

// The whole trimmed text must be digits; a sign, trailing text or a value past 64 bits gives
// nullopt.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
    text = Trim(text);
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Like ParseDecimal but signed and limited to the int range.
std::optional<int> ParseSigned(std::string_view text) {
    text = Trim(text);
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Device strings are data: keep printable ASCII only and cut to the field.
std::string DeviceString(std::string_view s, std::size_t max) {
    // Trims, turns control and non-ASCII bytes into blanks and cuts to max characters: "Firmware
    // 2" with max 8 becomes "Firmware".
    std::string out;
    for (char c : Trim(s)) {
        if (out.size() == max) break;
        out.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
    }
    return out;
}

class SectionReader {
public:
    SectionReader(const ProfileSnapshot& file, std::string_view section) : file_(file), section_(section) {}

    std::string Str(std::string_view key, std::string_view def = "") const { return file_.String(section_, key, def); }
    // A key given with an empty value counts as absent.
    bool Has(std::string_view key) const { return !Str(key).empty(); }
    // The value is read as an integer and any nonzero value is true.
    bool Flag(std::string_view key, bool def) const { return file_.Int(section_, key, def ? 1 : 0) != 0; }
    int Int(std::string_view key, int def) const { return file_.Int(section_, key, def); }
    uint32_t Unsigned(std::string_view key, uint32_t def) const {
        // A negative value falls back to the default: SectorSize=-1 reads as 512.
        int v = Int(key, static_cast<int>(def));
        return v < 0 ? def : static_cast<uint32_t>(v);
    }
    // Missing, empty and unparsable values all give nullopt, so callers using value_or treat a
    // malformed value like a missing one.
    std::optional<uint64_t> Hex(std::string_view key) const {
        std::string v = Str(key);
        if (v.empty()) return std::nullopt;
        return ParseHex(v);
    }

private:
    const ProfileSnapshot& file_;
    std::string section_;
};

const char* FlavourDefaultModel(Flavour f) {
    switch (f) {
    case Flavour::SataHdd: return "Virtual HDD";
    case Flavour::UsbBridgeSsd: return "Virtual USB SSD";
    case Flavour::UsbStick: return "Virtual USB Stick";
    case Flavour::Nvme: return "Virtual NVMe SSD";
    default: return "Virtual SSD";
    }
}

// Also the flags of attributes from the list that give no flags field.
uint16_t DefaultAttributeFlags(uint8_t id) {
    switch (id) {
    case 0x01: return 0x000F;
    case 0x03: return 0x0003;
    case 0x05: return 0x0033;
    case 0xC2: return 0x0022;
    case 0xE7: return 0x0033;
    default: return 0x0032;
    }
}

// Twelve attributes for a rotating drive, ten for the others.
std::vector<SmartAttributeConfig> DefaultAttributes(bool rotating) {
    auto a = [](uint8_t id, uint8_t cur, uint8_t worst, uint8_t thr, uint64_t raw) {
        return SmartAttributeConfig{id, DefaultAttributeFlags(id), cur, worst, thr, raw};
    };
    if (rotating) {
        return {a(0x01, 100, 100, 6, 0), a(0x03, 97, 97, 0, 0),  a(0x04, 100, 100, 20, 120),
                a(0x05, 100, 100, 10, 0), a(0x07, 100, 100, 30, 0), a(0x09, 99, 99, 0, 500),
                a(0x0A, 100, 100, 97, 0), a(0x0C, 100, 100, 20, 120), a(0xC2, 65, 45, 0, 35),
                a(0xC5, 100, 100, 0, 0), a(0xC6, 100, 100, 0, 0),   a(0xC7, 200, 200, 0, 0)};
    }
    return {a(0x05, 100, 100, 10, 0), a(0x09, 99, 99, 0, 500), a(0x0C, 99, 99, 0, 120),
            a(0xAD, 98, 98, 0, 30),   a(0xB1, 98, 98, 0, 30),  a(0xBB, 100, 100, 0, 0),
            a(0xC2, 65, 45, 0, 35),   a(0xE7, 98, 98, 10, 98), a(0xE9, 100, 100, 0, 0),
            a(0xF1, 100, 100, 0, 0)};
}

// Value format current,worst,threshold,raw[,flags]: "100,100,10,0,33" gives flags 33h; raw must
// fit in 48 bits and the other three fields in a byte.
std::optional<SmartAttributeConfig> ParseAttribute(uint8_t id, std::string_view value) {
    auto parts = Split(value, ',');
    if (parts.size() < 4 || parts.size() > 5) return std::nullopt;
    auto cur = ParseDecimal(parts[0]), worst = ParseDecimal(parts[1]), thr = ParseDecimal(parts[2]),
         raw = ParseDecimal(parts[3]);
    if (!cur || !worst || !thr || !raw || *cur > 255 || *worst > 255 || *thr > 255 || *raw >= (1ull << 48))
        return std::nullopt;
    SmartAttributeConfig a{id, DefaultAttributeFlags(id), static_cast<uint8_t>(*cur), static_cast<uint8_t>(*worst),
                           static_cast<uint8_t>(*thr), *raw};
    if (parts.size() == 5) {
        auto flags = ParseHex(parts[4]);
        if (!flags || *flags > 0xFFFF) return std::nullopt;
        a.flags = static_cast<uint16_t>(*flags);
    }
    return a;
}

// Appends to out: "5" gives (5,5) and "10-20" gives (10,20); "20-10" or a non-number fails, and
// blank text adds nothing.
bool ParseBadSectors(std::string_view text, std::vector<std::pair<uint64_t, uint64_t>>& out) {
    if (Trim(text).empty()) return true;
    for (auto item : Split(text, ',')) {
        auto dash = item.find('-');
        auto first = ParseDecimal(item.substr(0, dash));
        auto last = dash == std::string_view::npos ? first : ParseDecimal(item.substr(dash + 1));
        if (!first || !last || *last < *first) return false;
        out.emplace_back(*first, *last);
    }
    return true;
}

// Silo types of the probe answer: names or hex type identifiers.
std::optional<std::vector<uint32_t>> ParseSilos(std::string_view text) {
    static constexpr std::pair<const char*, uint32_t> kNames[] = {
        {"probe", 0x0100}, {"authentication", 0x0101}, {"password", 0x0102}, {"tcg", 0x0104}};
    // The answer has to fit the two blocks a host reads: 42 header bytes and
    // 36 per silo.
    constexpr std::size_t kMaxSilos = (1024 - 42) / 36;
    std::vector<uint32_t> silos;
    // "none" gives an empty list, which is different from leaving the key out.
    if (EqualsNoCase(Trim(text), "none")) return silos;
    for (auto item : Split(text, ',')) {
        std::optional<uint64_t> type;
        // Names match case-insensitively; anything else is read as hex, so "tcg,0200h" gives 0104h
        // and 0200h.
        for (auto& [name, id] : kNames)
            if (EqualsNoCase(item, name)) type = id;
        if (!type) type = ParseHex(item);
        if (!type || *type > 0xFFFFFFFFu || silos.size() == kMaxSilos) return std::nullopt;
        silos.push_back(static_cast<uint32_t>(*type));
    }
    return silos;
}

std::nullopt_t Fail(IoError* error, IoError e) {
    if (error) *error = e;
    return std::nullopt;
}

// A value of the list that makes the drive unusable: reported with the
// file, section and key, so the drive is not just missing.
std::nullopt_t Unusable(IoError* error, const std::filesystem::path& listFile, const SectionReader& r,
                        std::string_view section, std::string_view key, std::string_view why) {
    // The message quotes the value as written in the file.
    ReportDriveProblem("virtual drive list " + listFile.string() + ": [" + std::string(section) + "] " +
                       std::string(key) + "=" + r.Str(key) + ": " + std::string(why) + "; the drive is left out");
    return Fail(error, IoError::InvalidArgument);
}

}  // namespace

// The set of messages seen grows for the life of the process; the mutex guards it when drives are
// opened from several threads.
void ReportDriveProblem(const std::string& message) {
    // Once per message and process: drives are opened again at every refresh.
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (!reported.insert(message).second) return;
    std::fprintf(stderr, "%s\n", message.c_str());
}

uint32_t DriveConfig::BusType() const {
    switch (flavour) {
    case Flavour::UsbBridgeSsd:
    case Flavour::UsbStick: return kBusUsb;
    case Flavour::Nvme: return kBusNvme;
    default: return kBusSata;
    }
}

// Accepts "0x1F", "1Fh" and "1F" alike; "0x" alone is not stripped and fails on the 'x', and "h"
// alone leaves nothing and fails.
std::optional<uint64_t> ParseHex(std::string_view text) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// A relative path resolves against the directory of the list file.
std::filesystem::path ResolveListPath(const std::filesystem::path& listFile, std::string_view value) {
    std::filesystem::path p(std::string(Trim(value)));
    if (p.is_absolute()) return p;
    return listFile.parent_path() / p;
}

std::optional<DriveConfig> LoadDriveConfig(const std::filesystem::path& listFile, std::string_view section,
                                           IoError* error) {
    const ProfileSnapshot file = ProfileSnapshot::Load(listFile);
    const std::vector<std::string> keys = file.Keys(section);
    // The section is missing or holds no keys.
    if (keys.empty()) return Fail(error, IoError::NotFound);
    SectionReader r(file, section);
    DriveConfig c;
    c.section = std::string(section);
    c.listFile = listFile;

    std::string flavour = r.Str("Flavour", "SataSsd");
    static constexpr std::pair<const char*, Flavour> kFlavours[] = {
        {"SataSsd", Flavour::SataSsd}, {"SataHdd", Flavour::SataHdd}, {"UsbBridgeSsd", Flavour::UsbBridgeSsd},
        {"UsbStick", Flavour::UsbStick}, {"Nvme", Flavour::Nvme}};
    bool known = false;
    // Flavour names match case-insensitively; the default is SataSsd.
    for (auto& [name, f] : kFlavours) {
        if (EqualsNoCase(flavour, name)) {
            c.flavour = f;
            known = true;
        }
    }
    if (!known) return Unusable(error, listFile, r, section, "Flavour", "not a known flavour");

    bool hdd = c.flavour == Flavour::SataHdd;
    c.model = DeviceString(r.Str("Model", FlavourDefaultModel(c.flavour)), 40);
    // The default serial is "VD0000" followed by the section name, cut to 20 characters.
    c.serial = DeviceString(r.Str("Serial", "VD0000" + c.section), 20);
    c.firmware = DeviceString(r.Str("Firmware", "1.0"), 8);
    bool usb = c.flavour == Flavour::UsbBridgeSsd || c.flavour == Flavour::UsbStick;
    // USB drives use shorter product (16) and revision (4) fields; the revision defaults to the
    // first four characters of the firmware.
    c.vendor = DeviceString(r.Str("Vendor", usb ? "Generic" : (c.flavour == Flavour::Nvme ? "NVMe" : "")), 8);
    c.product = DeviceString(r.Str("Product", c.model), usb ? 16 : 40);
    c.revision = DeviceString(r.Str("Revision", c.firmware.substr(0, 4)), usb ? 4 : 8);

    c.sectorSize = r.Unsigned("SectorSize", 512);
    if (c.sectorSize != 512 && c.sectorSize != 4096)
        return Unusable(error, listFile, r, section, "SectorSize", "must be 512 or 4096");
    c.physicalSectorSize = r.Unsigned("PhysicalSectorSize", c.sectorSize);
    // Physical size 4096 over 512 gives ratio 8 and passes; 1536 gives ratio 3, and 512 over 4096
    // gives ratio 0, both refused.
    uint32_t ratio = c.physicalSectorSize / c.sectorSize;
    if (c.physicalSectorSize % c.sectorSize != 0 || ratio == 0 || (ratio & (ratio - 1)) != 0 || ratio > 128)
        return Unusable(error, listFile, r, section, "PhysicalSectorSize",
                        "must be a power-of-two multiple of SectorSize");

    // The default image is the section name plus ".img" next to the list.
    c.image = ResolveListPath(listFile, r.Str("Image", c.section + ".img"));
    // The size comes from CapacityBytes first, then Sectors, then the image file size, then 1 GiB;
    // CapacityBytes rounds down, so 1000 bytes at 512-byte sectors is 1 sector.
    if (auto bytes = r.Str("CapacityBytes"); !bytes.empty()) {
        auto v = ParseDecimal(bytes);
        if (!v) return Unusable(error, listFile, r, section, "CapacityBytes", "not a number");
        c.sectors = *v / c.sectorSize;
    } else if (auto sectors = r.Str("Sectors"); !sectors.empty()) {
        auto v = ParseDecimal(sectors);
        if (!v) return Unusable(error, listFile, r, section, "Sectors", "not a number");
        c.sectors = *v;
    } else {
        struct stat st {};
        uint64_t bytes = ::stat(c.image.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size)
                                                                              : kDefaultCapacity;
        c.sectors = bytes / c.sectorSize;
    }
    // 48-bit addressing bounds what an ATA drive can hold.
    if (c.sectors == 0 || c.sectors >= (1ull << 48))
        return Unusable(error, listFile, r, section, r.Has("CapacityBytes") ? "CapacityBytes" : "Sectors",
                        "the size must be at least one sector and below 2^48 sectors");

    // Only the HDD flavour uses Rpm, clamped to 0401h–FFFEh: 5400 stays and 0 becomes 1025; every
    // other flavour gets 1.
    c.rpm = hdd ? static_cast<uint16_t>(std::clamp<uint32_t>(r.Unsigned("Rpm", 7200), 0x0401, 0xFFFE)) : 1;
    c.trim = r.Flag("Trim", !hdd);
    c.smart = r.Flag("Smart", true);
    c.sctStatus = r.Flag("SctStatus", true);
    c.security = r.Flag("Security", true);
    c.securityFrozen = r.Flag("SecurityFrozen", false);
    c.enhancedErase = r.Flag("EnhancedErase", true);
    c.sanitize = r.Flag("Sanitize", !hdd);
    c.blockErase = r.Flag("BlockErase", true);
    c.cryptoScramble = r.Flag("CryptoScramble", true);
    c.dipm = r.Flag("Dipm", true);
    // DipmEnabled is honoured only when Dipm is on.
    c.dipmEnabled = c.dipm && r.Flag("DipmEnabled", false);
    c.ieee1667 = r.Flag("Ieee1667", false);
    c.tcgOpal = r.Flag("TcgOpal", false);
    // Without the key, ieee1667Silos keeps the DriveConfig default.
    if (r.Has("Ieee1667Silos")) {
        auto silos = ParseSilos(r.Str("Ieee1667Silos"));
        if (!silos) return Unusable(error, listFile, r, section, "Ieee1667Silos", "not a list of silos");
        c.ieee1667Silos = std::move(*silos);
    }
    // The master password keeps at most 32 characters; its id defaults to FFFEh.
    c.masterPassword = r.Str("MasterPassword").substr(0, 32);
    c.masterPasswordId = static_cast<uint16_t>(r.Hex("MasterPasswordId").value_or(0xFFFE));
    c.eraseMinutes = static_cast<uint16_t>(r.Unsigned("EraseMinutes", 2));
    c.enhancedEraseMinutes = static_cast<uint16_t>(r.Unsigned("EnhancedEraseMinutes", 2));
    // Clamped to 1–65535, so 0 becomes 1.
    c.maxDsmBlocks = static_cast<uint16_t>(std::clamp<uint32_t>(r.Unsigned("MaxDsmBlocks", 8), 1, 0xFFFF));

    // Keys such as Attr05 or attrC2 name attribute ids; a later key for the same id, as Attr5
    // after Attr05, replaces the earlier one.
    for (const auto& key : keys) {
        if (key.size() < 5 || !EqualsNoCase(key.substr(0, 4), "Attr")) continue;
        auto id = ParseHex(key.substr(4));
        if (!id || *id == 0 || *id > 0xFF)
            return Unusable(error, listFile, r, section, key, "not an attribute id from 01 to FF");
        auto attr = ParseAttribute(static_cast<uint8_t>(*id), r.Str(key));
        if (!attr) return Unusable(error, listFile, r, section, key, "not current,worst,threshold,raw[,flags]");
        auto same = std::find_if(c.attributes.begin(), c.attributes.end(), [&](auto& a) { return a.id == attr->id; });
        if (same != c.attributes.end()) *same = *attr;
        else c.attributes.push_back(*attr);
    }
    // Counts distinct ids after merging duplicates.
    if (c.attributes.size() > 30) return Unusable(error, listFile, r, section, "Attr<ID>", "more than 30 attributes");
    bool attributesGiven = !c.attributes.empty();
    // Any attribute in the list replaces the whole default set.
    if (!attributesGiven) c.attributes = DefaultAttributes(hdd);

    c.temperature = r.Int("Temperature", 35);
    // The defaults widen to include the current temperature: 60 gives MinTemp 20 and MaxTemp 60.
    c.minTemp = r.Int("MinTemp", std::min(20, c.temperature));
    c.maxTemp = r.Int("MaxTemp", std::max(55, c.temperature));
    c.maxOperatingTemp = r.Int("MaxOperatingTemp", 70);
    c.minOperatingTemp = r.Int("MinOperatingTemp", 0);
    const std::string history = r.Str("TempHistory");
    // Empty items are skipped, so "30,,31" gives two readings.
    for (auto item : Split(history, ',')) {
        if (item.empty()) continue;
        auto t = ParseSigned(item);
        if (!t) return Unusable(error, listFile, r, section, "TempHistory", "not a list of temperatures");
        c.tempHistory.push_back(*t);
    }
    c.tempHistoryInterval = static_cast<uint16_t>(std::clamp<uint32_t>(r.Unsigned("TempHistoryInterval", 1), 1, 0xFFFF));
    int used = 0;
    // Only attributes from the list feed the default: ADh with current 90 gives 10 percent used,
    // while the default attribute set leaves it 0.
    if (attributesGiven) {
        for (auto& a : c.attributes)
            if (a.id == 0xAD) used = 100 - std::min<int>(a.current, 100);
    }
    c.percentageUsed = static_cast<uint8_t>(std::clamp(r.Int("PercentageUsed", used), 0, 255));

    // A missing or unparsable id reads as 0.
    c.usbVid = static_cast<uint16_t>(r.Hex("UsbVid").value_or(0));
    c.usbPid = static_cast<uint16_t>(r.Hex("UsbPid").value_or(0));
    c.pciVid = static_cast<uint16_t>(r.Hex("PciVid").value_or(0));
    c.maxTransfer = r.Unsigned("MaxTransfer", 128 * 1024);
    if (c.maxTransfer < c.sectorSize)
        return Unusable(error, listFile, r, section, "MaxTransfer", "smaller than one sector");
    c.selfTestSeconds = r.Unsigned("SelfTestSeconds", 120);
    c.extendedSelfTestSeconds = r.Unsigned("ExtendedSelfTestSeconds", 600);
    c.sanitizeSeconds = r.Unsigned("SanitizeSeconds", 10);
    // Absent means 00h; a value that is not hex, or is F0h or above, makes the drive unusable.
    const auto selfTestResult = r.Has("SelfTestResult") ? r.Hex("SelfTestResult") : std::optional<uint64_t>(0);
    if (!selfTestResult || *selfTestResult >= 0xF0)
        return Unusable(error, listFile, r, section, "SelfTestResult",
                        "not a finished self-test status from 00 to EF (use SelfTestStuck for a test that never ends)");
    c.selfTestResult = static_cast<uint8_t>(*selfTestResult);
    c.selfTestStuck = r.Flag("SelfTestStuck", false);

    // Set only when a parsable hex value is given, cut to its low byte.
    if (auto v = r.Hex("FailCommand")) c.failCommand = static_cast<uint8_t>(*v);
    if (auto v = r.Hex("FailScsiCommand")) c.failScsiCommand = static_cast<uint8_t>(*v);
    c.failAfter = r.Unsigned("FailAfter", 0);
    c.failTimes = r.Unsigned("FailTimes", 0);
    // Any FailMode other than "transport" means Abort.
    c.failMode = EqualsNoCase(r.Str("FailMode", "abort"), "transport") ? FailMode::Transport : FailMode::Abort;
    // Defaults to 04h, the same bit as kErrorAbrt.
    c.failError = static_cast<uint8_t>(r.Hex("FailError").value_or(0x04));
    if (!ParseBadSectors(r.Str("BadSectors"), c.badSectors))
        return Unusable(error, listFile, r, section, "BadSectors", "not a list of sectors and ranges");
    c.identifyDelayMs = r.Unsigned("IdentifyDelayMs", 0);

    // Resolved like Image, relative to the list file.
    if (auto log = r.Str("CommandLog"); !log.empty()) c.commandLog = ResolveListPath(listFile, log);
    return c;
}

}  // namespace care::platform::vdrive
