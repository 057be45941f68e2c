/*
 * Writes the drives' section of the report, one block for each drive that passes Reported, in the
 * order of the drive array. WriteDrive writes the pieces in a fixed order: the title line, the
 * identity lines, the IDENTIFY table, the SMART table, each device-log page that could be read,
 * then the two status-log dumps. Every writer returns false at the first failed write, and each
 * caller passes that straight up, so the file ends at the first failure.
 */
#include "desk/support/report_drive_part.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/drive_info.h"
#include "common/identify_strings.h"
#include "desk/decode/identify_items.h"
#include "desk/decode/log_fields.h"
#include "desk/decode/printf_text.h"
#include "desk/decode/smart_rows.h"
#include "desk/shell/drive_texts.h"
#include "desk/support/report_file.h"
#include "desk/support/report_text.h"

namespace care::desk {

namespace {

// Ids of the program's strings, looked up through input.text; the header ids begin runs of
// consecutive cell texts whose lengths are given where Texts is called.
constexpr uint32_t kDriveTitle = 3611, kFriendlyLine = 567, kModelLine = 564, kSerialLine = 562,
                   kFirmwareLine = 563, kIdentifyTitle = 3601, kSmartTitle = 3602, kIdentifyHeader = 2400,
                   kSmartHeader = 2550, kFieldHeader = 3180, kSelfTestHeader = 3190, kUnknownAttribute = 2540,
                   kStatusLogTitle = 3880, kStatusLogPage = 3882;
// The two status logs, in the order they are dumped; the position also picks the title text,
// kStatusLogTitle + 0 or + 1.
constexpr uint16_t kStatusLogs[] = {0x24, 0x25};
constexpr std::size_t kDumpLineBytes = 16;

// The title of each log page kind, in LogPageKind order.
constexpr uint32_t kLogTitles[kLogPageKinds] = {3603, 3604, 3605, 3606, 3607};

// A drive goes into the report only when its list index is not 0 and its firmware is marked as
// listed; any other drive is skipped without a trace.
bool Reported(const _DRIVE_INFO& info) { return info.listIndex != 0 && (info.flags & kDriveFirmwareListed); }

// Looks up `count` consecutive ids from `first`, e.g. first 2400 and count 4 give the texts 2400
// to 2403 as header cells.
std::vector<std::string> Texts(const TextLookup& text, uint32_t first, uint32_t count) {
    std::vector<std::string> cells;
    for (uint32_t i = 0; i < count; ++i) cells.push_back(text(first + i));
    return cells;
}

// Nothing is written between the title and the separator, so any line end comes from the texts
// themselves.
bool Title(ReportFile& file, const TextLookup& text, uint32_t title) {
    return file.Write(text(title)) && file.Write(ReportSeparator(text));
}

bool WriteIdentity(ReportFile& file, const TextLookup& text, const _DRIVE_INFO_EX& element) {
    const _DRIVE_INFO& info = element.reply.info;
    // Each identity line fills the single field of its text with the value quoted as a CSV field.
    auto line = [&](uint32_t id, const std::string& value) { return file.Write(ReportText(text, id, {CsvField(value)})); };
    // USB-bridged and NVMe drives get a friendly-name line and the model from the info block; any
    // other drive gets the model from its IDENTIFY words only.
    if (info.flags & (kDriveBehindUsb | kDriveNvme)) {
        // strnlen stops at the field's size, so a model field that fills the array without a NUL
        // is still read correctly.
        const std::string model(info.model, strnlen(info.model, sizeof info.model));
        if (!line(kFriendlyLine, FriendlyName(element)) || !line(kModelLine, model)) return false;
    } else if (!line(kModelLine, AtaStringText(info.identify, kIdentifyModelOffset, kIdentifyModelChars))) {
        return false;
    }
    // Serial and firmware always come from the IDENTIFY data, whatever the bus; a blank line
    // closes the block.
    return line(kSerialLine, AtaStringText(info.identify, kIdentifySerialOffset, kIdentifySerialChars)) &&
           line(kFirmwareLine, AtaStringText(info.identify, kIdentifyFirmwareOffset, kIdentifyFirmwareChars)) &&
           file.Write("\r\n");
}

bool WriteIdentifyTable(ReportFile& file, const TextLookup& text, const _DRIVE_INFO& info) {
    if (!Title(file, text, kIdentifyTitle) || !file.Write(ReportRowOf(Texts(text, kIdentifyHeader, 4)))) return false;
    for (std::size_t i = 0; i < kIdentifyItemCount; ++i) {
        const IdentifyRow row = BuildIdentifyRow(i, info.identify, text);
        if (!file.Write(ReportRow({row.word, row.bit, row.description, row.value}))) return false;
    }
    return file.Write("\r\n");
}

bool WriteSmartTable(ReportFile& file, const SystemReportInput& input, const _DRIVE_INFO_EX& element) {
    const TextLookup& text = input.text;
    if (!Title(file, text, kSmartTitle) || !file.Write(ReportRowOf(Texts(text, kSmartHeader, 6)))) return false;
    const _DRIVE_INFO& info = element.reply.info;
    // The attribute names depend on whether the drive is rotating and on its firmware entry.
    const SmartNameTable names = input.smartNames((info.flags & kDriveRotating) != 0, info.firmwareEntry);
    // Rows come from the raw SMART data and thresholds; attributes missing from the name table get
    // the unknown-attribute text.
    for (const SmartRow& row :
         BuildSmartRows(element.smartData, element.smartThresholds, names, text(kUnknownAttribute), true))
        if (!file.Write(ReportRowOf(row.cells))) return false;
    return file.Write("\r\n");
}

bool WriteLogTable(ReportFile& file, const TextLookup& text, LogPageKind kind,
                   std::span<const uint8_t, kLogPageBytes> page) {
    // The self-test log takes 7 header cells; every other kind takes the 4 field headers.
    const bool selfTest = kind == LogPageKind::SelfTest;
    if (!Title(file, text, kLogTitles[static_cast<int>(kind)]) ||
        !file.Write(ReportRowOf(selfTest ? Texts(text, kSelfTestHeader, 7) : Texts(text, kFieldHeader, 4))))
        return false;
    // Each row is taken by value so the trim can shorten it; e.g. ["1","a","",""] becomes
    // ["1","a",""], and no row is cut below three cells.
    for (std::vector<std::string> row : BuildLogRows(kind, page, text)) {
        // The self-test log's index row has three cells only.
        while (row.size() > 3 && row.back().empty()) row.pop_back();
        if (!file.Write(ReportRowOf(row))) return false;
    }
    return file.Write("\r\n");
}

// A status log as a hex dump: per whole page the separator, the page
// number and 32 lines of 16 bytes, each with its offset in the page.
bool WriteStatusLog(ReportFile& file, const TextLookup& text, int index, std::span<const uint8_t> log) {
    if (!file.Write(text(kStatusLogTitle + static_cast<uint32_t>(index)))) return false;
    // Only whole pages are dumped, so a short tail is left out; pages are numbered from 00.
    for (std::size_t n = 0; n < log.size() / kLogPageBytes; ++n) {
        if (!file.Write(ReportSeparator(text)) ||
            !file.Write(ReportText(text, kStatusLogPage, {Printf("%02d", static_cast<int>(n))})))
            return false;
        const auto page = log.subspan(n * kLogPageBytes, kLogPageBytes);
        std::string lines;
        // Each line is the quoted four-digit hex offset and 16 quoted bytes, e.g. "0010" : "1F"
        // "00" ...
        for (std::size_t at = 0; at < kLogPageBytes; at += kDumpLineBytes) {
            lines += Printf("\"%04X\" :", static_cast<unsigned>(at));
            for (std::size_t i = 0; i < kDumpLineBytes; ++i) lines += Printf(" \"%02X\"", unsigned{page[at + i]});
            lines += "\r\n";
        }
        // A whole page goes out in a single write, followed by a blank line.
        if (!file.Write(lines + "\r\n")) return false;
    }
    return true;
}

bool WriteDrive(ReportFile& file, const SystemReportInput& input, const _DRIVE_INFO_EX& element) {
    const TextLookup& text = input.text;
    const _DRIVE_INFO& info = element.reply.info;
    if (!file.Write(ReportText(text, kDriveTitle, {Printf("%d", info.diskNumber)})) ||
        !file.Write(ReportSeparator(text)) || !WriteIdentity(file, text, element) || !WriteIdentifyTable(file, text, info) ||
        !WriteSmartTable(file, input, element))
        return false;
    // Pages the drive could not deliver are empty and are skipped; they are not failures.
    const DeviceLogPages pages = ReadDeviceLogPages(input.logs, info.diskNumber);
    for (int k = 0; k < kLogPageKinds; ++k) {
        const auto& page = pages[static_cast<std::size_t>(k)];
        if (page && !WriteLogTable(file, text, static_cast<LogPageKind>(k), *page)) return false;
    }
    // Status logs that cannot be read are left out in the same way.
    for (int i = 0; i < 2; ++i) {
        const auto log = ReadWholeLog(input.logs, info.diskNumber, kStatusLogs[i]);
        if (log && !WriteStatusLog(file, text, i, *log)) return false;
    }
    return true;
}

}  // namespace

// Succeeds with nothing written when no drive qualifies.
bool WriteSsdPart(ReportFile& file, const SystemReportInput& input) {
    for (const _DRIVE_INFO_EX& element : input.drives)
        if (Reported(element.reply.info) && !WriteDrive(file, input, element)) return false;
    return true;
}

}  // namespace care::desk
