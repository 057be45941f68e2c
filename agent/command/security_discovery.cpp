#include "agent/command/security_discovery.h"

#include <array>
#include <span>

#include "agent/command/ata_trusted.h"
#include "agent/command/derived_data.h"
#include "common/result_codes.h"

namespace care {

namespace {
constexpr std::size_t kPage = 512;
constexpr uint8_t kIeee1667Blocks = 2;
constexpr uint8_t kDiscoveryBlocks = 1;
}  // namespace

int32_t GetIeee1667Silos(CDriveAccess& access, CDriveHandle* handle) {
    if (!Succeeded(AtaTrustedSendIeee1667Probe(access, handle))) return 0;
    std::array<uint8_t, 3 * kPage> answer{};
    if (!Succeeded(AtaTrustedReceive(access, answer, kIeee1667Blocks, kSecurityProtocolIeee1667, handle))) return 0;
    // Only what the drive sent is read, whatever its length field claims.
    return ParseIeee1667Silos(std::span<const uint8_t>(answer).first(kIeee1667Blocks * kPage));
}

int GetTcgOpalVersion(CDriveAccess& access, CDriveHandle* handle) {
    std::array<uint8_t, 3 * kPage> discovery{};
    if (!Succeeded(AtaTrustedReceive(access, discovery, kDiscoveryBlocks, kSecurityProtocolTcg, handle)))
        return kTcgNone;
    return ParseTcgOpalLevel(std::span<const uint8_t>(discovery).first(kDiscoveryBlocks * kPage));
}

}  // namespace care
