#pragma once
// The fixity digests of a disk's content, SHA-256 and MD5 side by side, through OpenSSL's EVP
// interface: the same values sha256sum and md5sum give for the raw disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct DigestPair {
    std::string Sha256; // lower-case hex, 64 digits
    std::string Md5;    // lower-case hex, 32 digits
};

class ContentDigests {
  public:
    ContentDigests(); // aborts with a message when OpenSSL offers neither digest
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
