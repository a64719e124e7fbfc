// Code page 1252 both ways: any bytes come back exactly, and any UTF-16 text keeps its length,
// every character the code page has comes back and every other one turns into another (the "?"
// or the look-alike that Windows picks).
#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "fuzz/fuzz_check.h"
#include "platform/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const platform::AnsiCodePage& cp = platform::CodePage1252();
  const Text from_bytes = cp.ToText({data, size});
  FUZZ_CHECK(from_bytes.size() == size);
  FUZZ_CHECK(cp.ToBytes(from_bytes) == ByteBuffer(data, data + size));

  Text text;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const ByteBuffer bytes = cp.ToBytes(text);
  FUZZ_CHECK(bytes.size() == text.size());
  const Text back = cp.ToText(bytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (platform::RepresentableIn1252(text[i])) {
      FUZZ_CHECK(back[i] == text[i]);
    } else {
      FUZZ_CHECK(back[i] != text[i]);
    }
  }
  return 0;
}
