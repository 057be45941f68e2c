#include "platform/volumes/device_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/storage/storage.h"
#include "platform/volumes/volume_table.h"
#include "platform/volumes/volumes.h"

namespace care::platform {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kPhysicalDrive = "PhysicalDrive";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::unique_ptr<StorageDevice> Fail(IoError* error, IoError e) {
    if (error) *error = e;
    return nullptr;
}

}  // namespace

std::unique_ptr<StorageDevice> OpenStorage(std::string_view path, IoError* error, const VolumeTable* volumes,
                                           const PhysicalDrives* drives) {
    if (!path.starts_with(kDevicePrefix)) return drives ? drives->OpenPath(path, error) : OpenDevicePath(path, error);
    std::string_view rest = path.substr(kDevicePrefix.size());
    if (StartsWithNoCase(rest, kPhysicalDrive)) {
        rest.remove_prefix(kPhysicalDrive.size());
        uint32_t number = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        if (ec != std::errc{} || end != rest.data() + rest.size() || rest.empty()) return Fail(error, IoError::NotFound);
        return drives ? drives->Open(number, error) : OpenPhysicalDrive(number, error);
    }
    if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        return volumes ? volumes->Open(letter, error) : OpenVolumeByLetter(letter, error);
    }
    return Fail(error, IoError::NotFound);
}

}  // namespace care::platform
