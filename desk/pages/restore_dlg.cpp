/*
 * The USB restore page turns the chosen stick into an empty FAT32 volume. It opens the stick,
 * plans a FAT32 geometry from the stick's last sector, and writes the layout through the service's
 * USB write call. It emits progress as the write goes on and, at the end, shows a result message.
 * The volume serial and the format time come from two replaceable function members that the
 * constructor fills.
 */
#include "desk/pages/restore_dlg.h"

#include <QDateTime>

#include <cstdlib>
#include <ctime>

#include "desk/pages/result_messages.h"
#include "desk/window/page_host.h"
#include "link/carelink.h"

namespace care::desk {

namespace {
// String id of the message shown when the stick was formatted.
constexpr uint32_t kFormatted = 249;
}  // namespace

CRestoreDlg::CRestoreDlg(PageHost& host, QWidget* parent) : CUsbMediaPage(host, parent, true) {
    // Reseeds from the current time on each call and keeps the low 15 bits, so the serial lies
    // between 0 and 32767.
    serial = [] {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        return static_cast<uint32_t>(std::rand() & 0x7fff);
    };
    // The local date and time at the moment of the call, split into the fields of a FAT time
    // stamp.
    now = [] {
        const QDateTime t = QDateTime::currentDateTime();
        return FatStamp{t.date().year(), t.date().month(), t.date().day(),
                        t.time().hour(), t.time().minute(), t.time().second()};
    };
    AddText(kIdUsbTitle,
            QStringLiteral("Size of USB flash drive will be set to about 250MB when creating the bootable media to "
                           "the USB flash drive. Please select USB flash drive to restore and click \"Start\". "),
            {44, 10, 488, 50}, true);
    PlaceCommon(66, 86, 354);
    RefreshUsbList();
}

int CRestoreDlg::RunJob(UsbStick& stick) {
    const int opened = OpenPinned(stick);
    // Any multiple of 100 counts as success here, so 0 and 100 go on to the write; any other
    // answer, such as 101, is returned unchanged.
    if (opened % 100 != 0) return opened;
    // The entry's last sector number is taken as the sector count, so the
    // volume ends one sector before the device does.
    const std::optional<Fat32Geometry> g = PlanFat32(stick.lastSector);
    // No geometry fits the stick, so nothing is written.
    if (!g) return kStickTooSmallForFat32;
    // Each sector run goes straight to the service's USB write, and the sink returns the service's
    // answer.
    const SectorSink sink = [](uint32_t lba, uint16_t count, const uint8_t* data) {
        return SSDSVCWriteUSB(lba, count, data);
    };
    const int result = WriteFat32Layout(sink, *g, serial(), now(),
                                        [this](uint32_t total, uint32_t done) { emit Progressed(total, done); });
    // Done equal to total after a successful write, so progress ends at its full value.
    if (result % 100 == 0) emit Progressed(1000, 1000);
    return result;
}

void CRestoreDlg::ShowEnd(int result) {
    MessageSeam& messages = Host().Services().messages;
    if (result % 100 == 0) {
        messages.Show(this, Host().Text(kFormatted), MessageIcon::Information);
        return;
    }
    // Any other result is mapped to a string id and a severity, and the severity chooses the icon.
    const ResultMessage m = GetUsbResultMessage(result);
    messages.Show(this, Host().Text(m.stringId), SeverityIcon(m.severity));
}

}  // namespace care::desk
