#include "common/firmware_list.h"

#include <string>

#include "common/md5_text.h"

namespace care {

namespace {

using drive_list_detail::ReadInt;
using drive_list_detail::ReadString;

constexpr std::size_t kDigestChars = 32;

}  // namespace

int LoadFirmwareList(std::vector<_SSD_IMGFW>& list, const DriveListFile& file) {
    list.clear();
    for (int k = 0;; ++k) {
        const std::string n = std::to_string(k);
        std::string digest = ReadString(file, "FW" + n, kDigestChars);
        if (digest.empty()) break;
        _SSD_IMGFW e;
        // The file holds the range as integers; the entry keeps one byte each.
        e.first = static_cast<uint8_t>(ReadInt(file, "Begin" + n, 0));
        e.last = static_cast<uint8_t>(ReadInt(file, "End" + n, 0));
        e.digest = std::move(digest);
        list.push_back(std::move(e));
    }
    return static_cast<int>(list.size());
}

int MatchFirmwareEntry(int* entry, std::string_view firmware, const DriveListFile& file) {
    int found = -1;
    std::vector<_SSD_IMGFW> list;
    LoadFirmwareList(list, file);
    firmware = firmware.substr(0, kFirmwareTextBytes);

    for (std::size_t i = 0; i < list.size() && found < 0; ++i) {
        const _SSD_IMGFW& e = list[i];
        // The range comes from the file: a slice outside the revision text matches nothing.
        if (e.first > e.last || e.last >= firmware.size()) continue;
        if (Md5HexUpper(firmware.substr(e.first, e.last - e.first + 1)) == e.digest) found = static_cast<int>(i);
    }
    if (found < 0) {
        const std::string catchAll = Md5HexUpper(std::string_view(kFirmwareCatchAll));
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].digest == catchAll) {
                file.Trace();
                found = static_cast<int>(i);
                break;
            }
        }
    }
    if (entry) *entry = found;
    return found >= 0 ? 1 : 0;
}

}  // namespace care
