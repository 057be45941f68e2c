// The service half of the guest program: starts careagent over the guest's
// real disks, asks it through carelink for each disk's drive record,
// IDENTIFY data and SMART attributes, and prints them beside what the
// independent decoders in the guest (smartctl, hdparm, nvme-cli, sysfs) say
// about the same disk, as "CARE svc.<disk>.<field>" and
// "CARE oracle.<disk>.<field>" lines for the test to compare.
#include "service_guest.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/drive_info_reply.h"
#include "guest_common.h"
#include "link/carelink.h"

namespace care::guest {

namespace {

// Like FirstLine's trimming, but newlines are stripped too; all-blank input gives "".
std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// "Key: value" (or "key : value") lines of a decoder's report.
std::string Field(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (Trim(line.substr(0, colon)) == key) return Trim(line.substr(colon + 1));
    }
    return {};
}

// Reads the leading digits and skips commas, stopping at the first other character:
// "500,107,862,016 bytes [500 GB]" gives 500107862016. Text that starts with neither a digit nor a
// comma gives 0.
unsigned long long Digits(const std::string& s) {
    std::string d;
    for (char c : s) {
        if (c >= '0' && c <= '9') d += c;
        else if (c != ',') break;
    }
    return d.empty() ? 0 : std::stoull(d);
}

// The record's char fields are read up to their first NUL.
std::string Text(const char* field) { return std::string(field); }

// Each 16-bit IDENTIFY word holds its first character in the high byte, so the two bytes are
// swapped: bytes 'O','M' give "MO". Word w starts at byte 2w.
std::string IdentifyText(const uint8_t* id, int firstWord, int words) {
    std::string s;
    for (int w = firstWord; w < firstWord + words; ++w) {
        s += static_cast<char>(id[2 * w + 1]);
        s += static_cast<char>(id[2 * w]);
    }
    return Trim(s);
}

void PutRecord(const std::string& kind, int number) {
    _DRIVE_INFO_REPLY reply{};
    // The record's fields are printed only when the call returns 0; otherwise only rc is reported.
    const int rc = SSDSVCGetDriveInfo(number, &reply);
    const std::string k = "svc." + kind + ".";
    Put(k + "rc", static_cast<unsigned long long>(rc));
    if (rc != 0) return;
    const _DRIVE_INFO& i = reply.info;
    Put(k + "number", static_cast<unsigned long long>(i.diskNumber));
    Put(k + "model", Text(i.model));
    Put(k + "serial", Text(i.serial));
    Put(k + "firmware", Text(i.firmware));
    Put(k + "sectors", i.sectorCount);
    Put(k + "sectorsize", i.bytesPerSector);
    char flags[16];
    // Printed as lowercase hex without a prefix.
    std::snprintf(flags, sizeof flags, "%x", i.flags);
    Put(k + "flags", flags);
}

// SMART attributes as "<id> <current> <worst> <threshold> <raw hex>".
void PutSmart(const std::string& key, int number) {
    std::array<uint8_t, 512> data{}, thresholds{};
    // The call with 0xD0 fills the attribute values and the one with 0xD1 the thresholds. smart.rc
    // is the sum of their return codes, and the attributes are printed only when both are 0.
    const int rc = SSDSVCGetSMART(number, data.data(), 512, 0xD0, 0);
    const int trc = SSDSVCGetSMART(number, thresholds.data(), 512, 0xD1, 0);
    Put(key + "smart.rc", static_cast<unsigned long long>(rc + trc));
    if (rc != 0 || trc != 0) return;
    // 30 slots of 12 bytes each, starting at byte 2. Byte 0 of a slot is the attribute id (0 marks
    // an empty slot), bytes 3 and 4 are current and worst, and bytes 5 to 10 are the raw value.
    for (int slot = 0; slot < 30; ++slot) {
        const uint8_t* a = data.data() + 2 + 12 * slot;
        if (a[0] == 0) continue;
        unsigned long long raw = 0;
        // Builds the raw value from byte 10 down to byte 5, so byte 5 is the least significant:
        // bytes 01 02 00 00 00 00 give 0x000000000201.
        for (int b = 5; b >= 0; --b) raw = raw << 8 | a[5 + b];
        const uint8_t* t = thresholds.data() + 2 + 12 * slot;
        char line[96];
        // The threshold is used only when the threshold slot holds the same id; otherwise 0 is
        // printed.
        std::snprintf(line, sizeof line, "%u %u %u %u 0x%012llx", a[0], a[3], a[4], t[0] == a[0] ? t[1] : 0, raw);
        Put(key + "attr." + std::to_string(a[0]), line);
    }
}

// smartctl's attribute table, every raw value printed as a 48-bit number:
// ID# ATTRIBUTE_NAME FLAG VALUE WORST THRESH TYPE UPDATED WHEN_FAILED RAW_VALUE
void PutSmartctlAttributes(const std::string& key, const std::string& report) {
    std::istringstream in(report);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        // Rows start after the header line containing "ID#". The first following line that does
        // not split into ten fields, such as the blank line after the table, ends parsing.
        if (line.find("ID#") != std::string::npos) {
            table = true;
            continue;
        }
        if (!table) continue;
        std::istringstream f(line);
        std::string id, name, flag, value, worst, thresh, type, updated, failed, raw;
        if (!(f >> id >> name >> flag >> value >> worst >> thresh >> type >> updated >> failed >> raw)) break;
        const unsigned long idNumber = std::stoul(id);
        char out[96];
        std::snprintf(out, sizeof out, "%lu %lu %lu %lu 0x%012llx", idNumber, std::stoul(value), std::stoul(worst),
                      std::stoul(thresh), std::stoull(raw));
        Put(key + "attr." + std::to_string(idNumber), out);
    }
}

