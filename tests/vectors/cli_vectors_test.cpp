// The vectors of tests/vectors/ through the real vantrel binary: each record opens to its plain
// text with status 0, and each refused one exits 1 with its error and writes nothing. Also the
// one bad input of the bad-inputs table in docs/format.md that the tool's own tests leave out: an
// unreadable key file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/utf.h"
#include "platform/ansi.h"
#include "tests/cli_process.h"
#include "tests/test_support.h"
#include "tests/vectors/vector_file.h"

namespace vantrel {
namespace {

using testing::ProcessRequest;
using testing::ProcessResult;
using testing::ReadVectors;
using testing::Vector;
using testing::VectorPath;

std::string Utf8Of(const ByteBuffer& cp1252) {
  return ToUtf8(platform::CodePage1252().ToText(cp1252));
}

std::string Lower(std::string hex) {
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// Each run is a fresh object, so a record that reuses the object before it gets that key again.
ProcessResult Decrypt(const ByteBuffer& key, const ByteBuffer& cipher) {
  ProcessRequest request;
  request.args = {"decrypt", "--format", "hex"};
  if (key.empty()) {
    request.args.push_back("--pass=pass:");
  } else {
    request.args.push_back("--pass=env:VANTREL_VECTOR_KEY");
    request.env.push_back({"VANTREL_VECTOR_KEY", Utf8Of(key)});
  }
  std::string hex = testing::Hex(cipher);
  std::erase(hex, ' ');
  request.input = Lower(hex) + "\n";
  return testing::RunVantrel(request);
}

TEST(CliVectors, EveryRecordOpensToItsPlainText) {
  const std::vector<Vector> sealed = ReadVectors(VectorPath("sealed.txt"));
  ASSERT_FALSE(sealed.empty());
  ByteBuffer key;
  for (const Vector& v : sealed) {
    if (!v.key.empty() || !v.same_object) key = v.key;
    const ProcessResult r = Decrypt(key, v.cipher);
    EXPECT_EQ(r.exit_code, 0) << v.name << ": " << r.err;
    EXPECT_EQ(r.out, Utf8Of(v.plain)) << v.name;
  }
}

TEST(CliVectors, EveryRefusedBufferExitsWithItsError) {
  const std::vector<Vector> rejected = ReadVectors(VectorPath("rejected.txt"));
  ASSERT_FALSE(rejected.empty());
  for (const Vector& v : rejected) {
    const ProcessResult r = Decrypt(v.key, v.cipher);
    char number[16];
    std::snprintf(number, sizeof number, "0x%08x", v.error_number);
    EXPECT_EQ(r.exit_code, 1) << v.name;
    // The tool adds a line on what else may have gone wrong.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "vantrel: error " + std::string(number) + ": " + v.error + "\n")
        << v.name;
    EXPECT_EQ(r.out, "") << v.name;
  }
}

// The batch mode's threads against the records of one key, many times over: every line opens to
// its own plain text, in input order. Labelled threads, so the ThreadSanitizer run takes it.
TEST(CliBatchVectors, ManyThreadsOpenEveryRecordInOrder) {
  const ByteBuffer key = {'V', 'a', 'n', 't', 'r', 'e', 'l', '-', '1', '0'};
  std::string input, expected;
  for (int round = 0; round < 40; ++round) {
    for (const Vector& v : ReadVectors(VectorPath("sealed.txt"))) {
      const bool one_line = std::find(v.plain.begin(), v.plain.end(), '\n') == v.plain.end() &&
                            std::find(v.plain.begin(), v.plain.end(), '\r') == v.plain.end();
      if (v.key != key || v.same_object || !one_line) continue;
      std::string hex = testing::Hex(v.cipher);
      std::erase(hex, ' ');
      input += Lower(hex) + "\n";
      expected += Utf8Of(v.plain) + "\n";
    }
  }
  ProcessRequest request;
  request.args = {
      "decrypt", "--lines", "--jobs", "4", "--format", "hex", "--pass=env:VANTREL_VECTOR_KEY"};
  request.env.push_back({"VANTREL_VECTOR_KEY", Utf8Of(key)});
  request.input = input;
  const ProcessResult r = testing::RunVantrel(request);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == expected) << "the batch gave other lines or another order";
}

TEST(CliVectors, UnreadableKeyFileIsRefusedAndNothingIsWritten) {
  // A directory is a key file that exists but cannot be read, for root as for anyone.
  const std::string dir = VANTREL_VECTOR_DIR;
  ProcessRequest request;
  request.args = {"decrypt", "--format", "hex", "--pass", "file:" + dir};
  request.input = "00112233445566778899aabbccddeeff\n";
  const ProcessResult r = testing::RunVantrel(request);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("'" + dir + "'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vantrel
