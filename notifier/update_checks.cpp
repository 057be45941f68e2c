#include "notifier/update_checks.h"

#include <optional>

#include "common/update_list.h"
#include "platform/settings/profile.h"

namespace care::notifier {

namespace {

constexpr std::size_t kProgramUrlChars = 270;

}  // namespace

int TrayDriveSource::GetSmart(int, void*, uint32_t, uint8_t) { return 0; }

CheckOutcome RunUpdateChecks(const CheckRequest& request, HttpClient& http, desk::DriveSource& drives) {
    CheckOutcome outcome;
    _UPDATE_LIST firmwareList;
    std::optional<platform::ProfileSnapshot> offers;
    if (DownloadUpdateList(request.firmwareListUrl, firmwareList, http))
        offers = platform::ProfileSnapshot::Load(firmwareList.file);
    outcome.drives = desk::ReadDriveArray(drives).drives;
    if (offers)
        for (auto& e : outcome.drives) desk::ApplyFirmwareOffer(e, *offers);
    CleanupDownload(firmwareList);

    if (!request.programCheck) return outcome;
    _UPDATE_LIST programList;
    if (DownloadUpdateList(request.programListUrl, programList, http)) {
        std::string url;
        outcome.programNewer = CheckAppUpdate(outcome.latest.major, programList.file, request.current.major,
                                              request.current.minor, outcome.latest.minor, &url, nullptr) == 1;
        outcome.programUrl = url.substr(0, kProgramUrlChars - 1);
    }
    CleanupDownload(programList);
    return outcome;
}

}  // namespace care::notifier
