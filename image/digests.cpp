// The content digests through OpenSSL (digests.h).
#include "image/digests.h"

#include "platform/crypto_library.h"

#include <cstdio>
#include <cstdlib>

// Computes SHA-256, MD5 and optional SHA-1 piece by piece, calling OpenSSL through the table
// LoadCryptoLibrary returns. A constructor starts one context per digest, Add feeds the same bytes
// to each, and Finish turns the results into hex. The contexts stay owned by the object until its
// destructor frees them, after Finish too. A library that cannot be loaded, or a digest that
// cannot be started or finished, ends the process.
struct ContentDigests::Contexts {
    evp_md_ctx_st* Sha256 = nullptr;
    evp_md_ctx_st* Md5 = nullptr;
    evp_md_ctx_st* Sha1 = nullptr;
};

namespace {

// The library for a digest about to be made; without it no digest can be right, so none is made.
const CryptoLibrary& Crypto() {
    const char* why = "";
    const CryptoLibrary* library = LoadCryptoLibrary(why);
    if (library == nullptr) {
        fprintf(stderr, "OpenSSL's libcrypto cannot be loaded for the digests: %s\n", why);
        abort();
    }
    return *library;
}

// Returns a started context that the caller owns and must hand to ContextFree. The null test comes
// first, so DigestInit is never given a null context.
evp_md_ctx_st* StartDigest(const evp_md_st* (*method)(), const char* name) {
    const CryptoLibrary& crypto = Crypto();
    evp_md_ctx_st* context = crypto.ContextNew();
    if (context == nullptr || crypto.DigestInit(context, method(), nullptr) != 1) {
        // Only a broken or restricted OpenSSL gets here; no digest is better than a wrong one.
        fprintf(stderr, "OpenSSL cannot compute %s\n", name);
        abort();
    }
    return context;
}

// Ends the digest but does not free the context; that stays with the owner's destructor.
std::string FinishDigest(evp_md_ctx_st* context) {
    unsigned char value[64]; // EVP_MAX_MD_SIZE
    unsigned int length = 0;
    if (Crypto().DigestFinal(context, value, &length) != 1) {
        fprintf(stderr, "OpenSSL failed to finish a digest\n");
        abort();
    }
    static const char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0x3A becomes "3a", so the 32 bytes of a SHA-256 give 64
        // digits.
        text += Hex[value[i] >> 4];
        text += Hex[value[i] & 0x0F];
    }
    return text;
}

} // namespace

ContentDigests::ContentDigests(bool withSha1) : contexts_(std::make_unique<Contexts>()) {
    contexts_->Sha256 = StartDigest(Crypto().Sha256, "SHA-256");
    contexts_->Md5 = StartDigest(Crypto().Md5, "MD5");
    if (withSha1) {
        contexts_->Sha1 = StartDigest(Crypto().Sha1, "SHA-1");
    }
}

ContentDigests::~ContentDigests() {
    const CryptoLibrary& crypto = Crypto();
    crypto.ContextFree(contexts_->Sha256);
    crypto.ContextFree(contexts_->Md5);
    // Null when SHA-1 was not asked for; OpenSSL's free does nothing then.
    crypto.ContextFree(contexts_->Sha1);
}

void ContentDigests::Add(const uint8_t* bytes, size_t length) {
    const CryptoLibrary& crypto = Crypto();
    crypto.DigestUpdate(contexts_->Sha256, bytes, length);
    crypto.DigestUpdate(contexts_->Md5, bytes, length);
    if (contexts_->Sha1 != nullptr) {
        crypto.DigestUpdate(contexts_->Sha1, bytes, length);
    }
}

DigestPair ContentDigests::Finish() {
    DigestPair pair;
    pair.Sha256 = FinishDigest(contexts_->Sha256);
    pair.Md5 = FinishDigest(contexts_->Md5);
    // Without a SHA-1 context pair.Sha1 stays empty, which tells the caller that none was
    // computed.
    if (contexts_->Sha1 != nullptr) {
        pair.Sha1 = FinishDigest(contexts_->Sha1);
    }
    return pair;
}

struct Sha256Digest::Context {
    evp_md_ctx_st* Sha256 = nullptr;
};

Sha256Digest::Sha256Digest() : context_(std::make_unique<Context>()) {
    context_->Sha256 = StartDigest(Crypto().Sha256, "SHA-256");
}

Sha256Digest::~Sha256Digest() {
    Crypto().ContextFree(context_->Sha256);
}

void Sha256Digest::Add(const uint8_t* bytes, size_t length) {
    Crypto().DigestUpdate(context_->Sha256, bytes, length);
}

std::string Sha256Digest::Finish() {
    return FinishDigest(context_->Sha256);
}
