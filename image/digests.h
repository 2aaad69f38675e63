#pragma once
// The fixity digests of a disk's content, SHA-256 and MD5 side by side (and SHA-1 where an
// acquisition record asks for it), through OpenSSL's EVP interface: the same values sha256sum,
// md5sum and sha1sum give for the raw disk.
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
