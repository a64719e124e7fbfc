// The vectors of tests/vectors/, made without the library's cipher code: every sealing with its
// injected draws gives the recorded cipher buffer byte for byte, every record opens to its plain
// bytes, and every refused buffer raises its error and stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "platform/ansi.h"
#include "skipjack/clsSkipjack.h"
#include "tests/test_support.h"
#include "tests/vectors/vector_file.h"

namespace vantrel {
namespace {

using testing::Hex;
using testing::ReadVectors;
using testing::ScriptedSource;
using testing::Vector;
using testing::VectorPath;

// The file is read once, on the first call, and kept until the program ends, so the references
// that tests take into it stay valid.
const std::vector<Vector>& Sealed() {
  static const std::vector<Vector> v = ReadVectors(VectorPath("sealed.txt"));
  return v;
}
const std::vector<Vector>& Rejected() {
  static const std::vector<Vector> v = ReadVectors(VectorPath("rejected.txt"));
  return v;
}

// Cipher buffers pass through here as well as keys and plain text, since the string methods take a
// sealed buffer as text, one code page 1252 character for each byte.
Text AsText(const ByteBuffer& bytes) {
  return platform::CodePage1252().ToText(bytes);
}

// The draws of a record, then draws that keep any further candidate apart from it.
ScriptedSource SourceFor(const Vector& v) {
  // A record without draws is only opened, never sealed.
  if (!v.draws) return ScriptedSource();
  // The bit patterns are reinterpreted, not converted, so each draw is exact to the last bit:
  // 0x3F000000 becomes 0.5f.
  return ScriptedSource(
      {std::bit_cast<float>((*v.draws)[0]), std::bit_cast<float>((*v.draws)[1]), 0.125f, 0.625f});
}

// Brings an object to the state its record expects: the records it continues, opened in turn.
template <typename Open>
void OpenRecordsBefore(std::size_t index, const Open& open) {
  // If records 4 and 5 continue an object that record 3 began, index 5 opens 3, then 4, and leaves
  // 5 to the caller. The first record of the file must not be a continuing one, since index - 1
  // would wrap at 0.
  if (!Sealed()[index].same_object) return;
  OpenRecordsBefore(index - 1, open);
  open(Sealed()[index - 1]);
}

// GoogleTest takes only letters, digits and underscores here, so plain-length-0 runs as
// plain_length_0. Names must stay distinct after the change.
std::string TestName(const std::vector<Vector>& file, std::size_t index) {
  std::string name = file[index].name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The parameter is an index rather than a record, so that a test can reach the records before its
// own.
class Opens : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Opens, SealsAndOpensAsRecorded) {
  const Vector& v = Sealed()[GetParam()];
  const Text key = AsText(v.key);

  ScriptedSource source = SourceFor(v);
  const platform::Services services{&platform::CodePage1252(), &source};
  clsSkipjack skipjack(services);
  OpenRecordsBefore(GetParam(), [&](const Vector& before) {
    ByteBuffer b = before.cipher;
    skipjack.DecryptByte(b, AsText(before.key));
  });
  // Sealing comes before this record's own opening, while the object has seen only the records it
  // continues.
  if (v.draws) {
    ByteBuffer b = v.plain;
    skipjack.EncryptByte(b, key);
    EXPECT_EQ(Hex(b), Hex(v.cipher)) << "sealing with the recorded draws";
  }
  // DecryptByte works in place, so it gets a copy and the record stays intact for the checks
  // below.
  ByteBuffer opened = v.cipher;
  skipjack.DecryptByte(opened, key);
  EXPECT_EQ(Hex(opened), Hex(v.plain)) << "DecryptByte";
  EXPECT_EQ(ToUtf8(skipjack.DecryptString(AsText(v.cipher), key)), ToUtf8(AsText(v.plain)));

  // The second class starts from a new object, so the earlier records are replayed on it too.
  clsVantrel vantrel(services);
  OpenRecordsBefore(GetParam(), [&](const Vector& before) {
    vantrel.Desencriptar(AsText(before.cipher), AsText(before.key));
  });
  EXPECT_EQ(ToUtf8(vantrel.Desencriptar(AsText(v.cipher), key)), ToUtf8(AsText(v.plain)));
  // A record whose cipher holds a zero byte is held to its recorded bytes through EncryptByte
  // alone.
  if (v.draws && std::find(v.cipher.begin(), v.cipher.end(), 0) == v.cipher.end()) {
    // A new source starts again at the recorded draws, as the one above has already served
    // EncryptByte.
    ScriptedSource own = SourceFor(v);
    clsVantrel fresh({&platform::CodePage1252(), &own});
    OpenRecordsBefore(GetParam(), [&](const Vector& before) {
      fresh.Desencriptar(AsText(before.cipher), AsText(before.key));
    });
    EXPECT_EQ(Hex(platform::CodePage1252().ToBytes(fresh.Encriptar(AsText(v.plain), key))),
              Hex(v.cipher))
        << "Encriptar with the recorded draws";
  }
}

// The range excludes its end: three records give the indexes 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Vectors, Opens, ::testing::Range<std::size_t>(0, Sealed().size()),
                         [](const auto& info) { return TestName(Sealed(), info.param); });

class Refused : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Refused, RaisesItsErrorAndLosesNothing) {
  const Vector& v = Rejected()[GetParam()];
  const Text key = AsText(v.key);
  ScriptedSource source;
  const platform::Services services{&platform::CodePage1252(), &source};

  clsSkipjack skipjack(services);
  // The copy is compared with the record after the throw, which shows whether a failed opening
  // altered it.
  ByteBuffer b = v.cipher;
  try {
    skipjack.DecryptByte(b, key);
    // Reached only when nothing was thrown; an exception of another type leaves the test body and
    // fails it too.
    ADD_FAILURE() << "DecryptByte opened it to " << Hex(b);
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), v.error_number);
    EXPECT_EQ(ToUtf8(e.Description()), v.error);
  }
  EXPECT_EQ(Hex(b), Hex(v.cipher)) << "the refused buffer changed";

  clsVantrel vantrel(services);
  // The same number and description are expected through the text interface.
  try {
    vantrel.Desencriptar(AsText(v.cipher), key);
    ADD_FAILURE() << "Desencriptar opened it";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), v.error_number);
    EXPECT_EQ(ToUtf8(e.Description()), v.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Refused, ::testing::Range<std::size_t>(0, Rejected().size()),
                         [](const auto& info) { return TestName(Rejected(), info.param); });

// The files cover what they are meant to: a reader that skipped records would pass vacuously.
TEST(VectorFiles, HoldTheCasesTheyName) {
  auto has = [](const std::vector<Vector>& file, const std::string& name) {
    return std::any_of(file.begin(), file.end(), [&](const Vector& v) { return v.name == name; });
  };
  // Names are compared in the file's own spelling, with hyphens. The forged differences 12 and 19
  // must open while 11 and 20 below must be refused, so both edges of the accepted range are
  // tested from both sides.
  for (const char* name : {"plain-length-0", "plain-length-20", "plain-length-40", "key-length-0",
                           "key-length-255", "key-c1-bytes-all", "rekey-case-only",
                           "cipher-holds-nul", "forged-t-minus-n-12", "forged-t-minus-n-19"}) {
    EXPECT_TRUE(has(Sealed(), name)) << name;
  }
  for (const char* name : {"forged-t-minus-n-11", "forged-t-minus-n-20", "forged-length-int-min",
                           "forged-length-int-max", "buffer-length-0"}) {
    EXPECT_TRUE(has(Rejected(), name)) << name;
  }
}

}  // namespace
}  // namespace vantrel
