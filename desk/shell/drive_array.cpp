#include "desk/shell/drive_array.h"

#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/packed_field.h"
#include "common/result_codes.h"
#include "common/update_list.h"
#include "link/carelink.h"

namespace care::desk {

namespace {

constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;

// Answers from 1000 up come from the exchange or the service itself, not
// from the drive: nothing was learnt about the disk.
bool ServiceFailure(int result) { return result >= 1000 && !Succeeded(result); }

template <std::size_t N>
void CopyWide(_DRIVE_INFO_EX& element, char16_t (_DRIVE_INFO_EX::*field)[N], const std::string& text) {
    StorePackedText(element, field, QString::fromStdString(text).toStdU16String());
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
    CopyWide(element, &_DRIVE_INFO_EX::firmwareUrl, offer.update ? offer.url : std::string());
    CopyWide(element, &_DRIVE_INFO_EX::latestFirmware, offer.update ? offer.latestFirmware : std::string());
}

bool SameDrives(const DriveArray& a, const DriveArray& b) {
    constexpr std::size_t kAfterRowImage = offsetof(_DRIVE_INFO_EX, firmwareUpdate);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const _DRIVE_INFO_EX& x, const _DRIVE_INFO_EX& y) {
        const auto* px = reinterpret_cast<const uint8_t*>(&x);
        const auto* py = reinterpret_cast<const uint8_t*>(&y);
        return std::memcmp(&x.reply, &y.reply, sizeof x.reply) == 0 &&
               std::memcmp(px + kAfterRowImage, py + kAfterRowImage, sizeof x - kAfterRowImage) == 0;
    });
}

bool SameDriveIdentity(const _DRIVE_INFO& a, const _DRIVE_INFO& b) {
    return a.diskNumber == b.diskNumber && std::memcmp(a.model, b.model, sizeof a.model) == 0 &&
           std::memcmp(a.serial, b.serial, sizeof a.serial) == 0;
}

DriveRead ReadDriveArray(DriveSource& source, const std::atomic<bool>* cancel) {
    DriveRead read;
    int refused = 0;
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        if (cancel && cancel->load()) {
            read.failure = result::kRefused;
            break;
        }
        _DRIVE_INFO_EX element{};
        const int answer = source.GetDriveInfo(disk, &element.reply);
        if (ServiceFailure(answer)) {
            read.failure = answer;
            break;
        }
        if (answer == result::kRefused) ++refused;
        if (!Succeeded(answer)) continue;
        element.rowImage = -1;
        source.GetSmart(disk, element.smartData, sizeof element.smartData, kSmartReadData);
        source.GetSmart(disk, element.smartThresholds, sizeof element.smartThresholds, kSmartReadThresholds);
        read.drives.push_back(element);
    }
    // A disk that refuses is left out like any disk that fails, so one that
    // keeps refusing (its requests time out) cannot hold back every later
    // change; pages check their indexes against the array they get. Only
    // when every disk refuses was nothing read: the service is erasing.
    if (refused == kMaxDisks) read.failure = result::kRefused;
    if (read.failure) read.drives.clear();
    return read;
}

FirmwareListFetcher::FirmwareListFetcher(std::shared_ptr<HttpClient> http, QObject* parent)
    : QObject(parent), http_(std::move(http)), watcher_(new QFutureWatcher<Read>(this)) {
    connect(watcher_, &QFutureWatcherBase::finished, this, &FirmwareListFetcher::OnFinished);
}

// The watcher goes with the fetcher; a fetch still running ends on its pool
// thread and its answer is dropped.
FirmwareListFetcher::~FirmwareListFetcher() = default;

void FirmwareListFetcher::Start(const std::string& url) {
    if (fetching_) return;
    fetching_ = true;
    watcher_->setFuture(QtConcurrent::run([http = http_, url]() -> Read {
        _UPDATE_LIST list;
        Read read;
        if (DownloadUpdateList(url, list, *http)) read = platform::ProfileSnapshot::Load(list.file);
        CleanupDownload(list);
        return read;
    }));
}

void FirmwareListFetcher::OnFinished() {
    fetching_ = false;
    if (Read read = watcher_->result()) list_ = std::move(read);
    emit Fetched();
}

}  // namespace care::desk
