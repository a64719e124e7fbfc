#include "cryptoapi/clsCryptAPI.h"

#include <algorithm>
#include <utility>

#include "common/checked.h"
#include "common/raised_error.h"
#include "platform/wipe.h"

namespace vantrel {
namespace {

// The container lies in the calling user's key store: no machine-key-set or verify-context flag.
// Both names are ASCII, so they are their own ANSI form in every code page.
constexpr char kContainer[] = "Oberzrnwq";
constexpr std::uint32_t kOpenExisting = 0;

constexpr char16_t kAcquireFailed[] =
    u"Error during CryptAcquireContext for a new key container.\r\n"
    u"A container with this name probably already exists.";
constexpr char16_t kCreateHashFailed[] = u"Could not create a Hash Object (CryptCreateHash API)";
constexpr char16_t kHashDataFailed[] = u"Could not calculate a Hash Value (CryptHashData API)";
constexpr char16_t kDeriveKeyFailed[] = u"Could not create a session key (CryptDeriveKey API)";
constexpr char16_t kEncryptFailed[] = u"Error during CryptEncrypt.";
constexpr char16_t kDecryptFailed[] = u"Error during CryptDecrypt.";

// The handles of one operation, released key, hash, context on every way out of it; each only
// once it was obtained.
class OperationHandles {
 public:
  explicit OperationHandles(platform::CryptoService& crypto) : crypto_(crypto) {}
  OperationHandles(const OperationHandles&) = delete;
  OperationHandles& operator=(const OperationHandles&) = delete;
  ~OperationHandles() {
    if (has_key_) crypto_.DestroyKey(key_);
    if (has_hash_) crypto_.DestroyHash(hash_);
    if (has_context_) crypto_.ReleaseContext(context_, 0);
  }

  void ObtainedContext(platform::CryptContext context) {
    context_ = context;
    has_context_ = true;
  }
  void ObtainedHash(platform::CryptHash hash) {
    hash_ = hash;
    has_hash_ = true;
  }
  void ObtainedKey(platform::CryptKey key) {
    key_ = key;
    has_key_ = true;
  }

 private:
  platform::CryptoService& crypto_;
  platform::CryptContext context_ = 0;
  platform::CryptHash hash_ = 0;
  platform::CryptKey key_ = 0;
  bool has_context_ = false;
  bool has_hash_ = false;
  bool has_key_ = false;
};

// The service is told the character count, as the ANSI form has that many bytes in a
// single-byte code page; it is never told more bytes than the ANSI form holds.
std::uint32_t ServiceLength(const Text& text, const ByteBuffer& ansi) {
  const std::int32_t characters = CheckedLength(text.size());
  return static_cast<std::uint32_t>(std::min(static_cast<std::size_t>(characters), ansi.size()));
}

}  // namespace

clsCryptAPI::clsCryptAPI(platform::CryptoService& crypto, const platform::AnsiCodePage& ansi)
    : crypto_(crypto), ansi_(ansi) {}

clsCryptAPI::~clsCryptAPI() {
  platform::WipeString(CurrentKey_);
}

void clsCryptAPI::EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Password) {
  ByteBuffer result = ansi_.ToBytes(EncryptString(ansi_.ToText(ByteArray), Password));
  ByteArray = std::move(result);
}

vantrel::Text clsCryptAPI::EncryptString(const vantrel::Text& Text, const vantrel::Text& Password) {
  if (!Password.empty()) Key(Password);
  return EncryptOrDecrypt(Text, true);
}

void clsCryptAPI::DecryptByte(ByteBuffer& ByteArray, const vantrel::Text& Password) {
  ByteBuffer result = ansi_.ToBytes(DecryptString(ansi_.ToText(ByteArray), Password));
  ByteArray = std::move(result);
}

vantrel::Text clsCryptAPI::DecryptString(const vantrel::Text& Text, const vantrel::Text& Password) {
  if (!Password.empty()) Key(Password);
  return EncryptOrDecrypt(Text, false);
}

void clsCryptAPI::Key(const vantrel::Text& New_Value) {
  if (New_Value == CurrentKey_) return;
  // Wiped before it is replaced: the assignment could free or reuse its storage.
  platform::WipeString(CurrentKey_);
  CurrentKey_ = New_Value;
}

vantrel::Text clsCryptAPI::EncryptOrDecrypt(const vantrel::Text& Text, bool Encrypt) {
  namespace crypt = platform::crypt;
  OperationHandles handles(crypto_);

  // Creating first and opening second also covers another process creating the container in
  // between: the create attempt fails and the open attempt finds it.
  platform::CryptContext context = 0;
  if (!crypto_.AcquireContext(&context, kContainer, crypt::kBaseProvider, crypt::kProvRsaFull,
                              crypt::kNewKeyset) &&
      !crypto_.AcquireContext(&context, kContainer, crypt::kBaseProvider, crypt::kProvRsaFull,
                              kOpenExisting)) {
    RaiseLibraryError(kAcquireFailed);
  }
  handles.ObtainedContext(context);

  platform::CryptHash hash = 0;
  if (!crypto_.CreateHash(context, crypt::kCalgMd5, 0, 0, &hash)) {
    RaiseLibraryError(kCreateHashFailed);
  }
  handles.ObtainedHash(hash);

  {
    // The key text's ANSI form is wiped however hashing ends.
    ByteBuffer key_bytes = ansi_.ToBytes(CurrentKey_);
    const platform::WipeOnExit wipe_key_bytes(key_bytes);
    if (!crypto_.HashData(hash, key_bytes.data(), ServiceLength(CurrentKey_, key_bytes), 0)) {
      RaiseLibraryError(kHashDataFailed);
    }
  }

  platform::CryptKey key = 0;
  if (!crypto_.DeriveKey(context, crypt::kCalgRc4, hash, 0, &key)) {
    RaiseLibraryError(kDeriveKeyFailed);
  }
  handles.ObtainedKey(key);

  ByteBuffer buffer = ansi_.ToBytes(Text);
  const std::uint32_t n = ServiceLength(Text, buffer);
  std::uint32_t data_length = n;
  if (Encrypt) {
    if (!crypto_.Encrypt(key, 0, true, 0, buffer.data(), &data_length, n)) {
      RaiseLibraryError(kEncryptFailed);
    }
  } else if (!crypto_.Decrypt(key, 0, true, 0, buffer.data(), &data_length)) {
    RaiseLibraryError(kDecryptFailed);
  }

  vantrel::Text result = ansi_.ToText(buffer);
  if (data_length < result.size()) result.resize(data_length);
  return result;
}

}  // namespace vantrel
