// clsCryptAPI and the cryptographic service behind it: reference vectors of advapi32, the
// properties of the cipher, every failure with its release order, and the key container.
// Natively each test gets its own key store in a temporary data directory; on Windows the
// container lies in the user's key store (under Wine, the prefix's registry).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "cryptoapi/clsCryptAPI.h"
#include "platform/ansi.h"
#include "platform/crypto_service.h"
#include "tests/cryptoapi_vectors.h"
#include "tests/sanitizer.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/key_container_native.h"
#include "tests/scratch_directory.h"
#endif

#if !defined(_WIN32)
// Freed memory is searched for a planted key text while a test watches, so a copy of it that
// was freed without being wiped is caught. The replacements pair with each other and with
// nothing else.
namespace {
std::atomic<bool> g_watch_frees{false};
std::atomic<int> g_unwiped_frees{0};
constexpr char16_t kPlantedKey16[] = u"Kw7-planted-key-text-for-the-wipe-test";

#ifndef VANTREL_SANITIZER_THREAD
constexpr char kPlantedKey[] = "Kw7-planted-key-text-for-the-wipe-test";

void CheckFreed(void* block) noexcept {
  if (block == nullptr || !g_watch_frees.load(std::memory_order_relaxed)) return;
  const std::size_t size = malloc_usable_size(block);
  if (memmem(block, size, kPlantedKey, sizeof kPlantedKey - 1) != nullptr ||
      memmem(block, size, kPlantedKey16, sizeof kPlantedKey16 - 2) != nullptr) {
    g_unwiped_frees.fetch_add(1, std::memory_order_relaxed);
  }
}
#endif
}  // namespace

#ifndef VANTREL_SANITIZER_THREAD

// GCC cannot see that these replacements pair malloc with free, and warns where it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  CheckFreed(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  CheckFreed(block);
  std::free(block);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif  // VANTREL_SANITIZER_THREAD
#endif

namespace vantrel {
namespace {

namespace crypt = platform::crypt;
using platform::CryptContext;
using platform::CryptHash;
using platform::CryptKey;

using testing::FromHex;

// Lower-case hex without spaces, as the reference vectors are written.
std::string Hex(const ByteBuffer& bytes) {
  return testing::Hex(bytes, true);
}

Text AnsiText(const std::string& hex) {
  return platform::SystemAnsiCodePage().ToText(FromHex(hex));
}

// Natively, points XDG_DATA_HOME at a fresh directory for the test, so no test touches the user's
// own key store and every test starts without the container.
class CryptApiTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  void SetUp() override {
    SaveVariable("XDG_DATA_HOME", saved_data_home_);
    SaveVariable("HOME", saved_home_);
    setenv("XDG_DATA_HOME", (temp_.Root() / "data").c_str(), 1);
    setenv("HOME", (temp_.Root() / "home").c_str(), 1);
  }

  void TearDown() override {
    RestoreVariable("XDG_DATA_HOME", saved_data_home_);
    RestoreVariable("HOME", saved_home_);
  }

  std::filesystem::path ContainerPath(const char* name) const {
    return temp_.Root() / "data" / "vantrel" / "keys" / name;
  }

  testing::ScratchDirectory temp_;

