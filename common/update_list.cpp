#include "common/update_list.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "common/http_url.h"
#include "platform/settings/profile.h"
#include "platform/system/process_temp_file.h"

namespace care {

namespace {

constexpr std::string_view kAppSection = "SSD";
// Buffer sizes of the list's texts, terminator included.
constexpr std::size_t kUrlChars = 261;
constexpr std::size_t kVersionTextChars = 270;
constexpr std::size_t kFirmwareChars = 9;
constexpr std::size_t kDigestChars = 65;
// Entry numbers are two digits.
constexpr int kMaxEntries = 100;

std::string Numbered(std::string_view stem, int a) {
    char buf[12];   // room for any int, so nothing is cut
    std::snprintf(buf, sizeof buf, "%02d", a);
    return std::string(stem) + buf;
}

std::string Numbered(std::string_view stem, int a, int b) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02d%02d", a, b);
    return std::string(stem) + buf;
}

// Collects the whole body, bounded.
class ListReceiver : public HttpReceiver {
public:
    bool OnHead(std::optional<uint64_t> length) override { return !length || *length <= kMaxUpdateListBytes; }
    bool OnBody(std::span<const std::byte> data) override {
        if (body_.size() + data.size() > kMaxUpdateListBytes) return false;
        body_.append(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
    }
    const std::string& body() const { return body_; }

private:
    std::string body_;
};

}  // namespace

int DownloadUpdateList(std::string_view url, _UPDATE_LIST& list, HttpClient& http) {
    CleanupDownload(list);
    if (!IsHttpUrl(url)) return 0;
    ListReceiver receiver;
    const HttpOptions options{std::string(kUpdateListAgent), HttpReferrerOf(url)};
    if (http.Get(url, options, receiver) != HttpError::None) return 0;

    std::optional<std::filesystem::path> file = platform::CreatePrivateTempFile("SSD");
    if (!file) return 0;
    list.file = *file;
    std::ofstream out(list.file, std::ios::binary | std::ios::trunc);
    out.write(receiver.body().data(), static_cast<std::streamsize>(receiver.body().size()));
    out.close();
    if (!out) {
        CleanupDownload(list);
        return 0;
    }
    return 1;
}

int CleanupDownload(_UPDATE_LIST& list) {
    platform::RemovePrivateTempFile(list.file);
    list.file.clear();
    return 1;
}

int CheckAppUpdate(int& major, const std::filesystem::path& list, int currentMajor, int currentMinor, int& minor,
                   std::string* url, std::string* setupUrl) {
    const auto snap = platform::ProfileSnapshot::Load(list);
    const int listMajor = snap.Int(kAppSection, "Major", -1);
    const int listMinor = snap.Int(kAppSection, "Minor", -1);
    const std::string page = snap.String(kAppSection, "URL", "", kUrlChars);
    const std::string setup = snap.String(kAppSection, "SetupURL", "", kUrlChars);
    if (listMajor <= 0 || listMinor < 0 || page.empty() || (setupUrl && setup.empty())) return 0;
    major = listMajor;
    minor = listMinor;
    if (url) *url = page;
    if (setupUrl) *setupUrl = setup;
    return (listMajor > currentMajor || (listMajor == currentMajor && listMinor > currentMinor)) ? 1 : 0;
}

std::string GetSetupDigest(const std::filesystem::path& list) {
    return platform::ReadProfileString(list, kAppSection, kSetupDigestKey, "", kDigestChars);
}

int FindVersionEntry(const std::filesystem::path& list, std::string& text, std::string_view key, int major,
                     int minor) {
    const auto snap = platform::ProfileSnapshot::Load(list);
    for (int n = 0; n < kMaxEntries; ++n) {
        const std::string section = Numbered("", n);
        const int entryMajor = snap.Int(section, "Major", -1);
        const int entryMinor = snap.Int(section, "Minor", -1);
        const std::string value = snap.String(section, key, "", kVersionTextChars);
        if (entryMajor < 1 || entryMinor < 0 || value.empty()) return 0;
        if (entryMajor == major && entryMinor == minor) {
            text = value;
            return 1;
        }
    }
    return 0;
}

void FindFirmwareUpdate(std::string_view model, std::string_view firmware, const std::filesystem::path& list,
                        FirmwareOffer& offer) {
    FindFirmwareUpdate(model, firmware, platform::ProfileSnapshot::Load(list), offer);
}

void FindFirmwareUpdate(std::string_view model, std::string_view firmware, const platform::ProfileSnapshot& snap,
                        FirmwareOffer& offer) {
    for (int n = 0; n < kMaxEntries; ++n) {
        offer.latestFirmware = snap.String(model, Numbered("LatestFW", n), "", kFirmwareChars);
        if (offer.latestFirmware.empty()) return;
        for (int m = 0; m < kMaxEntries; ++m) {
            const std::string target = snap.String(model, Numbered("TargetFW", n, m), "", kFirmwareChars);
            if (target.empty()) break;
            if (target != firmware) continue;
            std::string url = snap.String(model, Numbered("URL", n), "", kUrlChars);
            if (!url.empty()) {
                offer.url = std::move(url);
                offer.update = 1;
                return;
            }
        }
    }
}

}  // namespace care
