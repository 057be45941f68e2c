// MD5 on libcrypto's EVP interface; only the three C entry points are exported
// (see caredigest.map).
#include "digest/caredigest.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

EVP_MD_CTX* State(const TX_MD5_CTX* ctx) {
    return ctx != nullptr ? static_cast<EVP_MD_CTX*>(ctx->state) : nullptr;
}

}  // namespace

extern "C" int TxMD5Init(TX_MD5_CTX* ctx) {
    if (ctx == nullptr) return 0;
    ctx->state = nullptr;
    EVP_MD_CTX* evp = EVP_MD_CTX_new();
    if (evp == nullptr) return 0;
    if (EVP_DigestInit_ex(evp, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(evp);
        return 0;
    }
    ctx->state = evp;
    return 1;
}

extern "C" int TxMD5Update(TX_MD5_CTX* ctx, const void* data, size_t length) {
    EVP_MD_CTX* evp = State(ctx);
    if (evp == nullptr) return 0;
    if (length == 0) return 1;
    if (data == nullptr) return 0;
    return EVP_DigestUpdate(evp, data, length) == 1 ? 1 : 0;
}

extern "C" int TxMD5Final(unsigned char digest[TX_MD5_DIGEST_LENGTH], TX_MD5_CTX* ctx) {
    EVP_MD_CTX* evp = State(ctx);
    int ok = 0;
    if (digest != nullptr) {
        unsigned int written = 0;
        unsigned char out[EVP_MAX_MD_SIZE] = {};
        ok = evp != nullptr && EVP_DigestFinal_ex(evp, out, &written) == 1 && written == TX_MD5_DIGEST_LENGTH;
        if (ok)
            std::memcpy(digest, out, TX_MD5_DIGEST_LENGTH);
        else
            std::memset(digest, 0, TX_MD5_DIGEST_LENGTH);
    }
    EVP_MD_CTX_free(evp);
    if (ctx != nullptr) ctx->state = nullptr;
    return ok;
}
