// The service checks of the guest program (service_guest.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/storage/storage.h"

namespace care::guest {

// `kinds` names each drive of `drives`: sata, nvme, usb, stick or other.
void ServiceChecks(const std::vector<platform::PhysicalDriveEntry>& drives, const std::vector<std::string>& kinds);

}  // namespace care::guest
