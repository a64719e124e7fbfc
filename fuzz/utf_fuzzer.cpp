// UTF-8 and UTF-16 both ways: valid UTF-8 comes back byte for byte, invalid UTF-8 is refused at
// an offset inside the input, and any UTF-16 text comes back with only lone surrogates replaced.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/types.h"
#include "common/utf.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const std::string_view utf8(reinterpret_cast<const char*>(data), size);
  std::size_t bad = size + 1;
  const std::optional<Text> decoded = FromUtf8(utf8, &bad);
  if (decoded) {
    FUZZ_CHECK(ToUtf8(*decoded) == utf8);
  } else {
    FUZZ_CHECK(bad < size);
    // The offset names the start of the broken sequence or a byte inside it: what comes before
    // that sequence is valid on its own.
    bool valid_before = false;
    for (std::size_t k = bad >= 3 ? bad - 3 : 0; k <= bad; ++k) {
      valid_before = valid_before || FromUtf8(utf8.substr(0, k)).has_value();
    }
    FUZZ_CHECK(valid_before);
  }

  Text text;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const std::optional<Text> round = FromUtf8(ToUtf8(text));
  FUZZ_CHECK(round.has_value());
  Text expected = text;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char16_t c = expected[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 &&
        expected[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      expected[i] = 0xFFFD;
    }
  }
  FUZZ_CHECK(*round == expected);
  return 0;
}
