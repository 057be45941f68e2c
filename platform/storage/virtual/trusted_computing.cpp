#include "platform/storage/virtual/trusted_computing.h"

#include "platform/storage/virtual/byte_fields.h"

namespace care::platform::vdrive {
namespace {

constexpr uint16_t kSupportedProtocolList = 0x0000;
constexpr uint16_t kLevel0DiscoveryComId = 0x0001;
// IEEE 1667 SP specific: silo index in bits 15:8, function in 7:0; the probe
// silo is silo 0 and its probe function is 01h.
constexpr uint16_t kIeee1667Probe = 0x0001;

std::vector<uint8_t> ProtocolList(const DriveConfig& config) {
    std::vector<uint8_t> ids{kProtocolInformation};
    if (config.tcgOpal) ids.push_back(kProtocolTcg);
    if (config.ieee1667) ids.push_back(kProtocolIeee1667);
    std::vector<uint8_t> d(8 + ids.size());
    PutBe16(d, 6, static_cast<uint16_t>(ids.size()));
    std::copy(ids.begin(), ids.end(), d.begin() + 8);
    return d;
}

// Level 0 discovery: 48-byte header, then TPer, Locking and Opal SSC 2
// feature descriptors (big-endian).
std::vector<uint8_t> Level0Discovery() {
    std::vector<uint8_t> d(48 + 16 + 16 + 20);
    PutBe32(d, 0, static_cast<uint32_t>(d.size() - 4));   // length of what follows
    PutBe32(d, 4, 0x00000001);                             // data structure revision
    std::size_t at = 48;
    PutBe16(d, at, 0x0001);   // TPer feature
    d[at + 2] = 0x10;
    d[at + 3] = 0x0C;
    d[at + 4] = 0x11;         // sync and streaming supported
    at += 16;
    PutBe16(d, at, 0x0002);   // Locking feature
    d[at + 2] = 0x10;
    d[at + 3] = 0x0C;
    d[at + 4] = 0x09;         // locking supported, media encryption; not enabled
    at += 16;
    PutBe16(d, at, 0x0203);   // Opal SSC 2
    d[at + 2] = 0x10;
    d[at + 3] = 0x10;
    PutBe16(d, at + 4, 0x07FE);   // base ComID
    PutBe16(d, at + 6, 1);        // number of ComIDs
    PutBe16(d, at + 9, 4);        // locking SP admin authorities
    PutBe16(d, at + 11, 8);       // locking SP user authorities
    return d;
}

// IEEE 1667 probe answer, as hosts read it: after the length of what
// follows (bytes 0-3), status 01h at byte 7, the 1667 version at bytes 8-9,
// the length of the silo list at bytes 12-13 and one 36-byte descriptor per
// silo from byte 42, each opening with its silo type identifier (all
// big-endian).
std::vector<uint8_t> Ieee1667ProbeResponse(const DriveConfig& config) {
    constexpr std::size_t kSilosAt = 42, kSiloSize = 36;
    const std::size_t listBytes = config.ieee1667Silos.size() * kSiloSize;
    std::vector<uint8_t> d(kSilosAt + listBytes);
    PutBe32(d, 0, static_cast<uint32_t>(d.size() - 4));
    d[7] = 0x01;
    d[8] = 2;    // 1667 major version
    d[9] = 0;    // minor version
    PutBe16(d, 12, static_cast<uint16_t>(listBytes));
    for (std::size_t n = 0; n < config.ieee1667Silos.size(); ++n) {
        const std::size_t at = kSilosAt + n * kSiloSize;
        PutBe32(d, at, config.ieee1667Silos[n]);
        d[at + 4] = 2;   // silo major version
    }
    return d;
}

}  // namespace

std::optional<std::vector<uint8_t>> TrustedReceiveData(const DriveConfig& config, uint8_t protocol,
                                                       uint16_t spSpecific) {
    if (!HasTrustedComputing(config)) return std::nullopt;
    switch (protocol) {
    case kProtocolInformation:
        if (spSpecific == kSupportedProtocolList) return ProtocolList(config);
        return std::nullopt;
    case kProtocolTcg:
        if (config.tcgOpal && spSpecific == kLevel0DiscoveryComId) return Level0Discovery();
        return std::nullopt;
    case kProtocolIeee1667:
        if (config.ieee1667 && spSpecific == kIeee1667Probe) return Ieee1667ProbeResponse(config);
        return std::nullopt;
    default: return std::nullopt;
    }
}

bool TrustedSendAccepted(const DriveConfig& config, uint8_t protocol, uint16_t spSpecific,
                         std::span<const uint8_t>) {
    // The probe command is the only thing a host sends that the drive takes;
    // TCG sessions are not modelled.
    return config.ieee1667 && protocol == kProtocolIeee1667 && spSpecific == kIeee1667Probe;
}

}  // namespace care::platform::vdrive
