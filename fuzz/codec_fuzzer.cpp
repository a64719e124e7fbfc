// The tool's decoders of outside input: base64, hex, white space trimming, and the UTF-8 plain
// and cipher texts. Whatever decodes encodes back to the same bytes, a failure names an offset
// inside its input, only the tool's input error is ever raised, and the plain text read in parts
// gives what it gives read whole; every vector path of base64 codes as the portable one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/errors.h"
#include "cli/plain_bytes.h"
#include "common/utf.h"
#include "engine/codec.h"
#include "engine/plain_text.h"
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

  // Every vector path of base64 gives the portable path's bytes, digits and failure.
  FUZZ_CHECK(ForceCodecPath(CodecPath::kPortable));
  DecodeFailure portable_failure;
  const auto portable = DecodeBase64(input, &portable_failure);
  const std::string portable_digits = EncodeBase64(bytes);
  for (CodecPath path : {CodecPath::kSse, CodecPath::kAvx2}) {
    if (!ForceCodecPath(path)) continue;
    DecodeFailure path_failure;
    FUZZ_CHECK(DecodeBase64(input, &path_failure) == portable);
    FUZZ_CHECK(path_failure.offset == portable_failure.offset &&
               path_failure.reason == portable_failure.reason);
    FUZZ_CHECK(EncodeBase64(bytes) == portable_digits);
  }
  ForceCodecPath(std::nullopt);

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

  // Parts of 1 to 8 bytes, as the first byte says.
  const std::size_t part = size == 0 ? 1 : 1 + data[0] % 8;
  for (bool lossy : {false, true}) {
    std::string whole_error;
    ByteBuffer whole_bytes;
    std::size_t whole_units = 0;
    try {
      const Text plain = DecodePlainText(input, lossy);
      FUZZ_CHECK(ToUtf8(plain) == input);
      if (!lossy) FUZZ_CHECK(!FirstLostCharacter(plain));
      whole_bytes = platform::CodePage1252().ToBytes(plain);
      whole_units = plain.size();
    } catch (const InputError& e) {
      whole_error = e.what();
    }
    PlainBytes in_parts(platform::CodePage1252(), 1252, lossy);
    try {
      for (std::size_t at = 0; at < size; at += part) in_parts.Append(input.substr(at, part));
      in_parts.Finish();
      FUZZ_CHECK(whole_error.empty() && in_parts.Bytes() == whole_bytes &&
                 in_parts.Units() == static_cast<std::int64_t>(whole_units));
    } catch (const InputError& e) {
      FUZZ_CHECK(whole_error == e.what());
    }
  }
  try {
    FUZZ_CHECK(ToUtf8(DecodeCipherCharacters(input)) == input);
  } catch (const InputError&) {
    FUZZ_CHECK(!FromUtf8(input).has_value());
  }
  return 0;
}
