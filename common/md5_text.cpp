#include "common/md5_text.h"

#include "digest/caredigest.h"

namespace care {

std::string Md5HexUpper(std::span<const uint8_t> bytes) {
    TX_MD5_CTX ctx{};
    unsigned char digest[TX_MD5_DIGEST_LENGTH];
    const bool ok = TxMD5Init(&ctx) == 1 && TxMD5Update(&ctx, bytes.data(), bytes.size()) == 1;
    // Final always runs: it releases the state even after a failed update.
    if (TxMD5Final(digest, &ctx) != 1 || !ok) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * TX_MD5_DIGEST_LENGTH);
    for (unsigned char b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}

std::string Md5HexUpper(std::string_view text) {
    return Md5HexUpper(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace care
