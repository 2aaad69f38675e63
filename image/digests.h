#pragma once
// The fixity digests of a disk's content, SHA-256 and MD5 side by side (and SHA-1 where an
// acquisition record asks for it), through OpenSSL's EVP interface: the same values sha256sum,
// md5sum and sha1sum give for the raw disk; and the SHA-256 of an image file itself, as a manifest
// of the files lists it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct DigestPair {
    std::string Sha256; // lower-case hex, 64 digits
    std::string Md5;    // lower-case hex, 32 digits
    std::string Sha1;   // lower-case hex, 40 digits; empty unless asked for
};

class ContentDigests {
  public:
    // Aborts with a message when OpenSSL offers a digest asked for not.
    explicit ContentDigests(bool withSha1 = false);
    ~ContentDigests();
    ContentDigests(const ContentDigests&) = delete;
    ContentDigests& operator=(const ContentDigests&) = delete;

    void Add(const uint8_t* bytes, size_t length);
    // The digests of everything added; no more may be added after.
    DigestPair Finish();

  private:
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
};

// The SHA-256 of bytes as they are read, alone: the digest a sha256sum or BagIt manifest lists for
// a file.
class Sha256Digest {
  public:
    // Aborts with a message when OpenSSL offers no SHA-256.
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void Add(const uint8_t* bytes, size_t length);
    // Lower-case hex, 64 digits; no more may be added after.
    std::string Finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};
