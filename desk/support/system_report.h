// The system-information report of the About box: one UTF-16LE text file
// with the computer, every supported drive, the newest task-log entries and,
// last, the MD5 digest of everything before it. It runs on the About box's
// worker thread, so everything it needs from the window is copied into a
// SystemReportInput on the UI thread first; the report never touches a
// widget or the window's live drive array.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "desk/decode/smart_name_list.h"
#include "desk/decode/text_lookup.h"
#include "desk/support/system_info.h"
#include "desk/views/device_log_source.h"
#include "desk/shell/drive_info_ex.h"

namespace care::desk {

class ReportFile;

struct SystemReportInput {
    DriveArray drives;          // the window's drive array with its SMART pages
    std::string appName;        // [App] TrayAppName
    std::string versionLine;    // the About box's version line
    TextLookup text;            // the program's strings
    SystemSources system = MachineSources();
    DeviceLogSource logs = DeviceLogSource::Service();
    // The attribute names of a drive (rotating, firmware family).
    std::function<SmartNameTable(bool rotating, int firmwareEntry)> smartNames = LoadDriveNameList;
    // The local time of the header.
    std::function<std::tm()> now;
};

// Writes the byte-order mark, the system part, the drive part, the
// task-log part and the digest, each only after the previous one succeeded.
// On any failure the file is deleted and false returned.
bool WriteSystemInfoReport(const std::filesystem::path& path, const SystemReportInput& input);

// Appends the 32 upper-case hex digits of the MD5 of the file so far.
bool WriteReportDigest(ReportFile& file);

// The local time now, for SystemReportInput::now.
std::tm LocalTimeNow();

}  // namespace care::desk
