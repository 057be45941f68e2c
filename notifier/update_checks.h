// The work behind the tray's drive refresh and daily update checks. It
// talks to the service and the web, so the tray window runs it on a thread
// of its own and takes the outcome back on its UI thread.
#pragma once

#include <memory>
#include <string>

#include "common/http_client.h"
#include "desk/shell/drive_array.h"

namespace care::notifier {

// The service as the tray reads drives: drive information only; the SMART
// pages of the elements stay zero.
class TrayDriveSource : public desk::LinkDriveSource {
public:
    int GetSmart(int disk, void* data, uint32_t length, uint8_t feature) override;
};

struct ProgramVersion {
    int major = 0;
    int minor = 0;
};

struct CheckRequest {
    std::string firmwareListUrl;   // [App] FWUpdateURL
    bool programCheck = false;     // also compare the own version with [App] UpdateURL
    std::string programListUrl;
    ProgramVersion current;
};

struct CheckOutcome {
    desk::DriveArray drives;       // with firmware offers when the list came
    bool programNewer = false;
    ProgramVersion latest;
    std::string programUrl;        // "URL" of the list's section SSD
};

// Reads the drives (disks the service does not answer for are left out),
// merges the firmware list's offers and, when asked, compares the program
// version with the update list. A list that cannot be fetched gives no
// offers and no newer program.
CheckOutcome RunUpdateChecks(const CheckRequest& request, HttpClient& http, desk::DriveSource& drives);

}  // namespace care::notifier
