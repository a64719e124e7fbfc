// EncryptByte and DecryptByte at 64 B, 4 KiB and 1 MiB of plain bytes: the cipher object over the
// fast transform against the same object over the reference (working-table) transform.
#include <random>

#include "bench/cpu_clock.h"
#include "skipjack/clsSkipjack.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel::bench {
namespace {

// Times calls that rewrite their buffer in place, so each pass first copies in fresh input, and
// that copy counts in the measured time. Input is built before the loop from one fixed seed, which
// gives both cipher types the same plain bytes at a given size.
const Text kKey = u"a benchmark key";

ByteBuffer PlainBytes(std::size_t n) {
  std::mt19937 gen(3);
  ByteBuffer out(n);
  // The cast keeps the low 8 bits of each 32-bit draw: 0x12345678 gives 0x78.
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

template <class Cipher>
void BM_EncryptByte(benchmark::State& state) {
  Cipher cipher;
  const ByteBuffer plain = PlainBytes(static_cast<std::size_t>(state.range(0)));
  ByteBuffer buffer;
  for (auto _ : state) {
    // Without this copy the second pass would encrypt the first pass's output.
    buffer.assign(plain.begin(), plain.end());
    cipher.EncryptByte(buffer, kKey);
    benchmark::DoNotOptimize(buffer.data());
  }
  ReportBytes(state, state.range(0));
}

template <class Cipher>
void BM_DecryptByte(benchmark::State& state) {
  Cipher cipher;
  ByteBuffer sealed = PlainBytes(static_cast<std::size_t>(state.range(0)));
  // Sealed once, untimed, with the key the loop opens it with.
  cipher.EncryptByte(sealed, kKey);
  ByteBuffer buffer;
  for (auto _ : state) {
    buffer.assign(sealed.begin(), sealed.end());
    cipher.DecryptByte(buffer, kKey);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Counts plain bytes, not sealed.size(), so the rate compares directly with BM_EncryptByte's.
  ReportBytes(state, state.range(0));
}

BENCHMARK(BM_EncryptByte<clsSkipjack>)
    ->Name("BM_EncryptByte_Fast")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(1 << 20);
BENCHMARK(BM_EncryptByte<reference::ReferenceSkipjack>)
    ->Name("BM_EncryptByte_Plain")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(1 << 20);
BENCHMARK(BM_DecryptByte<clsSkipjack>)
    ->Name("BM_DecryptByte_Fast")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(1 << 20);
// Keep these sizes equal to the Fast ones: rows compare only at the same argument.
BENCHMARK(BM_DecryptByte<reference::ReferenceSkipjack>)
    ->Name("BM_DecryptByte_Plain")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(1 << 20);

}  // namespace
}  // namespace vantrel::bench