 private:
  static void SaveVariable(const char* name, std::optional<std::string>& saved) {
    const char* value = std::getenv(name);
    if (value != nullptr) saved = value;
  }
  static void RestoreVariable(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> saved_data_home_;
  std::optional<std::string> saved_home_;
#endif
};

// ---------------------------------------------------------------------------------------------
// Reference vectors: the service and the class give advapi32's bytes.

using CryptApiVectors = CryptApiTest;

TEST_F(CryptApiVectors, ServiceReproducesReferenceBytes) {
  platform::CryptoService& service = platform::SystemCryptoService();
  CryptContext context = 0;
  ASSERT_TRUE(
      service.AcquireContext(&context, "Oberzrnwq", crypt::kBaseProvider, crypt::kProvRsaFull,
                             crypt::kNewKeyset) ||
      service.AcquireContext(&context, "Oberzrnwq", crypt::kBaseProvider, crypt::kProvRsaFull, 0));
  for (const auto& v : test_vectors::kCryptoApiVectors) {
    SCOPED_TRACE(std::string("key ") + v.key_hex + ", plain " + v.plain_hex);
    const ByteBuffer key = FromHex(v.key_hex);
    CryptHash hash = 0;
    CryptKey session = 0;
    ASSERT_TRUE(service.CreateHash(context, crypt::kCalgMd5, 0, 0, &hash));
    ASSERT_TRUE(service.HashData(hash, key.data(), static_cast<std::uint32_t>(key.size()), 0));
    ASSERT_TRUE(service.DeriveKey(context, crypt::kCalgRc4, hash, 0, &session));

    ByteBuffer data = FromHex(v.plain_hex);
    auto length = static_cast<std::uint32_t>(data.size());
    ASSERT_TRUE(service.Encrypt(session, 0, true, 0, data.data(), &length, length));
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(Hex(data), v.cipher_hex);
    // A final call starts the keystream afresh, so the same key opens what it just sealed.
    ASSERT_TRUE(service.Decrypt(session, 0, true, 0, data.data(), &length));
    EXPECT_EQ(Hex(data), v.plain_hex);

    EXPECT_TRUE(service.DestroyKey(session));
    EXPECT_TRUE(service.DestroyHash(hash));
  }
  EXPECT_TRUE(service.ReleaseContext(context, 0));
}

// What the Windows service refuses, the native layer refuses too.
TEST_F(CryptApiVectors, ServiceRefusesWhatAdvapiRefuses) {
  platform::CryptoService& service = platform::SystemCryptoService();
  CryptContext context = 0;
  EXPECT_FALSE(service.AcquireContext(&context, "Vantrel test container, never created",
                                      crypt::kBaseProvider, crypt::kProvRsaFull, 0));
  EXPECT_FALSE(service.AcquireContext(&context, "Oberzrnwq", "Some Other Provider",
                                      crypt::kProvRsaFull, crypt::kNewKeyset));
  EXPECT_FALSE(
      service.AcquireContext(&context, "Oberzrnwq", crypt::kBaseProvider, 24, crypt::kNewKeyset));

  ASSERT_TRUE(
      service.AcquireContext(&context, "Oberzrnwq", crypt::kBaseProvider, crypt::kProvRsaFull,
                             crypt::kNewKeyset) ||
      service.AcquireContext(&context, "Oberzrnwq", crypt::kBaseProvider, crypt::kProvRsaFull, 0));
  CryptHash hash = 0;
  CryptKey key = 0;
  const std::uint8_t data[] = {'a'};
  ASSERT_TRUE(service.CreateHash(context, crypt::kCalgMd5, 0, 0, &hash));
  ASSERT_TRUE(service.HashData(hash, data, 1, 0));
  ASSERT_TRUE(service.DeriveKey(context, crypt::kCalgRc4, hash, 0, &key));
  EXPECT_FALSE(service.HashData(hash, data, 1, 0));  // the hash value was taken
  EXPECT_TRUE(service.DestroyKey(key));
  EXPECT_FALSE(service.DestroyKey(key));
  EXPECT_TRUE(service.DestroyHash(hash));
  EXPECT_FALSE(service.DestroyHash(hash));
  EXPECT_TRUE(service.ReleaseContext(context, 0));
}

TEST_F(CryptApiVectors, ClassReproducesReferenceBytes) {
  for (const auto& v : test_vectors::kCryptoApiVectors) {
    SCOPED_TRACE(std::string("key ") + v.key_hex + ", plain " + v.plain_hex);
    // A new object works under the empty key text, so the empty key needs no Password.
    clsCryptAPI cipher;
    const Text password = AnsiText(v.key_hex);

    ByteBuffer buffer = FromHex(v.plain_hex);
    cipher.EncryptByte(buffer, password);
    EXPECT_EQ(Hex(buffer), v.cipher_hex);
    cipher.DecryptByte(buffer, u"");
    EXPECT_EQ(Hex(buffer), v.plain_hex);

    EXPECT_EQ(cipher.EncryptString(AnsiText(v.plain_hex), password), AnsiText(v.cipher_hex));
  }
}

// ---------------------------------------------------------------------------------------------
// Properties of the cipher.

using CryptApiProperties = CryptApiTest;

const Text kPlainTexts[] = {
    u"",
    u"x",
    u"Hello, World!",
    u"Gr\u00FC\u00DFe \u20AC \u201Cok\u201D \u2013 \u00BFqu\u00E9?",
    Text(u"nul\0inside\0", 11),
    Text(300, u'\u00FF'),
};

TEST_F(CryptApiProperties, EncryptAndDecryptAreOneInvolution) {
  clsCryptAPI cipher;
  for (const Text& plain : kPlainTexts) {
    SCOPED_TRACE(ToUtf8(plain));
    const Text sealed = cipher.EncryptString(plain, u"key text");
    EXPECT_EQ(sealed.size(), plain.size());
    EXPECT_EQ(cipher.DecryptString(plain, u"key text"), sealed);
    EXPECT_EQ(cipher.EncryptString(sealed, u"key text"), plain);
    if (!plain.empty()) {
      EXPECT_NE(sealed, plain);
    }
  }
}

TEST_F(CryptApiProperties, KeyTextIsRememberedAndAloneDecidesTheOutput) {
  const Text plain = u"the same plain text";
  clsCryptAPI first;
  clsCryptAPI second;
  const Text sealed = first.EncryptString(plain, u"secret");
  EXPECT_EQ(first.DecryptString(sealed, u""), plain);
  EXPECT_EQ(second.EncryptString(plain, u"secret"), sealed);
  EXPECT_EQ(second.EncryptString(plain, u""), sealed);

  clsCryptAPI other;
  EXPECT_NE(other.EncryptString(plain, u"Secret"), sealed);  // the comparison is case-sensitive
}

TEST_F(CryptApiProperties, KeyAcceptsTheEmptyTextAndAnEqualTextChangesNothing) {
  const Text plain = u"plain";
  clsCryptAPI unkeyed;
  const Text under_empty_key = unkeyed.EncryptString(plain, u"");

  clsCryptAPI cipher;
  cipher.Key(u"secret");
  const Text under_secret = cipher.EncryptString(plain, u"");
  cipher.Key(u"secret");
  EXPECT_EQ(cipher.EncryptString(plain, u""), under_secret);
  cipher.Key(u"");
  EXPECT_EQ(cipher.EncryptString(plain, u""), under_empty_key);
}

TEST_F(CryptApiProperties, OutputMayHoldNulCharacters) {
  // Sealing the keystream itself gives nothing but U+0000: no output character is avoided.
  clsCryptAPI cipher;
  const Text zeros(16, u'\0');
  const Text keystream = cipher.EncryptString(zeros, u"key");
  EXPECT_EQ(cipher.EncryptString(keystream, u""), zeros);
}

TEST_F(CryptApiProperties, ByteBuffersKeepTheirLength) {
  clsCryptAPI cipher;
  for (const std::size_t n : {0u, 1u, 256u, 4097u}) {
    ByteBuffer buffer(n);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
    const ByteBuffer plain = buffer;
    cipher.EncryptByte(buffer, u"k");
    EXPECT_EQ(buffer.size(), n);
    cipher.DecryptByte(buffer, u"k");
    EXPECT_EQ(buffer, plain);
  }
}

// ---------------------------------------------------------------------------------------------
// Failures, through a service that forwards to the system's and fails one chosen call.

enum class Call {
  kNone,
  kAcquire,  // both attempts
  kCreateHash,
  kHashData,
  kDeriveKey,
  kEncrypt,
  kDecrypt,
  kRelease,  // DestroyKey, DestroyHash and ReleaseContext: their failures are ignored
};

class ScriptedCryptoService final : public platform::CryptoService {
 public:
  explicit ScriptedCryptoService(Call failing_call) : failing(failing_call) {}

