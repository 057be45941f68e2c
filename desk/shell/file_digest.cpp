/*
 * Computes a file's SHA-256 through OpenSSL's EVP interface in 64 KiB chunks and compares it with
 * an expected hex digest. Any open, read or OpenSSL failure yields an empty string, which never
 * matches.
 */
#include "desk/shell/file_digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

#include "platform/settings/text.h"

namespace care::desk {

std::string Sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
    std::vector<char> buf(64 * 1024);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount())) != 1)
            return {};
    }
    // The loop also stops on a read error; only a stop at end of file means the whole file was
    // hashed.
    if (!in.eof()) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 15];
    }
    return hex;
}

bool FileMatchesDigest(const std::filesystem::path& file, std::string_view expected) {
    // A wrong length is refused before the file is read at all.
    if (expected.size() != 64) return false;
    const std::string actual = Sha256OfFile(file);
    return !actual.empty() && platform::EqualsNoCase(actual, expected);
}

}  // namespace care::desk
