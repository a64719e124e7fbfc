// clsCryptAPI when the cryptographic service fails: every failing call with its release order,
// and the lengths the service is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "cryptoapi/clsCryptAPI.h"
#include "tests/cryptoapi_fixture.h"

namespace vantrel {
namespace {

namespace crypt = platform::crypt;

// ---------------------------------------------------------------------------------------------
// Failures, one chosen call of the service at a time.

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

}  // namespace
}  // namespace vantrel