  bool AcquireContext(CryptContext* context, const char* container, const char* provider,
                      std::uint32_t provider_type, std::uint32_t flags) override {
    log.push_back("Acquire(" + std::string(container) + ", " + std::to_string(flags) + ")");
    EXPECT_STREQ(provider, "Microsoft Base Cryptographic Provider v1.0");
    EXPECT_EQ(provider_type, 1u);
    if (failing == Call::kAcquire) return false;
    const bool ok = real_.AcquireContext(context, container, provider, provider_type, flags);
    return Obtained(ok, *context);
  }
  bool CreateHash(CryptContext context, std::uint32_t algorithm, CryptKey key, std::uint32_t flags,
                  CryptHash* hash) override {
    log.push_back("CreateHash");
    EXPECT_EQ(algorithm, 0x8003u);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kCreateHash) return false;
    const bool ok = real_.CreateHash(context, algorithm, key, flags, hash);
    return Obtained(ok, *hash);
  }
  bool HashData(CryptHash hash, const std::uint8_t* data, std::uint32_t length,
                std::uint32_t flags) override {
    log.push_back("HashData(" + std::to_string(length) + ")");
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kHashData) return false;
    return real_.HashData(hash, data, length, flags);
  }
  bool DeriveKey(CryptContext context, std::uint32_t algorithm, CryptHash hash, std::uint32_t flags,
                 CryptKey* key) override {
    log.push_back("DeriveKey");
    EXPECT_EQ(algorithm, 0x6801u);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kDeriveKey) return false;
    const bool ok = real_.DeriveKey(context, algorithm, hash, flags, key);
    return Obtained(ok, *key);
  }
  bool Encrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
               std::uint32_t* data_length, std::uint32_t buffer_length) override {
    log.push_back("Encrypt(" + std::to_string(*data_length) + ", " + std::to_string(buffer_length) +
                  ")");
    EXPECT_EQ(hash, 0u);
    EXPECT_TRUE(final);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kEncrypt) return false;
    return real_.Encrypt(key, hash, final, flags, data, data_length, buffer_length);
  }
  bool Decrypt(CryptKey key, CryptHash hash, bool final, std::uint32_t flags, std::uint8_t* data,
               std::uint32_t* data_length) override {
    log.push_back("Decrypt(" + std::to_string(*data_length) + ")");
    EXPECT_EQ(hash, 0u);
    EXPECT_TRUE(final);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kDecrypt) return false;
    return real_.Decrypt(key, hash, final, flags, data, data_length);
  }
  bool DestroyKey(CryptKey key) override {
    log.push_back("DestroyKey");
    return Released(real_.DestroyKey(key), key);
  }
  bool DestroyHash(CryptHash hash) override {
    log.push_back("DestroyHash");
    return Released(real_.DestroyHash(hash), hash);
  }
  bool ReleaseContext(CryptContext context, std::uint32_t flags) override {
    log.push_back("ReleaseContext");
    EXPECT_EQ(flags, 0u);
    return Released(real_.ReleaseContext(context, flags), context);
  }

  Call failing;
  std::vector<std::string> log;
  // Handles obtained and not yet released; empty after every operation.
  std::set<std::uintptr_t> open_handles;

 private:
  bool Obtained(bool ok, std::uintptr_t handle) {
    if (ok) open_handles.insert(handle);
    return ok;
  }
  bool Released(bool ok, std::uintptr_t handle) {
    EXPECT_TRUE(ok) << "released a handle the service did not know";
    EXPECT_EQ(open_handles.erase(handle), 1u) << "released a handle that was not obtained";
    return failing == Call::kRelease ? false : ok;
  }

  platform::CryptoService& real_ = platform::SystemCryptoService();
};

