// The window's drive array: read from the service for disks 0-31, with the
// firmware offers of the update list merged in. The list is fetched off the
// UI thread, so a slow or absent server never freezes the window.
#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "desk/shell/drive_info_ex.h"
#include "platform/settings/profile.h"

namespace care::desk {

// The two service requests the array is made of.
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

// Every disk the service answers for, in disk order; a failed SMART read
// leaves zeros. With `offers`, each element gets its firmware offer.
DriveArray ReadDriveArray(DriveSource& source, const platform::ProfileSnapshot* offers);

// Fills (or clears) the three firmware-update fields from the list.
void ApplyFirmwareOffer(_DRIVE_INFO_EX& element, const platform::ProfileSnapshot& list);

// Fetches the firmware update list on a worker thread of its own. The
// newest list read stays available until the next one replaces it;
// `Fetched` is emitted on the owner's thread each time a fetch ends. A
// fetch still running when the fetcher goes is left to end by its own
// time-outs; it owns everything it uses.
class FirmwareListFetcher : public QObject {
    Q_OBJECT

public:
    explicit FirmwareListFetcher(std::shared_ptr<HttpClient> http, QObject* parent = nullptr);
    ~FirmwareListFetcher() override;

    // Starts a fetch of `url` unless one is still running.
    void Start(const std::string& url);
    const platform::ProfileSnapshot* List() const { return list_ ? &*list_ : nullptr; }
    bool Running() const { return running_; }

signals:
    void Fetched();

private:
    struct Link;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<Link> link_;
    std::optional<platform::ProfileSnapshot> list_;
    bool running_ = false;
};

}  // namespace care::desk
