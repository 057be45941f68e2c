// caredigest: the MD5 digest behind TxMD5Init / TxMD5Update / TxMD5Final,
// a plain C interface so any program or library of the suite can call it.
//
// Context: TX_MD5_CTX is a small caller-owned handle. TxMD5Init allocates the
// digest state inside it and TxMD5Final releases it, so each TxMD5Init must be
// paired with exactly one TxMD5Final (which also runs when the caller gives
// up early: its digest is then simply discarded). After TxMD5Final the
// context may be initialised again. A context is not shared between threads.
//
// Results: 1 on success, 0 when the state could not be allocated or the
// context was not initialised; a failed TxMD5Final writes 16 zero bytes.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TX_MD5_DIGEST_LENGTH 16

typedef struct TX_MD5_CTX {
    void* state;  // owned by the library between TxMD5Init and TxMD5Final
} TX_MD5_CTX;

int TxMD5Init(TX_MD5_CTX* ctx);
int TxMD5Update(TX_MD5_CTX* ctx, const void* data, size_t length);
int TxMD5Final(unsigned char digest[TX_MD5_DIGEST_LENGTH], TX_MD5_CTX* ctx);

#ifdef __cplusplus
}
#endif
