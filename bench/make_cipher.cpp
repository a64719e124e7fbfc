// Writes the cipher buffer of a sealing of N plain bytes ('a'..'z') under a key text to standard
// output, for the memory benchmark: a text that long never comes out of Encriptar free of U+0000,
// but the tool opens any cipher buffer. Usage: vantrel_make_cipher N KEY
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utf.h"
#include "skipjack/clsSkipjack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantrel_make_cipher N KEY\n");
    return 2;
  }
  const std::size_t n = std::strtoull(argv[1], nullptr, 10);
  vantrel::ByteBuffer bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i * 7 % 26);
  vantrel::clsSkipjack cipher;
  cipher.EncryptByte(bytes, vantrel::Utf16(argv[2]));
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
