// DecryptByte, DecryptByteMany, DecryptString and Desencriptar on any bytes under any key text.
// The fast transform and the reference transform must agree on every outcome, the batch and the
// text operations must agree with the byte operation, and a refused buffer must come back
// exactly as it went in.
//
// Input: byte 0 is the key length, the key's code page 1252 bytes follow, byte after them says
// how often the rest is repeated (1..16), so short inputs reach the six-lane path of long buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/raised_error.h"
#include "component/clsVantrel.h"
#include "fuzz/fuzz_check.h"
#include "platform/ansi.h"
#include "skipjack/clsSkipjack.h"
#include "skipjack/skipjack_entries.h"
#include "tests/reference/skipjack_reference.h"
#include "tests/test_support.h"

namespace vantrel {
namespace {

struct Outcome {
  ByteBuffer bytes;  // the plain bytes, or the buffer as a failure left it
  std::optional<std::uint32_t> error;
  Text description;
  bool operator==(const Outcome&) const = default;
};

template <typename Cipher>
Outcome Open(Cipher& cipher, const ByteBuffer& buffer, const Text& key) {
  Outcome out{buffer, std::nullopt, {}};
  try {
    cipher.DecryptByte(out.bytes, key);
  } catch (const RaisedError& e) {
    out.error = e.Number();
    out.description = e.Description();
  }
  return out;
}

}  // namespace
}  // namespace vantrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  if (size < 2) return 0;
  const std::size_t key_length = std::min<std::size_t>(data[0], size - 2);
  const platform::AnsiCodePage& cp = platform::CodePage1252();
  const Text key = cp.ToText({data + 1, key_length});
  const std::size_t repeat = data[1 + key_length] % 16 + 1;
  ByteBuffer buffer;
  for (std::size_t i = 0; i < repeat; ++i)
    buffer.insert(buffer.end(), data + 2 + key_length, data + size);

  testing::ScriptedSource source;
  const platform::Services services{&cp, &source};
  clsSkipjack fast(services);
  reference::ReferenceSkipjack plain(services);
  const Outcome a = Open(fast, buffer, key);
  FUZZ_CHECK(a == Open(plain, buffer, key));
  if (a.error) FUZZ_CHECK(a.bytes == buffer);
  // The same objects again with an empty key: the key they remember opens alike.
  FUZZ_CHECK(Open(fast, buffer, Text()) == a);
  FUZZ_CHECK(Open(plain, buffer, Text()) == a);

  // Side by side with a shortened and a damaged copy, each opens as it would on its own.
  std::vector<ByteBuffer> many{
      buffer, ByteBuffer(buffer.begin(), buffer.begin() + buffer.size() / 16 * 8), buffer};
  if (!many[2].empty()) many[2][many[2].size() / 2] ^= 0x40;
  const std::vector<ByteBuffer> given = many;
  std::vector<std::optional<RaisedError>> errors;
  clsSkipjack batch(services);
  SkipjackEntries::DecryptByteMany(batch, many, key, errors);
  FUZZ_CHECK(errors.size() == many.size());
  for (std::size_t i = 0; i < many.size(); ++i) {
    clsSkipjack single(services);
    const Outcome expected = Open(single, given[i], key);
    FUZZ_CHECK(many[i] == expected.bytes);
    FUZZ_CHECK(errors[i].has_value() == expected.error.has_value());
    if (errors[i]) {
      FUZZ_CHECK(errors[i]->Number() == *expected.error &&
                 errors[i]->Description() == expected.description);
    }
  }

  const Text cipher_text = cp.ToText(buffer);
  clsVantrel vantrel(services);
  try {
    const Text opened = vantrel.Desencriptar(cipher_text, key);
    FUZZ_CHECK(!a.error && opened == cp.ToText(a.bytes));
  } catch (const RaisedError& e) {
    FUZZ_CHECK(a.error == e.Number() && a.description == e.Description());
  }
  try {
    clsSkipjack again(services);
    const Text opened = again.DecryptString(cipher_text, key);
    FUZZ_CHECK(!a.error && opened == cp.ToText(a.bytes));
  } catch (const RaisedError& e) {
    FUZZ_CHECK(a.error == e.Number());
  }
  return 0;
}
