/*
 * Reads the service's USB list into UsbStick values, finds a confirmed stick again in a fresh
 * read, and formats a stick's list row from its drive letters and name.
 */
#include "desk/pages/usb_stick.h"

#include <QStringList>

#include <algorithm>
#include <memory>

#include "common/packed_field.h"
#include "common/usb_media_records.h"
#include "link/carelink.h"

namespace care::desk {

std::vector<UsbStick> ReadUsbSticks() {
    auto list = std::make_unique<_USB_DRIVE_LIST>();
    std::vector<UsbStick> sticks;
    // Any status that is not a multiple of 100 yields an empty list.
    if (SSDSVCGetUSBInfo(list.get()) % 100 != 0) return sticks;
    // The service's count is clamped to the entries array, so a bad count never reads past it.
    const int count = std::clamp(int32_t{list->count}, 0, kUsbListCapacity);
    for (int i = 0; i < count; ++i) {
        const _USB_DRIVE_INFO& e = list->entries[i];
        sticks.push_back({PackedText(e, &_USB_DRIVE_INFO::devicePath), PackedText(e, &_USB_DRIVE_INFO::friendlyName),
                          e.lastSector, e.blockLength, e.letterMask});
    }
    return sticks;
}

std::optional<UsbStick> FindPinnedStick(const UsbStick& pinned) {
    // Returns the first listed stick that is the same device; its letters may differ from the
    // pinned copy.
    for (const UsbStick& s : ReadUsbSticks())
        if (s.SameStick(pinned)) return s;
    return std::nullopt;
}

QString UsbRowText(const UsbStick& stick, bool spaced) {
    const QString name = QString::fromStdU16String(stick.name);
    if ((stick.letterMask & ((1u << 26) - 1)) == 0) return name;
    QStringList letters;
    for (int k = 0; k < 26; ++k)
        if (stick.letterMask & (1u << k)) letters << QStringLiteral("%1:").arg(QChar('A' + k));
    return QStringLiteral("(%1) %2").arg(letters.join(spaced ? QStringLiteral(" ") : QString()), name);
}

}  // namespace care::desk
