// The tool's decoders of outside input: base64, hex, white space trimming, and the UTF-8 plain
// and cipher texts. Whatever decodes encodes back to the same bytes, a failure names an offset
// inside its input, and only the tool's input error is ever raised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/codec.h"
#include "cli/errors.h"
#include "cli/plain_text.h"
#include "common/utf.h"
#include "fuzz/fuzz_check.h"
#include "platform/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  using namespace vantrel::cli;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ByteBuffer bytes(data, data + size);

  DecodeFailure failure;
  if (const auto b = DecodeBase64(input, &failure)) {
    FUZZ_CHECK(DecodeBase64(EncodeBase64(*b), nullptr) == b);
    FUZZ_CHECK(b->size() <= size);
  } else {
    FUZZ_CHECK(failure.offset <= size && !failure.reason.empty());
  }
  FUZZ_CHECK(DecodeBase64(EncodeBase64(bytes), nullptr) == bytes);

  failure = {};
  if (const auto h = DecodeHex(input, &failure)) {
    std::string lower(input);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    FUZZ_CHECK(EncodeHex(*h) == lower);
  } else {
    FUZZ_CHECK(failure.offset <= size && !failure.reason.empty());
  }
  FUZZ_CHECK(DecodeHex(EncodeHex(bytes), nullptr) == bytes);

  std::size_t skipped = size + 1;
  const std::string_view trimmed = TrimWhiteSpace(input, &skipped);
  FUZZ_CHECK(skipped + trimmed.size() <= size && input.substr(skipped, trimmed.size()) == trimmed);

  for (bool lossy : {false, true}) {
    try {
      const Text plain = DecodePlainText(input, lossy);
      FUZZ_CHECK(ToUtf8(plain) == input);
      if (!lossy) FUZZ_CHECK(!FirstLostCharacter(plain));
    } catch (const InputError&) {
    }
  }
  try {
    FUZZ_CHECK(ToUtf8(DecodeCipherCharacters(input)) == input);
  } catch (const InputError&) {
    FUZZ_CHECK(!FromUtf8(input).has_value());
  }
  return 0;
}
