#include "planner/log_drive_filter.h"

#include <string>

namespace care::planner {

bool IsLogDriveListed(std::string_view model, const CDriveList& list, const DriveListFile& file) {
    // Entry files store the model trimmed; the list digests the full field.
    std::string field(model.substr(0, 40));
    field.resize(40, ' ');
    return FindModelInDriveList(field, nullptr, list, nullptr, file) != 0 ||
           FindRotatingModelInDriveList(field, list, file) != 0 || FindBrandUsbHddInDriveList(field, file) != 0 ||
           FindBrandUsbSsdInDriveList(field, list, file) != 0;
}

}  // namespace care::planner