void SataChecks(int number, const std::string& device) {
    PutRecord("sata", number);
    std::array<uint8_t, 512> id{};
    Put("svc.sata.identify.rc", static_cast<unsigned long long>(SSDSVCGetIdentify(number, id.data())));
    // Model text sits at words 27 to 46 and the serial at words 10 to 19 of the block read just
    // above.
    Put("svc.sata.identify.model", IdentifyText(id.data(), 27, 20));
    Put("svc.sata.identify.serial", IdentifyText(id.data(), 10, 10));
    PutSmart("svc.sata.", number);

    // "-v N,raw48" makes smartctl print each raw value as one decimal number, which
    // PutSmartctlAttributes parses with stoull.
    const std::string smartctl = Run("smartctl -i -A -v N,raw48 " + device);
    Put("oracle.sata.model", Field(smartctl, "Device Model"));
    Put("oracle.sata.serial", Field(smartctl, "Serial Number"));
    Put("oracle.sata.firmware", Field(smartctl, "Firmware Version"));
    Put("oracle.sata.bytes", Digits(Field(smartctl, "User Capacity")));
    PutSmartctlAttributes("oracle.sata.", smartctl);
    const std::string hdparm = Run("hdparm -I " + device);
    Put("oracle.sata.hdparm.model", Field(hdparm, "Model Number"));
    Put("oracle.sata.hdparm.serial", Field(hdparm, "Serial Number"));
    Put("oracle.sata.hdparm.firmware", Field(hdparm, "Firmware Revision"));
    // The double spaces inside these keys match hdparm's own spacing, because Field compares the
    // trimmed key text exactly.
    Put("oracle.sata.hdparm.sectors", Digits(Field(hdparm, "LBA48  user addressable sectors")));
    Put("oracle.sata.hdparm.sectorsize", Digits(Field(hdparm, "Logical  Sector size")));
}

void NvmeChecks(int number, const std::string& device) {
    PutRecord("nvme", number);
    // The controller's character device: /dev/nvme0 for /dev/nvme0n1.
    const std::string controller = device.substr(0, device.rfind('n'));
    const std::string ctrl = Run("nvme id-ctrl " + controller);
    Put("oracle.nvme.model", Field(ctrl, "mn"));
    Put("oracle.nvme.serial", Field(ctrl, "sn"));
    Put("oracle.nvme.firmware", Field(ctrl, "fr"));
    const std::string ns = Run("nvme id-ns " + device);
    // Base 0 lets stoull accept hex such as "0x..." as well as decimal; a missing field counts as
    // 0.
    Put("oracle.nvme.nsze", std::stoull(Field(ns, "nsze").empty() ? "0" : Field(ns, "nsze"), nullptr, 0));
    // The low four bits of flbas pick the LBA format in use, and that format's line is then looked
    // up by its "lbaf  <n>" key.
    const unsigned flbas = static_cast<unsigned>(std::stoul(Field(ns, "flbas").empty() ? "0" : Field(ns, "flbas"), nullptr, 0));
    // "lbaf  0 : ms:0   lbads:9  rp:0 (in use)"
    const std::string format = Field(ns, "lbaf  " + std::to_string(flbas & 0x0F));
    const auto at = format.find("lbads:");
    // lbads is a power of two: lbads:9 gives 1 << 9 = 512. A format line without lbads gives 0.
    Put("oracle.nvme.sectorsize", at == std::string::npos ? 0ull : 1ull << std::stoul(format.substr(at + 6)));
}

