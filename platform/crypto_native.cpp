// The native cryptographic service. It knows one provider, the base provider with type 1, and
// within it what clsCryptAPI asks for: MD5 hashes and RC4 session keys derived with flags 0.
// Such a key is 40 bits: the first 5 bytes of the MD5 value followed by 11 zero bytes of salt
// make the 16-byte RC4 key, as the Windows base provider derives it; RC4 drops no keystream.
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <string.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/crypto_service.h"
#include "platform/key_container_native.h"

namespace vantrel::platform {
namespace {

constexpr std::size_t kRc4KeyBytes = 5;
constexpr std::size_t kRc4SaltBytes = 11;

struct HashObject {
  CryptContext context;
  md5_ctx md5;
  bool finished;
  std::uint8_t value[MD5_DIGEST_SIZE];
};

struct KeyObject {
  // The state a final call returns to, so that every message starts the keystream afresh.
  arcfour_ctx initial;
  arcfour_ctx current;
};

template <typename T>
void Wipe(T& object) {
  explicit_bzero(&object, sizeof object);
}

class NativeCryptoService final : public CryptoService {
 public:
  bool AcquireContext(CryptContext* context, const char* container, const char* provider,
                      std::uint32_t provider_type, std::uint32_t flags) override {
    if (context == nullptr || container == nullptr || provider_type != crypt::kProvRsaFull) {
      return false;
    }
    if (provider != nullptr && std::strcmp(provider, crypt::kBaseProvider) != 0) return false;
    native::ContainerResult found;
    if (flags == crypt::kNewKeyset) {
      found = native::CreateKeyContainer(container);
    } else if (flags == 0) {
      found = native::OpenKeyContainer(container);
    } else {
      return false;
    }
    if (found != native::ContainerResult::kOk) return false;
    std::lock_guard lock(mutex_);
    return Insert(contexts_, true, context);
  }

  bool CreateHash(CryptContext context, std::uint32_t algorithm, CryptKey key, std::uint32_t flags,
                  CryptHash* hash) override {
    if (hash == nullptr || algorithm != crypt::kCalgMd5 || key != 0 || flags != 0) return false;
    std::lock_guard lock(mutex_);
    if (!contexts_.contains(context)) return false;
    HashObject object{};
    object.context = context;
    md5_init(&object.md5);
    const bool made = Insert(hashes_, object, hash);
    Wipe(object);
    return made;
  }

  bool HashData(CryptHash hash, const std::uint8_t* data, std::uint32_t length,
                std::uint32_t flags) override {
    if (flags != 0 || (data == nullptr && length != 0)) return false;
    std::lock_guard lock(mutex_);
    const auto found = hashes_.find(hash);
    // A hash whose value was taken accepts no more data, as on Windows.
    if (found == hashes_.end() || found->second.finished) return false;
    if (length != 0) md5_update(&found->second.md5, length, data);
    return true;
  }

  bool DeriveKey(CryptContext context, std::uint32_t algorithm, CryptHash hash, std::uint32_t flags,
                 CryptKey* key) override {
    // Flags 0 only: another key length or option would not be the Windows default we copy.
    if (key == nullptr || algorithm != crypt::kCalgRc4 || flags != 0) return false;
    std::lock_guard lock(mutex_);
    const auto found = hashes_.find(hash);
    if (!contexts_.contains(context) || found == hashes_.end() ||
        found->second.context != context) {
      return false;
    }
    HashObject& source = found->second;
    if (!source.finished) {
      md5_digest(&source.md5, MD5_DIGEST_SIZE, source.value);
      source.finished = true;
    }
    std::uint8_t rc4_key[kRc4KeyBytes + kRc4SaltBytes] = {};
    std::memcpy(rc4_key, source.value, kRc4KeyBytes);
    KeyObject object{};
    arcfour_set_key(&object.initial, sizeof rc4_key, rc4_key);
    object.current = object.initial;
    const bool made = Insert(keys_, object, key);
    Wipe(rc4_key);
    Wipe(object);
    return made;
  }

  bool Encrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
               std::uint32_t* data_length, std::uint32_t buffer_length) override {
    if (data_length == nullptr || buffer_length < *data_length) return false;
    return Crypt(key, hash, final, flags, data, *data_length);
  }

  bool Decrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
               std::uint32_t* data_length) override {
    if (data_length == nullptr) return false;
    return Crypt(key, hash, final, flags, data, *data_length);
  }

  bool DestroyKey(CryptKey key) override {
    std::lock_guard lock(mutex_);
    return Erase(keys_, key);
  }

  bool DestroyHash(CryptHash hash) override {
    std::lock_guard lock(mutex_);
    return Erase(hashes_, hash);
  }

  bool ReleaseContext(CryptContext context, std::uint32_t flags) override {
    if (flags != 0) return false;
    std::lock_guard lock(mutex_);
    return Erase(contexts_, context);
  }

 private:
  // RC4 is its own inverse, so encryption and decryption are one operation that keeps the length.
  bool Crypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
             std::uint32_t length) {
    if (hash != 0 || flags != 0 || (data == nullptr && length != 0)) return false;
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(key);
    if (found == keys_.end()) return false;
    KeyObject& object = found->second;
    if (length != 0) arcfour_crypt(&object.current, length, data, data);
    if (final) object.current = object.initial;
    return true;
  }

  // Stores object under a fresh handle; false when memory runs out.
  template <typename Map, typename Object>
  bool Insert(Map& map, const Object& object, std::uintptr_t* handle) {
    try {
      const std::uintptr_t fresh = ++last_handle_;
      map.emplace(fresh, object);
      *handle = fresh;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  template <typename Map>
  bool Erase(Map& map, std::uintptr_t handle) {
    const auto found = map.find(handle);
    if (found == map.end()) return false;
    Wipe(found->second);
    map.erase(found);
    return true;
  }

  // Objects of different callers may meet here from several threads; the handle tables are the
  // only shared state.
  std::mutex mutex_;
  std::uintptr_t last_handle_ = 0;
  std::unordered_map<CryptContext, bool> contexts_;
  std::unordered_map<CryptHash, HashObject> hashes_;
  std::unordered_map<CryptKey, KeyObject> keys_;
};

}  // namespace

CryptoService& SystemCryptoService() {
  static NativeCryptoService instance;
  return instance;
}

}  // namespace vantrel::platform