struct FailureRow {
  Call failing;
  bool encrypt;
  const char16_t* description;
  std::vector<std::string> calls;  // after the two acquire attempts
};

const FailureRow kFailureRows[] = {
    {Call::kAcquire,
     true,
     u"Error during CryptAcquireContext for a new key container.\r\n"
     u"A container with this name probably already exists.",
     {}},
    {Call::kCreateHash,
     true,
     u"Could not create a Hash Object (CryptCreateHash API)",
     {"CreateHash", "ReleaseContext"}},
    {Call::kHashData,
     false,
     u"Could not calculate a Hash Value (CryptHashData API)",
     {"CreateHash", "HashData(6)", "DestroyHash", "ReleaseContext"}},
    {Call::kDeriveKey,
     true,
     u"Could not create a session key (CryptDeriveKey API)",
     {"CreateHash", "HashData(6)", "DeriveKey", "DestroyHash", "ReleaseContext"}},
    {Call::kEncrypt,
     true,
     u"Error during CryptEncrypt.",
     {"CreateHash", "HashData(6)", "DeriveKey", "Encrypt(5, 5)", "DestroyKey", "DestroyHash",
      "ReleaseContext"}},
    {Call::kDecrypt,
     false,
     u"Error during CryptDecrypt.",
     {"CreateHash", "HashData(6)", "DeriveKey", "Decrypt(5)", "DestroyKey", "DestroyHash",
      "ReleaseContext"}},
};

