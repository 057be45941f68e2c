/*
 * Lists the physical disks in sysfs and orders them for numbering. IsPhysicalDiskName keeps whole
 * SCSI-class disks and NVMe namespaces. DiskNameLess compares names run by run, using TakeRun to
 * split them into digit and letter runs, and ListDisks sorts the names it finds with that order.
 */
#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/storage/kernel/kernel_backend.h"

namespace care::platform::kernel {

namespace {

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool AllLower(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 'a' && c <= 'z'; });
}

// Splits off the leading run of digits or of non-digits.
std::string_view TakeRun(std::string_view& s) {
    // Precondition: s is not empty. DiskNameLess calls this only while both names still have
    // characters.
    const bool digits = std::isdigit(static_cast<unsigned char>(s.front()));
    std::size_t n = 1;
    while (n < s.size() && static_cast<bool>(std::isdigit(static_cast<unsigned char>(s[n]))) == digits) ++n;
    std::string_view run = s.substr(0, n);
    s.remove_prefix(n);
    return run;
}

}  // namespace

bool IsPhysicalDiskName(std::string_view name) {
    // Only letters may follow sd, so partitions such as sda1 are not disks.
    if (name.starts_with("sd")) return AllLower(name.substr(2));
    if (name.starts_with("nvme")) {
        std::string_view rest = name.substr(4);
        const std::size_t n = rest.find('n');
        // Needs digits, one 'n', then digits: nvme0n1 passes, while nvme0 and the partition
        // nvme0n1p1 fail.
        return n != std::string_view::npos && AllDigits(rest.substr(0, n)) && AllDigits(rest.substr(n + 1));
    }
    return false;
}

bool DiskNameLess(std::string_view a, std::string_view b) {
    const bool nvmeA = a.starts_with("nvme"), nvmeB = b.starts_with("nvme");
    if (nvmeA != nvmeB) return nvmeB;  // SCSI-class disks first
    while (!a.empty() && !b.empty()) {
        std::string_view ra = TakeRun(a), rb = TakeRun(b);
        const bool da = std::isdigit(static_cast<unsigned char>(ra.front()));
        const bool db = std::isdigit(static_cast<unsigned char>(rb.front()));
        if (da != db) return da;  // digits before letters
        if (da) {
            // Leading zeros are dropped but one digit always stays: "007" becomes "7" and "000"
            // becomes "0".
            ra.remove_prefix(std::min(ra.find_first_not_of('0'), ra.size() - 1));
            rb.remove_prefix(std::min(rb.find_first_not_of('0'), rb.size() - 1));
        }
        // Shorter runs first: equal-length digit runs compare as numbers, and
        // letter suffixes count like the kernel's sda..sdz, sdaa...
        if (ra.size() != rb.size()) return ra.size() < rb.size();
        if (ra != rb) return ra < rb;
    }
    // One name is a run-by-run prefix of the other, so the shorter sorts first; equal names are
    // not less, which keeps the order strict.
    return a.size() < b.size();
}

std::vector<std::string> ListDisks(const std::filesystem::path& sysRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing block directory gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(sysRoot / "block", ec)) {
        std::string name = entry.path().filename().string();
        if (IsPhysicalDiskName(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return DiskNameLess(a, b); });
    return names;
}

}  // namespace care::platform::kernel
