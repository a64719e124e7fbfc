// clsCryptAPI and the cryptographic service behind it: reference vectors of advapi32 and the
// properties of the cipher. Natively each test gets its own key store in a temporary data
// directory; on Windows the container lies in the user's key store (under Wine, the prefix's
// registry).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/utf.h"
#include "cryptoapi/clsCryptAPI.h"
#include "platform/ansi.h"
#include "platform/crypto_service.h"
#include "tests/cryptoapi_fixture.h"
#include "tests/cryptoapi_vectors.h"
#include "tests/sanitizer.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <new>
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

#ifndef _WIN32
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

#endif

}  // namespace
}  // namespace vantrel
