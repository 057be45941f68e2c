// The window's drive array: read from the service for disks 0-31, with the
// firmware offers of the update list merged in. The list is fetched off the
// UI thread, so a slow or absent server never freezes the window.
#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "desk/shell/drive_info_ex.h"
#include "platform/settings/profile.h"

namespace care::desk {

// The two service requests the array is made of. A source is used by one
// read at a time, on the reader's worker thread.
class DriveSource {
public:
    virtual ~DriveSource() = default;
    virtual int GetDriveInfo(int disk, void* reply) = 0;                     // 3236 bytes
    virtual int GetSmart(int disk, void* data, uint32_t length, uint8_t feature) = 0;
};

// The service through carelink.
class LinkDriveSource : public DriveSource {
public:
    int GetDriveInfo(int disk, void* reply) override;
    int GetSmart(int disk, void* data, uint32_t length, uint8_t feature) override;
};

// What one read of the array gave: every disk the service answers for, in
// disk order (a failed SMART read leaves zeros), or why the read failed.
struct DriveRead {
    DriveArray drives;
    // 0: read. Otherwise the answer that says the array could not be read:
    // the service is gone (2004) or failed the exchange, or it refused every
    // disk (255: it is erasing, or each request timed out). A disk that is
    // absent, unserved or refused is left out and is no failure.
    int failure = 0;
};

// Reads disks 0-31; `cancel` (optional) is looked at between the disks and
// makes the read end early as failed.
DriveRead ReadDriveArray(DriveSource& source, const std::atomic<bool>* cancel = nullptr);

// The same drives with the same data, in the same order (the lists' row
// images aside).
bool SameDrives(const DriveArray& a, const DriveArray& b);

// The same drive: disk number, model and serial as the service gave them.
bool SameDriveIdentity(const _DRIVE_INFO& a, const _DRIVE_INFO& b);

// Fills (or clears) the three firmware-update fields from the list.
void ApplyFirmwareOffer(_DRIVE_INFO_EX& element, const platform::ProfileSnapshot& list);

// Fetches the firmware update list on a pool thread. The newest list read
// stays available until the next one replaces it; `Fetched` is emitted on
// the owner's thread each time a fetch ends. A fetch still running when the
// fetcher goes is left to end by its own time-outs; it owns everything it
// uses, and its answer goes nowhere.
class FirmwareListFetcher : public QObject {
    Q_OBJECT

public:
    explicit FirmwareListFetcher(std::shared_ptr<HttpClient> http, QObject* parent = nullptr);
    ~FirmwareListFetcher() override;

    // Starts a fetch of `url` unless one is still running.
    void Start(const std::string& url);
    const platform::ProfileSnapshot* List() const { return list_ ? &*list_ : nullptr; }
    // A fetch runs, or its end is not yet handled.
    bool Running() const { return fetching_; }

signals:
    void Fetched();

private:
    using Read = std::optional<platform::ProfileSnapshot>;
    void OnFinished();

    std::shared_ptr<HttpClient> http_;
    QFutureWatcher<Read>* watcher_;
    std::optional<platform::ProfileSnapshot> list_;
    bool fetching_ = false;
};

}  // namespace care::desk
