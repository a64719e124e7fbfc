// The cryptographic service on Windows: advapi32's CryptoAPI, called as it stands.
// wincrypt.h needs the types of windows.h.
#include <windows.h>
//
#include <wincrypt.h>

#include "platform/crypto_service.h"

namespace vantrel::platform {
namespace {

// advapi32 reads a null data pointer as a size query; an empty buffer is a real (empty) message
// here, so it gets a valid pointer.
BYTE* DataPointer(std::uint8_t* data) {
  // Static, because the address is used after this function returns.
  static BYTE empty = 0;
  return data != nullptr ? data : &empty;
}

// Forwards each call to advapi32 and turns its BOOL into bool. It has no fields: the handles are
// advapi32's own, passed through as integers, and the caller must destroy or release them.
class AdvapiCryptoService final : public CryptoService {
 public:
  bool AcquireContext(CryptContext* context, const char* container, const char* provider,
                      std::uint32_t provider_type, std::uint32_t flags) override {
    // The handle lands in a local first, so on failure the caller's variable keeps its old value.
    HCRYPTPROV handle = 0;
    if (!CryptAcquireContextA(&handle, container, provider, provider_type, flags)) return false;
    *context = handle;
    return true;
  }

  bool CreateHash(CryptContext context, std::uint32_t algorithm, CryptKey key, std::uint32_t flags,
                  CryptHash* hash) override {
    HCRYPTHASH handle = 0;
    if (!CryptCreateHash(context, algorithm, key, flags, &handle)) return false;
    *hash = handle;
    return true;
  }

  bool HashData(CryptHash hash, const std::uint8_t* data, std::uint32_t length,
                std::uint32_t flags) override {
    // CryptHashData takes a pointer to const, so this substitute can be const, unlike the one in
    // DataPointer.
    static const BYTE empty = 0;
    return CryptHashData(hash, data != nullptr ? data : &empty, length, flags) != FALSE;
  }

  bool DeriveKey(CryptContext context, std::uint32_t algorithm, CryptHash hash, std::uint32_t flags,
                 CryptKey* key) override {
    HCRYPTKEY handle = 0;
    if (!CryptDeriveKey(context, algorithm, hash, flags, &handle)) return false;
    *key = handle;
    return true;
  }

  bool Encrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
               std::uint32_t* data_length, std::uint32_t buffer_length) override {
    // A copy, since DWORD is unsigned long and its pointer type differs from std::uint32_t*. When
    // the buffer is too small CryptEncrypt writes the needed size here, and the caller's
    // *data_length stays unchanged.
    DWORD length = *data_length;
    if (!CryptEncrypt(key, hash, final ? TRUE : FALSE, flags, DataPointer(data), &length,
                      buffer_length)) {
      return false;
    }
    *data_length = length;
    return true;
  }

  bool Decrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
               std::uint32_t* data_length) override {
    // Holds the byte count to decrypt, then the count of plain bytes; copied back only on success.
    DWORD length = *data_length;
    if (!CryptDecrypt(key, hash, final ? TRUE : FALSE, flags, DataPointer(data), &length)) {
      return false;
    }
    *data_length = length;
    return true;
  }

  bool DestroyKey(CryptKey key) override { return CryptDestroyKey(key) != FALSE; }
  bool DestroyHash(CryptHash hash) override { return CryptDestroyHash(hash) != FALSE; }
  bool ReleaseContext(CryptContext context, std::uint32_t flags) override {
    return CryptReleaseContext(context, flags) != FALSE;
  }
};

}  // namespace

// The instance is built on the first call, and C++ makes that happen once even when threads race.
CryptoService& SystemCryptoService() {
  static AdvapiCryptoService instance;
  return instance;
}

}  // namespace vantrel::platform