// The container exists before each case, so every operation makes both acquire attempts.
class CryptApiScripted : public CryptApiTest {
 protected:
  void SetUp() override {
    CryptApiTest::SetUp();
    clsCryptAPI().EncryptString(u"", u"");
  }
};

using CryptApiFailures = CryptApiScripted;

TEST_F(CryptApiFailures, EachFailingCallRaisesItsMessageAfterReleasingInOrder) {
  for (const FailureRow& row : kFailureRows) {
    SCOPED_TRACE(ToUtf8(row.description));
    ScriptedCryptoService service(row.failing);
    clsCryptAPI cipher(service);
    const ByteBuffer original = {'p', 'l', 'a', 'i', 'n'};
    ByteBuffer buffer = original;
    try {
      if (row.encrypt) {
        cipher.EncryptByte(buffer, u"secret");
      } else {
        cipher.DecryptByte(buffer, u"secret");
      }
      ADD_FAILURE() << "no error raised";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.Number(), 0x80040000u);
      EXPECT_EQ(e.Description(), row.description);
    }
    EXPECT_EQ(buffer, original);
    EXPECT_TRUE(service.open_handles.empty());

    std::vector<std::string> expected = {"Acquire(Oberzrnwq, 8)", "Acquire(Oberzrnwq, 0)"};
    expected.insert(expected.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(service.log, expected);
  }
}

TEST_F(CryptApiFailures, FailedCallKeepsThePasswordAsKeyText) {
  const Text expected = clsCryptAPI().EncryptString(u"plain", u"new key");
  ScriptedCryptoService service(Call::kEncrypt);
  clsCryptAPI cipher(service);
  EXPECT_THROW(cipher.EncryptString(u"plain", u"new key"), RaisedError);
  service.failing = Call::kNone;
  EXPECT_EQ(cipher.EncryptString(u"plain", u""), expected);
}

TEST_F(CryptApiFailures, IgnoredReleaseFailuresDoNotDisturbTheResult) {
  ScriptedCryptoService service(Call::kRelease);
  clsCryptAPI cipher(service);
  EXPECT_EQ(cipher.EncryptString(u"plain", u"k"), clsCryptAPI().EncryptString(u"plain", u"k"));
  EXPECT_TRUE(service.open_handles.empty());
}

