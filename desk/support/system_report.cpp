/*
 * Writes the report file part by part and deletes it when any step fails. The digest is made last
 * by reading back every byte already written, so it covers the byte-order mark and all three
 * parts.
 */
#include "desk/support/system_report.h"

#include <system_error>

#include "common/md5_text.h"
#include "desk/support/report_drive_part.h"
#include "desk/support/report_file.h"
#include "desk/support/report_log_part.h"
#include "desk/support/report_system_part.h"

namespace care::desk {

namespace {

constexpr uint8_t kByteOrderMark[] = {0xFF, 0xFE};

bool WriteParts(ReportFile& file, const SystemReportInput& input) {
    return file.WriteBytes(kByteOrderMark, sizeof kByteOrderMark) && WriteSystemPart(file, input) &&
           WriteSsdPart(file, input) && WriteLogPart(file, input.text) && WriteReportDigest(file);
}

}  // namespace

bool WriteReportDigest(ReportFile& file) {
    const auto bytes = file.ReadBack();
    if (!bytes) return false;
    const std::string digest = Md5HexUpper(std::span<const uint8_t>(*bytes));
    return !digest.empty() && file.Write(digest);
}

bool WriteSystemInfoReport(const std::filesystem::path& path, const SystemReportInput& input) {
    ReportFile file;
    bool written = file.Create(path) && WriteParts(file, input);
    // Close runs even after a failed write. Its result is taken first, so a failed close also
    // counts as failure and deletes the file.
    written = file.Close() && written;
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return written;
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace care::desk
