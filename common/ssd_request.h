// The service request record and the table of request codes, shared by the
// client library and the service so both sides read one declaration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace care {

// Size of the shared request block.
inline constexpr uint32_t kRequestBlockSize = 0x100000;

#pragma pack(push, 1)
// Header of every request; the payload follows at offset 12.
struct _SSD_REQUEST {
    int32_t nCommand;
    int32_t nStatus;
    uint32_t nSize;
};
#pragma pack(pop)
static_assert(sizeof(_SSD_REQUEST) == 12);
static_assert(offsetof(_SSD_REQUEST, nCommand) == 0);
static_assert(offsetof(_SSD_REQUEST, nStatus) == 4);
static_assert(offsetof(_SSD_REQUEST, nSize) == 8);

inline constexpr std::size_t kRequestPayloadOffset = 12;

enum RequestCode : int32_t {
    kReqGetDriveInfo = 0,
    kReqTrimGetStatus = 1,
    kReqTrim = 2,
    kReqTrimCancel = 3,
    kReqTrimLayout = 4,
    kReqGetIdentify = 5,
    kReqTrimReset = 6,
    kReqTrimGetResult = 7,
    kReqOverProv = 8,
    kReqScan = 9,
    kReqGetUsbInfo = 10,
    kReqOpenUsb = 11,
    kReqWriteUsb = 12,
    kReqCloseUsb = 13,
    kReqOverProvGetResult = 14,
    kReqScanGetResult = 15,
    kReqGetConfig = 16,
    kReqSetConfig = 17,
    kReqSetLanguage = 18,
    kReqEraseUnit = 19,
    kReqGetSmart = 20,
    kReqReadLogExt = 21,
    kReqEraseUnitResult = 22,
    kReqGetTemperature = 23,
    kReqGetTempHistory = 24,
    kReqGetLog = 25,
    kReqSetPassword = 26,
    kReqUnlockPassword = 27,
    kReqOverProvEx = 28,
    kReqOverProvExLayout = 29,
    kReqOverProvExReset = 30,
};

inline constexpr int32_t kRequestCodeCount = 31;

struct RequestInfo {
    // nSize the client sends; 0 where it depends on the call (codes 20, 25).
    uint32_t clientSize;
    // Smallest nSize the handler accepts; 0 where the handler checks itself.
    uint32_t serverMinimum;
    // Touches a drive or starts a job: refused while destructive work runs.
    bool destructiveProbe;
    // Starts a job thread.
    bool startsJob;
};

inline constexpr std::array<RequestInfo, kRequestCodeCount> kRequestTable{{
    /* 0 GetDriveInfo      */ {3252, 3252, true, false},
    /* 1 TrimGetStatus     */ {40, 40, false, false},
    /* 2 Trim              */ {20, 20, true, true},
    /* 3 TrimCancel        */ {12, 12, false, false},
    /* 4 TrimLayout        */ {717, 0, false, false},
    /* 5 GetIdentify       */ {529, 529, true, false},
    /* 6 TrimReset         */ {12, 12, false, false},
    /* 7 TrimGetResult     */ {404, 404, false, false},
    /* 8 OverProv          */ {28, 28, true, true},
    /* 9 Scan              */ {20, 20, true, true},
    /* 10 GetUSBInfo       */ {33812, 33812, false, false},
    /* 11 OpenUSB          */ {538, 538, false, false},
    /* 12 WriteUSB         */ {32786, 32786, false, false},
    /* 13 CloseUSB         */ {12, 12, false, false},
    /* 14 OverProvGetResult*/ {24, 24, false, false},
    /* 15 ScanGetResult    */ {24, 24, false, false},
    /* 16 GetConfig        */ {32, 32, false, false},
    /* 17 SetConfig        */ {32, 32, true, false},
    /* 18 SetLanguage      */ {562, 562, false, false},
    /* 19 EraseUnit        */ {32, 32, true, true},
    /* 20 GetSMART         */ {0, 535, true, false},
    /* 21 ReadLogExt       */ {529, 529, true, false},
    /* 22 EraseUnitResult  */ {16, 16, false, false},
    /* 23 GetTemperature   */ {20, 20, true, false},
    /* 24 GetTempHistory   */ {529, 529, true, false},
    /* 25 GetLog           */ {0, 23, true, false},
    /* 26 SetPassword      */ {49, 49, true, false},
    /* 27 UnlockPassword   */ {49, 49, true, false},
    /* 28 OverProvEx       */ {32, 32, true, true},
    /* 29 OverProvExLayout */ {717, 0, false, false},
    /* 30 OverProvExReset  */ {12, 4, false, false},
}};

// Table row of a code; nullopt for codes outside 0..30.
constexpr std::optional<RequestInfo> FindRequest(int32_t code) {
    if (code < 0 || code >= kRequestCodeCount) return std::nullopt;
    return kRequestTable[static_cast<std::size_t>(code)];
}

// Cells of the layout maps.
inline constexpr uint32_t kLayoutCells = 700;
// Size of the password field of requests 26 and 27.
inline constexpr std::size_t kPasswordFieldBytes = 33;

}  // namespace care