TEST_F(CryptApiFailures, ConversionFailuresReleaseWhatWasObtainedAndLeaveTheBuffer) {
  // Conversions in order: the buffer to a text, the key text, the text, the result back to a
  // text, the result to bytes. The key text's conversion comes after context and hash exist.
  struct Row {
    int failing_conversion;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> acquire = {"Acquire(Oberzrnwq, 8)", "Acquire(Oberzrnwq, 0)"};
  const std::vector<std::string> all = {"CreateHash",    "HashData(6)", "DeriveKey",
                                        "Encrypt(5, 5)", "DestroyKey",  "DestroyHash",
                                        "ReleaseContext"};
  const Row rows[] = {
      {1, {}},
      {2, {"CreateHash", "DestroyHash", "ReleaseContext"}},
      {3,
       {"CreateHash", "HashData(6)", "DeriveKey", "DestroyKey", "DestroyHash", "ReleaseContext"}},
      {4, all},
      {5, all},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failing_conversion);
    testing::FlakyCodePage ansi;
    ansi.fail_calls = {row.failing_conversion};
    ScriptedCryptoService service(Call::kNone);
    clsCryptAPI cipher(service, ansi);
    const ByteBuffer original = {'p', 'l', 'a', 'i', 'n'};
    ByteBuffer buffer = original;
    try {
      cipher.EncryptByte(buffer, u"secret");
      ADD_FAILURE() << "no error raised";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.Number(), error_number::kConversion);
    }
    EXPECT_EQ(buffer, original);
    EXPECT_TRUE(service.open_handles.empty());
    std::vector<std::string> expected;
    if (!row.calls.empty()) expected = acquire;
    expected.insert(expected.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(service.log, expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Lengths: the service is told the character count, and never more bytes than the ANSI form has.

using CryptApiLengths = CryptApiScripted;

TEST_F(CryptApiLengths, CharacterCountsBoundedByTheAnsiForm) {
  // Double-byte: "\u00E9t\u00E9" is 3 characters and 5 bytes, so 3 bytes are hashed and sealed,
  // and the whole rewritten buffer comes back cut to 3 characters.
  testing::DoubleByteCodePage double_byte;
  ScriptedCryptoService wide(Call::kNone);
  const Text sealed = clsCryptAPI(wide, double_byte).EncryptString(u"\u00E9t\u00E9", u"k\u00E9y");
  EXPECT_EQ(sealed.size(), 3u);
  EXPECT_EQ(wide.log.at(3), "HashData(3)");
  EXPECT_EQ(wide.log.at(5), "Encrypt(3, 3)");

  // A form shorter than the text (here no bytes at all) is all that is handed over.
  testing::EmptyCodePage empty;
  ScriptedCryptoService narrow(Call::kNone);
  EXPECT_EQ(clsCryptAPI(narrow, empty).DecryptString(u"text", u"key"), u"");
  EXPECT_EQ(narrow.log.at(3), "HashData(0)");
  EXPECT_EQ(narrow.log.at(5), "Decrypt(0)");
}

// ---------------------------------------------------------------------------------------------
// The key container: created by the first operation, opened by every later one.

using CryptApiContainer = CryptApiTest;

TEST_F(CryptApiContainer, FirstOperationCreatesLaterOnesOpenAfterTheCreateAttemptFails) {
  ScriptedCryptoService first(Call::kNone);
  clsCryptAPI(first).EncryptString(u"abc", u"key");
#ifndef _WIN32
  // The native store is new for this test, so the create attempt succeeds.
  EXPECT_EQ(first.log.front(), "Acquire(Oberzrnwq, 8)");
  EXPECT_EQ(first.log.at(1), "CreateHash");
#endif

  ScriptedCryptoService second(Call::kNone);
  EXPECT_EQ(clsCryptAPI(second).EncryptString(u"abc", u"key"),
            clsCryptAPI().EncryptString(u"abc", u"key"));
  const std::vector<std::string> expected = {"Acquire(Oberzrnwq, 8)",
                                             "Acquire(Oberzrnwq, 0)",
                                             "CreateHash",
                                             "HashData(3)",
                                             "DeriveKey",
                                             "Encrypt(3, 3)",
                                             "DestroyKey",
                                             "DestroyHash",
                                             "ReleaseContext"};
  EXPECT_EQ(second.log, expected);
}

#ifdef _WIN32
TEST_F(CryptApiContainer, UnderWineTheContainerIsAnEmptyRegistryKeyOfTheUser) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    GTEST_SKIP() << "the key store of Windows itself keeps its own layout";
  }
  clsCryptAPI().EncryptString(u"abc", u"key text");
  HKEY container = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Crypto\\RSA\\Oberzrnwq", 0, KEY_READ,
                          &container),
            ERROR_SUCCESS);
  DWORD subkeys = 1, values = 1;
  EXPECT_EQ(RegQueryInfoKeyA(container, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);  // no key pair: the session key lives only within one operation
  RegCloseKey(container);
}
#else
TEST_F(CryptApiContainer, NativeStoreIsOwnerOnlyEmptyAndKept) {
  clsCryptAPI cipher;
  cipher.EncryptString(u"abc", u"key text");
  cipher.DecryptString(u"abc", u"");

  const std::filesystem::path file = ContainerPath("Oberzrnwq");
  struct stat info {};
  ASSERT_EQ(lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);  // no key material
  for (const auto& dir : {file.parent_path(), file.parent_path().parent_path()}) {
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
}

TEST_F(CryptApiContainer, NativeStoreNeverFollowsASymlinkAtTheContainerPath) {
  const std::filesystem::path file = ContainerPath("Oberzrnwq");
  std::filesystem::create_directories(file.parent_path());
  const std::filesystem::path elsewhere = temp_.Root() / "elsewhere";
  { std::ofstream(elsewhere) << "not ours"; }
  std::filesystem::create_symlink(elsewhere, file);

  using platform::native::ContainerResult;
  EXPECT_EQ(platform::native::CreateKeyContainer("Oberzrnwq"), ContainerResult::kExists);
  EXPECT_EQ(platform::native::OpenKeyContainer("Oberzrnwq"), ContainerResult::kFailed);
  clsCryptAPI cipher;
  try {
    cipher.EncryptString(u"abc", u"key text");
    ADD_FAILURE() << "the symlink was taken for the container";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), 0x80040000u);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not ours");
}

