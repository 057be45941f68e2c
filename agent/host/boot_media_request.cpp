#include "agent/host/boot_media_request.h"

#include <string>

#include "agent/host/request_view.h"
#include "agent/media/boot_media_stamp.h"
#include "common/app_settings.h"
#include "common/packed_field.h"
#include "common/request_records.h"
#include "common/result_codes.h"
#include "common/trace_point.h"
#include "platform/settings/text.h"
#include "platform/system/os_file.h"

namespace care::host {

void StampBootMedia(CZelSSDSvcApp&, RequestView& r) {
    const auto request = r.Get<SetLanguageRequest>(0);
    if (!request) {
        r.SetStatus(result::kRefused);
        return;
    }
    const bool fat32 = request->nMediaKind != 0;
    const std::u16string path = PackedText(*request, &SetLanguageRequest::szTargetPath);
    const std::u16string label = PackedText(*request, &SetLanguageRequest::szLabel);
    TracePoint();
    const std::string key = fat32 ? "LinuxUsbFileName" : "LinuxIsoFileName";
    if (path.empty() || GetAppIniString(key).empty()) {
        r.SetStatus(result::kRefused);
        return;
    }
    platform::OsFile file = platform::OsFile::OpenRegularForUpdate(GetAppIniFilePath(key));
    if (!file.IsOpen() || !file.SameFileAs(platform::Utf16ToUtf8(path))) {
        r.SetStatus(result::kRefused);
        return;
    }
    TracePoint();
    const StampContents contents = ReadStampContents();
    r.SetStatus(fat32 ? StampFat32Media(file, label, contents) : StampIsoMedia(file, label, contents));
}

}  // namespace care::host
