// The USB sticks the service offers for writing (request 10), as the pages
// hold them: what identifies a stick, what its list row says, and the
// service's list read again to find a stick the user confirmed.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace care::desk {

struct UsbStick {
    std::u16string path;      // the disk's interface path
    std::u16string name;      // its friendly name
    uint32_t lastSector = 0;  // one less than its sector count
    uint32_t blockLength = 0; // bytes
    uint32_t letterMask = 0;  // bit k for letter 'A' + k

    // The same device: path, name and capacity (letters may change).
    bool SameStick(const UsbStick& o) const {
        return path == o.path && name == o.name && lastSector == o.lastSector && blockLength == o.blockLength;
    }
};

// The service's list; empty when it cannot be read.
std::vector<UsbStick> ReadUsbSticks();

// The stick `pinned` as the service lists it now, with its current letters;
// nothing when no listed stick is that device.
std::optional<UsbStick> FindPinnedStick(const UsbStick& pinned);

// "(E:F:) name" (`spaced`: "(E: F:) name"); the name alone without letters.
QString UsbRowText(const UsbStick& stick, bool spaced);

}  // namespace care::desk
