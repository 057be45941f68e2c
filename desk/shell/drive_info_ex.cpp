#include "desk/shell/drive_info_ex.h"

#include <cstring>

namespace care::desk {

int32_t RowImage(const _DRIVE_INFO_EX& element) {
    int32_t index;
    std::memcpy(&index, reinterpret_cast<const uint8_t*>(&element) + kRowImageOffset, sizeof index);
    return index;
}

void SetRowImage(_DRIVE_INFO_EX& element, int32_t index) {
    std::memcpy(reinterpret_cast<uint8_t*>(&element) + kRowImageOffset, &index, sizeof index);
}

}  // namespace care::desk
