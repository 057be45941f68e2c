#include "desk/shell/drive_array.h"

#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/update_list.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;

bool Succeeded(int result) { return result % 100 == 0; }

template <std::size_t N>
void CopyWide(char16_t (&out)[N], const std::string& text) {
    const std::u16string wide = QString::fromStdString(text).toStdU16String();
    std::fill(std::begin(out), std::end(out), u'\0');
    std::copy_n(wide.begin(), std::min(wide.size(), N - 1), out);
}

}  // namespace

int LinkDriveSource::GetDriveInfo(int disk, void* reply) { return SSDSVCGetDriveInfo(disk, reply); }

int LinkDriveSource::GetSmart(int disk, void* data, uint32_t length, uint8_t feature) {
    return SSDSVCGetSMART(disk, data, length, feature, 0);
}

void ApplyFirmwareOffer(_DRIVE_INFO_EX& element, const platform::ProfileSnapshot& list) {
    const _DRIVE_INFO& info = element.reply.info;
    FirmwareOffer offer;
    FindFirmwareUpdate(std::string_view(info.model, strnlen(info.model, kDriveModelSize)),
                       std::string_view(info.firmware, strnlen(info.firmware, kDriveFirmwareSize)), list, offer);
    element.firmwareUpdate = offer.update ? 1 : 0;
    CopyWide(element.firmwareUrl, offer.update ? offer.url : std::string());
    CopyWide(element.latestFirmware, offer.update ? offer.latestFirmware : std::string());
}

DriveArray ReadDriveArray(DriveSource& source, const platform::ProfileSnapshot* offers) {
    DriveArray drives;
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        _DRIVE_INFO_EX element{};
        if (!Succeeded(source.GetDriveInfo(disk, &element.reply))) continue;
        source.GetSmart(disk, element.smartData, sizeof element.smartData, kSmartReadData);
        source.GetSmart(disk, element.smartThresholds, sizeof element.smartThresholds, kSmartReadThresholds);
        if (offers) ApplyFirmwareOffer(element, *offers);
        drives.push_back(element);
    }
    return drives;
}

// What the worker shares with its fetcher: the way back, cut when the
// fetcher goes.
struct FirmwareListFetcher::Link {
    std::mutex mutex;
    FirmwareListFetcher* owner = nullptr;
};

FirmwareListFetcher::FirmwareListFetcher(std::shared_ptr<HttpClient> http, QObject* parent)
    : QObject(parent), http_(std::move(http)), link_(std::make_shared<Link>()) {
    link_->owner = this;
}

FirmwareListFetcher::~FirmwareListFetcher() {
    std::lock_guard lock(link_->mutex);
    link_->owner = nullptr;
}

void FirmwareListFetcher::Start(const std::string& url) {
    if (running_) return;
    running_ = true;
    std::thread([link = link_, http = http_, url] {
        _UPDATE_LIST list;
        auto read = std::make_shared<std::optional<platform::ProfileSnapshot>>();
        if (DownloadUpdateList(url, list, *http)) *read = platform::ProfileSnapshot::Load(list.file);
        CleanupDownload(list);
        std::lock_guard lock(link->mutex);
        if (!link->owner) return;
        // Posted to the owner's thread; Qt drops it if the owner goes first.
        FirmwareListFetcher* owner = link->owner;
        QMetaObject::invokeMethod(owner, [owner, read] {
            owner->running_ = false;
            if (*read) owner->list_ = std::move(*read);
            emit owner->Fetched();
        }, Qt::QueuedConnection);
    }).detach();
}

}  // namespace care::desk
