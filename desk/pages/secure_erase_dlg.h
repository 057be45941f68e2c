// The bootable USB media page (first tool of the Supplementary Tools page):
// writes the suite's FAT32 boot image, stamped by the service, sector by
// sector onto the stick the user picks, fetching the image first when it is
// missing, and offers to restart into it.
#pragma once

#include <filesystem>
#include <functional>

#include "desk/pages/boot_media.h"
#include "desk/pages/usb_media_page.h"

namespace care::desk {

// Smallest last sector number a stick may have for the image (about 250 MB).
inline constexpr uint32_t kMinBootStickLastSector = 512000;
inline constexpr uint16_t kBootImageChunkSectors = 64;

class CSecureEraseDlg : public CUsbMediaPage {
    Q_OBJECT

public:
    CSecureEraseDlg(PageHost& host, QWidget* parent, BootMediaSource source = BootMediaSource::FromSettings());

    // The download and update dialogs, and the restart; tests replace them.
    BootImageDialogs dialogs;
    std::function<bool()> restart;

protected:
    bool BeforeConfirm(const UsbStick& stick) override;
    bool AfterConfirm(const UsbStick& stick) override;
    int RunJob(UsbStick& stick) override;
    void ShowEnd(int result) override;
    uint32_t StatusTextId() const override { return 641; }

private:
    BootMediaSource source_;
    std::filesystem::path image_;
    std::u16string label_;
};

}  // namespace care::desk
