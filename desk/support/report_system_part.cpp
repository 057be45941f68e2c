/*
 * Writes the computer's section of the report. WriteSystemPart collects a _SYSTEM_REPORT_INFO from
 * input.system, WriteRecord prints it section by section, and the record is freed whether or not
 * the writing worked. Each section is a title and the separator, then its values joined with
 * literal spacing and CR LF; the first failed write ends the part. DriveTypeText gives the text
 * for each volume type that system_info assigns.
 */
#include "desk/support/report_system_part.h"

#include <initializer_list>

#include "desk/decode/local_time_text.h"
#include "desk/decode/printf_text.h"
#include "desk/shell/drive_texts.h"
#include "desk/support/report_file.h"
#include "desk/support/report_text.h"

namespace care::desk {

namespace {

constexpr uint32_t kHeader = 3608, kCpuTitle = 3609, kCores = 3610, kBoardTitle = 3612, kOsTitle = 3613,
                   kOsVersion = 3614, kOsBuild = 3615, kBiosTitle = 3616, kMemoryTitle = 3617, kMemoryFirst = 3618,
                   kVolumesTitle = 3624, kVolumeSize = 3625, kVolumeFree = 3626, kDevicesTitle = 3627,
                   kDeviceVersion = 3628, kUnknownDrive = 3700;
// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

// Writes each text in turn; false at the first that fails.
bool WriteAll(ReportFile& file, std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts)
        if (!file.Write(t)) return false;
    return true;
}

bool Section(ReportFile& file, const TextLookup& text, uint32_t title) {
    return WriteAll(file, {text(title), ReportSeparator(text)});
}

// A driver date (a file time, in UTC) as date and time; both empty when the
// system did not give one.
std::pair<std::string, std::string> DriverDate(uint64_t fileTime) {
    // 0 means no date was given. Otherwise the 100-ns ticks become Unix seconds, e.g.
    // 116444736000000000 + 864000000000 gives 86400, one day after 1970.
    if (fileTime == 0) return {};
    const std::time_t seconds = static_cast<std::time_t>((static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) / 10000000);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm)) return {};
    return {ShortDateText(tm), TimeNoSecondsText(tm)};
}

bool WriteRecord(ReportFile& file, const SystemReportInput& input, const _SYSTEM_REPORT_INFO& info) {
    const TextLookup& text = input.text;
    // input.now lets a caller fix the header time; without it the local time at writing is used.
    const std::tm now = input.now ? input.now() : LocalTimeNow();
    if (!file.Write(ReportText(text, kHeader, {ShortDateText(now), TimeNoSecondsText(now)})) ||
        !WriteAll(file, {input.appName, " ", input.versionLine, "\r\n\r\n"}))
        return false;

    // Missing processor values are written as empty text; the core count prints as 0.
    if (!Section(file, text, kCpuTitle) ||
        !WriteAll(file, {info.processorName, "\r\n", info.processorDescription, "\r\n",
                         ReportText(text, kCores, {Printf("%d", info.numberOfCores)}), "\r\n"}))
        return false;
    if (!Section(file, text, kBoardTitle) ||
        !WriteAll(file, {info.boardManufacturer, "\r\n", info.boardProduct, "\r\n\r\n"}))
        return false;
    if (!Section(file, text, kBiosTitle) ||
        !WriteAll(file, {info.biosVersion, " ( ", info.biosReleaseDate, " )\r\n\r\n"}))
        return false;
    // The architecture is written in parentheses only when it is known, e.g. "(x86_64) ".
    const std::string architecture = info.osArchitecture.empty() ? "" : "(" + info.osArchitecture + ") ";
    if (!Section(file, text, kOsTitle) ||
        !WriteAll(file, {info.osCaption, " ", architecture, info.osServicePack, "\r\n",
                         ReportText(text, kOsVersion, {info.osVersion}), ReportText(text, kOsBuild, {info.osBuildNumber}),
                         "\r\n"}))
        return false;

    if (!Section(file, text, kMemoryTitle)) return false;
    // Six values written with consecutive texts, from kMemoryFirst (3618) for total physical up to
    // 3623 for available virtual.
    const uint64_t memory[] = {info.totalPhysical, info.availablePhysical, info.totalPageFile,
                               info.availablePageFile, info.totalVirtual, info.availableVirtual};
    for (std::size_t i = 0; i < std::size(memory); ++i)
        if (!file.Write(ReportText(text, kMemoryFirst + static_cast<uint32_t>(i), {FormatCapacity(memory[i])})))
            return false;
    if (!file.Write("\r\n")) return false;

    if (!Section(file, text, kVolumesTitle)) return false;
    // Each volume gives its name, file system in parentheses, label, type text, then size and free
    // space.
    for (const LogicalDiskEntry& disk : info.logicalDisks) {
        if (!WriteAll(file, {disk.name, " (", disk.fileSystem, ") ", disk.volumeName, "\r\n",
                             DriveTypeText(text, disk.driveType), "\r\n",
                             ReportText(text, kVolumeSize, {FormatCapacity(disk.size)}),
                             ReportText(text, kVolumeFree, {FormatCapacity(disk.freeSpace)}), "\r\n"}))
            return false;
    }

    if (!Section(file, text, kDevicesTitle)) return false;
    for (const DeviceEntry& device : info.devices) {
        const auto [date, time] = DriverDate(device.driverDate);
        // driverVersion holds four 16-bit parts with the first in the highest bits; e.g.
        // 0x0001000200030004 prints as 1, 2, 3, 4.
        auto part = [&](int shift) { return Printf("%d", static_cast<int>((device.driverVersion >> shift) & 0xFFFF)); };
        if (!WriteAll(file, {device.name, "\r\n",
                             ReportText(text, kDeviceVersion, {part(48), part(32), part(16), part(0), date, time})}))
            return false;
    }
    return true;
}

}  // namespace

// Any value not listed, including a negative one, gets the text kUnknownDrive.
std::string DriveTypeText(const TextLookup& text, int32_t driveType) {
    switch (driveType) {
    case kDiskFixed: return text(3701);
    case kDiskRemovable: return text(3702);
    case kDiskNetwork: return text(3703);
    case kDiskCdRom: return text(3704);
    case kDiskRam: return text(3705);
    default: return text(kUnknownDrive);
    }
}

bool WriteSystemPart(ReportFile& file, const SystemReportInput& input) {
    _SYSTEM_REPORT_INFO info;
    // CollectSystemInfo's result is not checked, so a record with an empty OS version is still
    // written.
    CollectSystemInfo(info, input.system);
    const bool written = WriteRecord(file, input, info);
    FreeSystemInfo(info);
    return written;
}

}  // namespace care::desk
