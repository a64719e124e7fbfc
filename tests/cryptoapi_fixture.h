/*
 * Tests that derive from the fixture run with the data and home directories moved to scratch
 * space, and get both environment variables back afterwards. The scripted service stands between
 * the code under test and the real service: an override that can fail logs its call, checks the
 * arguments that must stay constant, then returns false or forwards. Handles the real service
 * hands out enter one shared set and leave it on release. A test can therefore compare the order
 * of calls in the log and check that the set is empty again, including after a failure halfway.
 */
#pragma once
// What the clsCryptAPI tests share: a fresh key store per test, and a cryptographic service that
// forwards to the system's, logs every call and fails one chosen call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/types.h"
#include "platform/ansi.h"
#include "platform/crypto_service.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include "tests/scratch_directory.h"
#endif

namespace vantrel {

// Lower-case hex without spaces, as the reference vectors are written.
inline std::string Hex(const ByteBuffer& bytes) {
  return testing::Hex(bytes, true);
}

// Turns the raw bytes of a vector into text through the system code page, so that keys and cipher
// bytes can be handed to methods that take or return text.
inline Text AnsiText(const std::string& hex) {
  return platform::SystemAnsiCodePage().ToText(testing::FromHex(hex));
}

// Natively, points XDG_DATA_HOME at a fresh directory for the test, so no test touches the user's
// own key store and every test starts without the container.
class CryptApiTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  // Both old values are saved before either is overwritten. HOME moves too, so code that looks
  // there instead of in XDG_DATA_HOME also stays inside the scratch directory.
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

  // Only builds the path below the redirected data directory; it neither creates the file nor
  // checks that it exists.
  std::filesystem::path ContainerPath(const char* name) const {
    return temp_.Root() / "data" / "vantrel" / "keys" / name;
  }

  testing::ScratchDirectory temp_;

 private:
  static void SaveVariable(const char* name, std::optional<std::string>& saved) {
    const char* value = std::getenv(name);
    // The value is copied because a later setenv may invalidate the pointer from getenv. An unset
    // variable leaves the optional empty, which differs from a variable set to an empty string.
    if (value != nullptr) saved = value;
  }
  static void RestoreVariable(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      // A variable that was unset before the test is removed again rather than left as an empty
      // string.
      unsetenv(name);
    }
  }

  std::optional<std::string> saved_data_home_;
  std::optional<std::string> saved_home_;
#endif
};

// Failures, through a service that forwards to the system's and fails one chosen call.
enum class Call {
  // No override compares against this value, so every call is forwarded.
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

  bool AcquireContext(platform::CryptContext* context, const char* container, const char* provider,
                      std::uint32_t provider_type, std::uint32_t flags) override {
    // Logging comes before the failure check, so a call that is made to fail still appears in the
    // log. The container name must not be null, since a std::string is built from it.
    log.push_back("Acquire(" + std::string(container) + ", " + std::to_string(flags) + ")");
    EXPECT_STREQ(provider, "Microsoft Base Cryptographic Provider v1.0");
    EXPECT_EQ(provider_type, 1u);
    // Returns before forwarding, so the real service opens nothing and the caller's context
    // variable keeps its value.
    if (failing == Call::kAcquire) return false;
    const bool ok = real_.AcquireContext(context, container, provider, provider_type, flags);
    return Obtained(ok, *context);
  }
  bool CreateHash(platform::CryptContext context, std::uint32_t algorithm, platform::CryptKey key,
                  std::uint32_t flags, platform::CryptHash* hash) override {
    log.push_back("CreateHash");
    EXPECT_EQ(algorithm, 0x8003u);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kCreateHash) return false;
    const bool ok = real_.CreateHash(context, algorithm, key, flags, hash);
    return Obtained(ok, *hash);
  }
  bool HashData(platform::CryptHash hash, const std::uint8_t* data, std::uint32_t length,
                std::uint32_t flags) override {
    // Only the length goes into the log, not the hashed bytes.
    log.push_back("HashData(" + std::to_string(length) + ")");
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kHashData) return false;
    return real_.HashData(hash, data, length, flags);
  }
  bool DeriveKey(platform::CryptContext context, std::uint32_t algorithm, platform::CryptHash hash,
                 std::uint32_t flags, platform::CryptKey* key) override {
    log.push_back("DeriveKey");
    EXPECT_EQ(algorithm, 0x6801u);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kDeriveKey) return false;
    const bool ok = real_.DeriveKey(context, algorithm, hash, flags, key);
    return Obtained(ok, *key);
  }
  bool Encrypt(platform::CryptKey key, platform::CryptHash hash, bool final, std::uint32_t flags,
               std::uint8_t* data, std::uint32_t* data_length,
               std::uint32_t buffer_length) override {
    // Both lengths are logged before forwarding, because the real call may change *data_length.
    // Five bytes in a buffer of five give "Encrypt(5, 5)".
    log.push_back("Encrypt(" + std::to_string(*data_length) + ", " + std::to_string(buffer_length) +
                  ")");
    EXPECT_EQ(hash, 0u);
    EXPECT_TRUE(final);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kEncrypt) return false;
    return real_.Encrypt(key, hash, final, flags, data, data_length, buffer_length);
  }
  bool Decrypt(platform::CryptKey key, platform::CryptHash hash, bool final, std::uint32_t flags,
               std::uint8_t* data, std::uint32_t* data_length) override {
    log.push_back("Decrypt(" + std::to_string(*data_length) + ")");
    EXPECT_EQ(hash, 0u);
    EXPECT_TRUE(final);
    EXPECT_EQ(flags, 0u);
    if (failing == Call::kDecrypt) return false;
    return real_.Decrypt(key, hash, final, flags, data, data_length);
  }
  bool DestroyKey(platform::CryptKey key) override {
    log.push_back("DestroyKey");
    // The real release runs even when releases are set to fail, so the simulated failure leaks no
    // handle.
    return Released(real_.DestroyKey(key), key);
  }
  bool DestroyHash(platform::CryptHash hash) override {
    log.push_back("DestroyHash");
    return Released(real_.DestroyHash(hash), hash);
  }
  bool ReleaseContext(platform::CryptContext context, std::uint32_t flags) override {
    log.push_back("ReleaseContext");
    EXPECT_EQ(flags, 0u);
    return Released(real_.ReleaseContext(context, flags), context);
  }

  Call failing;
  std::vector<std::string> log;
  // Handles obtained and not yet released; empty after every operation.
  std::set<std::uintptr_t> open_handles;

 private:
  // Contexts, hashes and keys share one set, which relies on their numeric values differing while
  // they are open. A failed call adds nothing.
  bool Obtained(bool ok, std::uintptr_t handle) {
    if (ok) open_handles.insert(handle);
    return ok;
  }
  bool Released(bool ok, std::uintptr_t handle) {
    EXPECT_TRUE(ok) << "released a handle the service did not know";
    // Erasing returns 0 for a handle that was released twice or never obtained, which fails the
    // test here.
    EXPECT_EQ(open_handles.erase(handle), 1u) << "released a handle that was not obtained";
    // The checks above look at the real result; only the value returned to the caller is turned
    // into a failure.
    return failing == Call::kRelease ? false : ok;
  }

  platform::CryptoService& real_ = platform::SystemCryptoService();
};

}  // namespace vantrel
