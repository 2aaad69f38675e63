// OpenSSL's libcrypto loaded on first use (crypto_library.h).
#include "platform/crypto_library.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <type_traits>

// The prototypes the pointers are called through are OpenSSL's own, or the build stops here.
static_assert(std::is_same_v<decltype(&EVP_MD_CTX_new), decltype(CryptoLibrary::ContextNew)>);
static_assert(std::is_same_v<decltype(&EVP_MD_CTX_free), decltype(CryptoLibrary::ContextFree)>);
static_assert(std::is_same_v<decltype(&EVP_DigestInit_ex), decltype(CryptoLibrary::DigestInit)>);
static_assert(std::is_same_v<decltype(&EVP_DigestUpdate), decltype(CryptoLibrary::DigestUpdate)>);
static_assert(std::is_same_v<decltype(&EVP_DigestFinal_ex), decltype(CryptoLibrary::DigestFinal)>);
static_assert(std::is_same_v<decltype(&EVP_sha256), decltype(CryptoLibrary::Sha256)>);

namespace {

struct Loaded {
    CryptoLibrary Library = {};
    bool Ready = false;
    const char* Why = "";
};

template <typename Function> bool Find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // The library the programs were built against, by its run-time name (QIV_CRYPTO_LIBRARY).
    void* handle = dlopen(QIV_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        loaded.Why = dlerror();
        return loaded;
    }
    CryptoLibrary& l = loaded.Library;
    loaded.Ready = Find(handle, "EVP_MD_CTX_new", l.ContextNew) &&
                   Find(handle, "EVP_MD_CTX_free", l.ContextFree) &&
                   Find(handle, "EVP_DigestInit_ex", l.DigestInit) &&
                   Find(handle, "EVP_DigestUpdate", l.DigestUpdate) &&
                   Find(handle, "EVP_DigestFinal_ex", l.DigestFinal) &&
                   Find(handle, "EVP_sha256", l.Sha256) && Find(handle, "EVP_md5", l.Md5) &&
                   Find(handle, "EVP_sha1", l.Sha1);
    if (!loaded.Ready) {
        loaded.Why = dlerror();
    }
    // Never closed: the digests may be asked for until the process ends.
    return loaded;
}

} // namespace

const CryptoLibrary* LoadCryptoLibrary(const char*& why) {
    // Made once, by the first thread that asks; the others wait for it.
    static const Loaded loaded = Load();
    why = loaded.Why != nullptr ? loaded.Why : "unknown reason";
    return loaded.Ready ? &loaded.Library : nullptr;
}
