// The content digests through OpenSSL.
#include "image/digests.h"

#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>

struct ContentDigests::Contexts {
    EVP_MD_CTX* Sha256 = nullptr;
    EVP_MD_CTX* Md5 = nullptr;
    EVP_MD_CTX* Sha1 = nullptr;
};

namespace {

EVP_MD_CTX* StartDigest(const EVP_MD* method, const char* name) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, method, nullptr) != 1) {
        // Only a broken or restricted OpenSSL gets here; no digest is better than a wrong one.
        fprintf(stderr, "OpenSSL cannot compute %s\n", name);
        abort();
    }
    return context;
}

std::string FinishDigest(EVP_MD_CTX* context) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, value, &length) != 1) {
        fprintf(stderr, "OpenSSL failed to finish a digest\n");
        abort();
    }
    static const char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += Hex[value[i] >> 4];
        text += Hex[value[i] & 0x0F];
    }
    return text;
}

} // namespace

ContentDigests::ContentDigests(bool withSha1) : contexts_(std::make_unique<Contexts>()) {
    contexts_->Sha256 = StartDigest(EVP_sha256(), "SHA-256");
    contexts_->Md5 = StartDigest(EVP_md5(), "MD5");
    if (withSha1) {
        contexts_->Sha1 = StartDigest(EVP_sha1(), "SHA-1");
    }
}

ContentDigests::~ContentDigests() {
    EVP_MD_CTX_free(contexts_->Sha256);
    EVP_MD_CTX_free(contexts_->Md5);
    EVP_MD_CTX_free(contexts_->Sha1);
}

void ContentDigests::Add(const uint8_t* bytes, size_t length) {
    EVP_DigestUpdate(contexts_->Sha256, bytes, length);
    EVP_DigestUpdate(contexts_->Md5, bytes, length);
    if (contexts_->Sha1 != nullptr) {
        EVP_DigestUpdate(contexts_->Sha1, bytes, length);
    }
}

DigestPair ContentDigests::Finish() {
    DigestPair pair;
    pair.Sha256 = FinishDigest(contexts_->Sha256);
    pair.Md5 = FinishDigest(contexts_->Md5);
    if (contexts_->Sha1 != nullptr) {
        pair.Sha1 = FinishDigest(contexts_->Sha1);
    }
    return pair;
}

struct Sha256Digest::Context {
    EVP_MD_CTX* Sha256 = nullptr;
};

Sha256Digest::Sha256Digest() : context_(std::make_unique<Context>()) {
    context_->Sha256 = StartDigest(EVP_sha256(), "SHA-256");
}

Sha256Digest::~Sha256Digest() {
    EVP_MD_CTX_free(context_->Sha256);
}

void Sha256Digest::Add(const uint8_t* bytes, size_t length) {
    EVP_DigestUpdate(context_->Sha256, bytes, length);
}

std::string Sha256Digest::Finish() {
    return FinishDigest(context_->Sha256);
}
