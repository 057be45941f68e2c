// Update lists: small settings-format files on a web server that tell of a
// newer program, newer drive firmware and the published bootable modules.
// A list is fetched into a private temporary file and read from there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/http_client.h"
#include "platform/settings/profile.h"

namespace care {

// The downloaded list while it is in use. The caller owns it and releases
// it with CleanupDownload after reading.
struct _UPDATE_LIST {
    std::filesystem::path file;   // empty while nothing is stored
};

inline constexpr std::string_view kUpdateListAgent = "Corvane-Client";
// A list is a few kilobytes; a body beyond this is not a list.
inline constexpr std::size_t kMaxUpdateListBytes = 1024 * 1024;

// SHA-256 digests (64 hex digits) of the files a list offers: the program
// installer in section "SSD", the bootable modules beside their addresses in
// each version section. A file without one is never run or written.
inline constexpr std::string_view kSetupDigestKey = "SetupSHA256";
inline constexpr std::string_view kIsoDigestKey = "IsoSHA256";
inline constexpr std::string_view kUsbDigestKey = "UsbSHA256";

// Fetches the list at `url` (http or https) whole into a new private
// temporary file named in `list`. 1 when stored, 0 otherwise (the context is
// then released). A missing Content-Length is fine; a body longer than
// kMaxUpdateListBytes is refused.
int DownloadUpdateList(std::string_view url, _UPDATE_LIST& list, HttpClient& http);

// Deletes the temporary file and its folder and clears the path; 1.
int CleanupDownload(_UPDATE_LIST& list);

// 1 when the list offers a newer program than current major.minor. Fails (0,
// nothing filled) when section "SSD" lacks a Major above 0, a Minor of 0 or
// more, a URL, or - when setupUrl is given - a SetupURL. Otherwise the out
// values are filled whether newer or not.
int CheckAppUpdate(int& major, const std::filesystem::path& list, int currentMajor, int currentMinor, int& minor,
                   std::string* url, std::string* setupUrl);

// The installer's digest from section "SSD"; empty when the list has none.
std::string GetSetupDigest(const std::filesystem::path& list);

// Looks through sections "00", "01", ... for version major.minor and gives
// the text of `key` there. A section without Major >= 1, Minor >= 0 or the
// key ends the search. 1 when found.
int FindVersionEntry(const std::filesystem::path& list, std::string& text, std::string_view key, int major,
                     int minor);

// What the list offers a drive: the update flag, the download page and the
// firmware revision of the entry whose targets name the drive's firmware.
struct FirmwareOffer {
    int update = 0;
    std::string url;
    std::string latestFirmware;
};

// Entries nn = 00, 01, ... of the model's section: "LatestFWnn" (the offer,
// absent ends the search), "TargetFWnnmm" (revisions it updates from,
// compared exactly) and "URLnn".
void FindFirmwareUpdate(std::string_view model, std::string_view firmware, const std::filesystem::path& list,
                        FirmwareOffer& offer);
// The same on a list read once, for callers that look up every drive.
void FindFirmwareUpdate(std::string_view model, std::string_view firmware, const platform::ProfileSnapshot& list,
                        FirmwareOffer& offer);

}  // namespace care
