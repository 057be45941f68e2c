// The USB capacity restore page (third tool of the Supplementary Tools
// page): gives a stick back its whole capacity as one empty FAT32 volume
// from sector 0, written as raw sectors through the service.
#pragma once

#include <functional>

#include "desk/pages/fat32_layout.h"
#include "desk/pages/usb_media_page.h"

namespace care::desk {

// A stick too small for FAT32 even with one-sector clusters: "An error
// occurred at the USB flash drive."
inline constexpr int kStickTooSmallForFat32 = 4;

class CRestoreDlg : public CUsbMediaPage {
    Q_OBJECT

public:
    CRestoreDlg(PageHost& host, QWidget* parent);

    // The run's volume serial and date; the C runtime's time-seeded rand
    // and local time unless a test fixes them.
    std::function<uint32_t()> serial;
    std::function<FatStamp()> now;

protected:
    int RunJob(UsbStick& stick) override;
    void ShowEnd(int result) override;
    uint32_t StatusTextId() const override { return 646; }
};

}  // namespace care::desk
