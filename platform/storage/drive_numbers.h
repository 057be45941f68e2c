// Physical drive numbers that stay with their device.
//
// As on Windows, a device takes the lowest free number when it first appears
// and keeps it while it stays: another device coming or going never
// renumbers it. The service, the client library and the tests all number
// drives, so the table is shared between processes: a small file in the
// object namespace (ObjectDir()/drive-numbers), read and rewritten under an
// exclusive lock each time a process lists the drives. Deriving numbers from
// the devices alone cannot work: whether a number is free depends on what
// was attached before. The object namespace is a tmpfs that starts empty at
// boot, as the numbering does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace care::platform {

struct NumberedDevice {
    uint32_t number = 0;
    std::string key;   // identity of one attachment of one device
};

// Keeps the numbers of the devices still present, drops the others, and
// gives each new device (in the order of `present`) the lowest free number.
// The result is in number order.
std::vector<NumberedDevice> AssignDriveNumbers(const std::vector<NumberedDevice>& table,
                                               const std::vector<std::string>& present);

// Updates the shared table in `file` for the devices present now and
// returns it. When the file cannot be used, the numbers are assigned from an
// empty table (positions in `present`).
std::vector<NumberedDevice> UpdateDriveNumberTable(const std::filesystem::path& file,
                                                   const std::vector<std::string>& present);

}  // namespace care::platform
