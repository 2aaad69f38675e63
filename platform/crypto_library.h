#pragma once
// OpenSSL's digests, loaded the first time a run asks for one: diskqiv, which shows a digest only
// in a record asked for, starts without the library, whose relocations alone cost more memory than
// the whole copy. qivtool names the library among those it needs, so it is loaded with qivtool and
// found here already loaded.
#include <cstddef>

struct engine_st;
struct evp_md_st;
struct evp_md_ctx_st;

// The EVP functions the digests use, by their own signatures.
struct CryptoLibrary {
    evp_md_ctx_st* (*ContextNew)();
    void (*ContextFree)(evp_md_ctx_st*);
    int (*DigestInit)(evp_md_ctx_st*, const evp_md_st*, engine_st*);
    int (*DigestUpdate)(evp_md_ctx_st*, const void*, size_t);
    int (*DigestFinal)(evp_md_ctx_st*, unsigned char*, unsigned int*);
    const evp_md_st* (*Sha256)();
    const evp_md_st* (*Md5)();
    const evp_md_st* (*Sha1)();
};

// The library, loaded by the first call (from any thread; later calls only read). Null when it
// cannot be loaded, with the system's reason in `why`.
const CryptoLibrary* LoadCryptoLibrary(const char*& why);