void UsbChecks(const std::string& kind, int number, const std::string& device) {
    PutRecord(kind, number);
    const std::string name = device.substr(device.rfind('/') + 1);
    const std::string sys = "/sys/block/" + name;
    Put("oracle." + kind + ".vendor", FirstLine(sys + "/device/vendor"));
    Put("oracle." + kind + ".model", FirstLine(sys + "/device/model"));
    Put("oracle." + kind + ".removable", FirstLine(sys + "/removable"));
    // sysfs size counts 512-byte units whatever the disk's sector size, hence the fixed
    // multiplier.
    Put("oracle." + kind + ".bytes", Digits(FirstLine(sys + "/size")) * 512);
}

// Every drive's number as this process lists it, and each number's drive
// record through the service as "<result>:<hash of the record>".
void PutNumbers(const std::string& phase) {
    std::string numbers;
    for (const auto& d : platform::EnumeratePhysicalDrives())
        numbers += d.devicePath.substr(d.devicePath.rfind('/') + 1) + "=" + std::to_string(d.number) + ",";
    Put("plug." + phase + ".numbers", numbers);
    // Asks drive numbers 0 to 5 however many drives exist, so a record that appears, vanishes or
    // moves between the plug phases shows up as a changed line.
    for (int n = 0; n < 6; ++n) {
        _DRIVE_INFO_REPLY reply{};
        const int rc = SSDSVCGetDriveInfo(n, &reply);
        uint64_t hash = 14695981039346656037ull;   // FNV-1a over the record
        const auto* b = reinterpret_cast<const uint8_t*>(&reply.info);
        // The hash covers the record only when rc is 0; a failed lookup keeps the starting value,
        // so every failed number prints the same hash.
        for (std::size_t i = 0; rc == 0 && i < sizeof reply.info; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
        Put("plug." + phase + ".record." + std::to_string(n), std::to_string(rc) + ":" + std::to_string(hash));
    }
}

// Waits until the count of sd* disks is `count`.
bool WaitForScsiDisks(std::size_t count) {
    // Up to 300 polls of 100 ms, about 30 s.
    for (int i = 0; i < 300; ++i) {
        std::size_t n = 0;
        for (const auto& d : platform::EnumeratePhysicalDrives())
            if (d.devicePath.rfind("/dev/sd", 0) == 0) ++n;
        if (n == count) return true;
        usleep(100000);
    }
    return false;
}

// The host pulls the stick out and puts it back through QEMU's monitor.
void HotPlug() {
    // The sd count taken before the pull is the target both waits compare against.
    std::size_t disks = 0;
    for (const auto& d : platform::EnumeratePhysicalDrives())
        if (d.devicePath.rfind("/dev/sd", 0) == 0) ++disks;
    PutNumbers("before");
    // These lines are the cues the host acts on; each wait that follows detects the change only
    // through the sd disk count.
    Put("unplug", 1ull);
    Put("plug.removed", WaitForScsiDisks(disks - 1) ? 1ull : 0ull);
    PutNumbers("removed");
    Put("replug", 1ull);
    Put("plug.added", WaitForScsiDisks(disks) ? 1ull : 0ull);
    PutNumbers("added");
}

}  // namespace

void ServiceChecks(const std::vector<platform::PhysicalDriveEntry>& drives, const std::vector<std::string>& kinds) {
    pid_t service = 0;
    _DRIVE_INFO_REPLY reply{};
    // Drive number 0's record request is used only to tell when the service is up.
    const bool running = StartService(service, [&] { return SSDSVCGetDriveInfo(0, &reply); });
    Put("svc.running", running ? 1 : 0);
    // kinds is indexed in step with drives, so it must be at least as long. Drives of kind "other"
    // or any unlisted kind get no checks.
    for (std::size_t n = 0; n < drives.size() && running; ++n) {
        const int number = static_cast<int>(drives[n].number);
        const std::string& kind = kinds[n];
        if (kind == "sata") SataChecks(number, drives[n].devicePath);
        else if (kind == "nvme") NvmeChecks(number, drives[n].devicePath);
        else if (kind == "usb" || kind == "stick") UsbChecks(kind, number, drives[n].devicePath);
    }
    // The plug sequence runs only with the service up, since PutNumbers asks it for every record.
    if (running) HotPlug();
    Put("svc.exit", StopService(service));
}

}  // namespace care::guest
