#include "agent/command/sat_cdb.h"

namespace care {

namespace {
constexpr uint8_t kNonData = 0x06;
constexpr uint8_t kPioIn = 0x08;
constexpr uint8_t kPioOut = 0x0A;
constexpr uint8_t kDma = 0x0C;
}  // namespace

SatCdb BuildSatCdb(const _ATA_REQUEST& r) {
    uint8_t protocol = kNonData;
    if (r.direction == kDataOut || r.direction == kDataIn)
        protocol = r.useDma ? kDma : r.direction == kDataOut ? kPioOut : kPioIn;
    if (r.satProtocol != 0) protocol = r.satProtocol;

    SatCdb cdb;
    auto& b = cdb.bytes;
    const uint8_t* c = r.satCurrent;
    if (!r.command48Bit) {
        cdb.length = 12;
        b = {0xA1, protocol, r.satByte2, c[0], c[1], c[2], c[3], c[4], c[5], c[6], 0, 0};
        return cdb;
    }
    const uint8_t* p = r.satPrevious;
    cdb.length = 16;
    b = {0x85, static_cast<uint8_t>(protocol | 0x01), r.satByte2,
         p[0], c[0], p[1], c[1], p[2], c[2], p[3], c[3], p[4], c[4], c[5], c[6], 0};
    return cdb;
}

}  // namespace care