TEST_F(CryptApiContainer, NativeStoreTightensItsOwnDirectoriesOnly) {
  const std::filesystem::path keys = ContainerPath("Oberzrnwq").parent_path();
  std::filesystem::create_directories(keys);
  for (const auto& dir : {keys, keys.parent_path(), keys.parent_path().parent_path()}) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  clsCryptAPI cipher;
  cipher.EncryptString(u"abc", u"key text");
  struct stat info {};
  for (const auto& dir : {keys, keys.parent_path()}) {
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  // The data directory above the store is the user's to set.
  ASSERT_EQ(stat(keys.parent_path().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(CryptApiProperties, KeyTextAndItsAnsiFormAreWipedBeforeTheirMemoryIsFreed) {
#ifdef VANTREL_SANITIZER_THREAD
  GTEST_SKIP() << "operator delete cannot be watched under ThreadSanitizer";
#endif
  // The test's own copy lives on until the watch ends.
  const Text key = kPlantedKey16;
  g_unwiped_frees = 0;
  g_watch_frees = true;
  {
    clsCryptAPI cipher;
    cipher.EncryptString(u"abc", key);
    cipher.Key(u"another key text, long enough for the heap");
    cipher.EncryptString(u"abc", key);
  }
  g_watch_frees = false;
  EXPECT_EQ(g_unwiped_frees, 0);
}

TEST_F(CryptApiContainer, NativeStoreFallsBackToHomeAndKeepsTheNameInside) {
  const std::string fallback =
      (temp_.Root() / "home" / ".local" / "share" / "vantrel" / "keys").string();
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(platform::native::KeyContainerDirectory(), fallback);
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(platform::native::KeyContainerDirectory(), fallback);

  using platform::native::ContainerResult;
  EXPECT_EQ(platform::native::OpenKeyContainer("Oberzrnwq"), ContainerResult::kMissing);
  EXPECT_EQ(platform::native::CreateKeyContainer("Oberzrnwq"), ContainerResult::kOk);
  EXPECT_EQ(platform::native::CreateKeyContainer("Oberzrnwq"), ContainerResult::kExists);
  EXPECT_EQ(platform::native::OpenKeyContainer("Oberzrnwq"), ContainerResult::kOk);

  for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b", "tab\there"}) {
    EXPECT_EQ(platform::native::CreateKeyContainer(name), ContainerResult::kBadName) << name;
  }
  EXPECT_EQ(platform::native::CreateKeyContainer(std::string(256, 'x')), ContainerResult::kBadName);
  EXPECT_FALSE(
      std::filesystem::exists(temp_.Root() / "home" / ".local" / "share" / "vantrel" / "escape"));
}
#endif

}  // namespace
}  // namespace vantrel
