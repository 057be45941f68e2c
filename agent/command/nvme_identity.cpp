#include "agent/command/drive_identify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "agent/command/scsi_commands.h"
#include "common/packed_field.h"
#include "common/result_codes.h"
#include "platform/settings/text.h"

namespace care {

namespace {

// An INQUIRY text field: up to its first NUL, trailing blanks removed.
std::string InquiryText(std::span<const uint8_t> data, std::size_t offset, std::size_t length) {
    std::string text(reinterpret_cast<const char*>(data.data() + offset), length);
    text.resize(std::min(text.find('\0'), text.size()));
    const auto end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

int GetNvmeIdentity(CDriveAccess& access, CDriveHandle& handle, _DRIVE_INFO& info) {
    std::array<uint8_t, 44> inquiry{};
    const int code = ScsiInquiry(access, inquiry, &handle);
    if (!Succeeded(code)) return code;

    const std::string vendor = InquiryText(inquiry, 8, 8);
    const std::string model = InquiryText(inquiry, 16, 16);
    CopyText(info.model, model);
    CopyText(info.firmware, InquiryText(inquiry, 32, 4));
    CopyText(info.serial, InquiryText(inquiry, 36, 8));

    // Device text is taken in the system's code page (UTF-8 here).
    const std::u16string name = platform::Utf8ToUtf16(vendor.empty() ? model : vendor + " " + model);
    StorePackedText(info, &_DRIVE_INFO::friendlyName, name);

    info.flags |= kDriveNvme | kDriveBrandUsb;
    return code;
}

}  // namespace care
