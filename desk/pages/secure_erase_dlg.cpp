/*
 * Creates USB bootable media from a boot image by overriding CUsbMediaPage's hooks. BeforeConfirm
 * fetches the image through FetchBootImage, and AfterConfirm refuses a stick whose last sector is
 * below kMinBootStickLastSector. RunJob stamps the label, then copies the image to the stick from
 * sector 0 in chunks through the service. ShowEnd offers a restart on success or shows the USB
 * table's message on failure.
 */
#include "desk/pages/secure_erase_dlg.h"

#include <QLabel>

#include <cstdio>
#include <memory>

#include "common/process_helpers.h"
#include "desk/pages/result_messages.h"
#include "desk/shell/drive_texts.h"
#include "desk/window/page_host.h"
#include "link/carelink.h"
#include "platform/settings/text.h"

namespace care::desk {

namespace {
constexpr uint32_t kTooSmall = 251, kCreatedRestart = 245, kMediaLabel = 648;
// The buffer for one chunk: 0x8400 bytes is 66 sectors of 512.
constexpr std::size_t kTransferBytes = 0x8400;
// Returned for every local failure: allocation, opening the file, reading its size, or a short
// read.
constexpr int kOutOfResources = 255;

// The three steps under the list, each a bold heading over its text, ending
// above the status line.
const FlowText kSteps[] = {
    {1076, "Step 1.", 44, 180, true, 0},
    {1080, "Select a media and then click \"Start\" to create a bootable media.", kStepX, kStepWidth, false,
     kHeadingGap},
    {1078, "Step 2.", 44, 180, true, kStepGap},
    {1081,
     "Restart your system from the created bootable media.\nCheck your computer manual for instructions for booting "
     "from USB devices.",
     kStepX, kStepWidth, false, kHeadingGap},
    {1079, "Step 3.", 44, 180, true, kStepGap},
    {1082,
     "After restart, select a Secure Erase button (data erasing function) or a Supplementary Tools button (drive "
     "backup function), and execute processing.",
     50, 450, false, kHeadingGap},
};
constexpr int kStepsTop = 165;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

CSecureEraseDlg::CSecureEraseDlg(PageHost& host, QWidget* parent, BootMediaSource source)
    : CUsbMediaPage(host, parent, false), source_(std::move(source)) {
    // Replaceable. The default restarts the system through RestartSystem.
    restart = [] { return RestartSystem(); };
    AddText(kIdUsbTitle, QStringLiteral("Create the USB bootable media for data erasing and drive backup."),
            {44, 10, 488, 30}, true);
    AddTextsDown(kSteps, kStepsTop);
    PlaceCommon(41, 61, 356);
    // The label is converted once here and passed to the service on every run.
    label_ = platform::Utf8ToUtf16(host.Services().strings.Get(kMediaLabel));
    RefreshUsbList();
}

bool CSecureEraseDlg::BeforeConfirm(const UsbStick&) {
    // Goes on only when FetchBootImage returns 1. It fills image_ with the image path.
    return FetchBootImage(Host(), this, source_, BootImageKind::Usb, dialogs, image_) == 1;
}

bool CSecureEraseDlg::AfterConfirm(const UsbStick& stick) {
    if (stick.lastSector >= kMinBootStickLastSector) return true;
    Host().Services().messages.Show(this, Host().Text(kTooSmall), MessageIcon::Error);
    return false;
}

int CSecureEraseDlg::RunJob(UsbStick& stick) {
    // The service stamps the image with the label before every write.
    const std::u16string wide = platform::Utf8ToUtf16(image_.string());
    SSDSVCSetLanguage(wide.c_str(), label_.c_str(), 1);

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kTransferBytes]);
    if (!buffer) return kOutOfResources;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(image_.c_str(), "rb"));
    if (!file) return kOutOfResources;
    std::error_code ec;
    const uint64_t bytes = std::filesystem::file_size(image_, ec);
    if (ec) return kOutOfResources;
    // The size counts whole sectors only. A 1,000,000-byte image gives 1953 sectors and its last
    // 64 bytes are not written; counts above UINT32_MAX are capped.
    const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(bytes / 512, UINT32_MAX));

    int result = OpenPinned(stick);
    // A remainder of 0 means success here, as elsewhere. Any other code is returned as is for
    // ShowEnd.
    if (result % 100 != 0) return result;
    uint32_t lba = 0;
    uint32_t n = kBootImageChunkSectors;
    int shown = -1;   // the bar moves in per mille: other chunks leave it as it is
    for (uint32_t remaining = total; remaining > 0;) {
        // The last chunk shrinks to what is left. With 64-sector chunks and 100 sectors in all,
        // the writes are 64 and then 36.
        n = std::min(n, remaining);
        if (std::fread(buffer.get(), 512, n, file.get()) != n) return kOutOfResources;
        result = SSDSVCWriteUSB(lba, static_cast<uint16_t>(n), buffer.get());
        if (result % 100 != 0) return result;
        lba += n;
        remaining -= n;
        // Progressed is emitted only when the per-mille value changes, not on every chunk.
        if (const int permille = ProgressPermille(total, lba); permille != shown) {
            shown = permille;
            emit Progressed(total, lba);
        }
    }
    // An image under 512 bytes gives total 0, so OpenPinned's code is returned without any write.
    return result;
}

void CSecureEraseDlg::ShowEnd(int result) {
    MessageSeam& messages = Host().Services().messages;
    if (result % 100 == 0) {
        // Offers a restart on success. Answering No leaves the system running.
        if (messages.Show(this, Host().Text(kCreatedRestart), MessageIcon::Information, MessageButtons::YesNo) ==
            IDYES)
            restart();
        return;
    }
    // Failures use the USB table, so code 4 shows string 421 rather than the job table's 414.
    const ResultMessage m = GetUsbResultMessage(result);
    messages.Show(this, Host().Text(m.stringId), SeverityIcon(m.severity));
}

}  // namespace care::desk
