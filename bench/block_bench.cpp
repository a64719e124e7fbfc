// The block transform: one block at a time (ns/block), and CBC over 1 MiB beside Crypto++'s
// SKIPJACK in CBC mode on the same bytes and 10-byte key.
#include <cryptopp/modes.h>
#include <cryptopp/skipjack.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/cpu_clock.h"
#include "common/types.h"
#include "skipjack/cbc.h"
#include "skipjack/kernels.h"
#include "skipjack/skipjack_block.h"
#include "skipjack/skipjack_fast.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel::bench {
namespace {

using namespace vantrel::skipjack;
using reference::DecryptBlock;
using reference::DecryptTable;
using reference::EncryptBlock;
using reference::EncryptTable;

// 1 << 20 is 1,048,576 bytes, exactly 131,072 blocks of 8, so the CBC runs never meet a partial
// block.
constexpr std::size_t kCbcBytes = 1 << 20;
const std::uint8_t kKey10[10] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};

// The default initialisers fill f and schedule before the constructor body runs, and FoldKey needs
// both. All the forms derive from the same key, so the table, row and CBC benchmarks do their work
// under equal key material.
struct Keys {
  FTable f = FTableFromHex(kFTableHex);
  KeySchedule schedule = BuildKeySchedule(kKey10, 10);
  FoldedKey folded;
  FastTransform fast;
  reference::ReferenceTransform plain;
  Keys() {
    FoldKey(f, schedule, folded);
    fast.SetSchedule(schedule);
    plain.SetSchedule(schedule);
  }
};
// Built on the first call and then shared read-only, so later calls cost no key setup.
const Keys& TheKeys() {
  static const Keys keys;
  return keys;
}

// The generator's sequence is fixed by the seed, so the CBC benchmarks, which all pass seed 1,
// start from identical buffers.
ByteBuffer RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  ByteBuffer out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Crypto++ writes the key and every block byte-reversed against the published order.
ByteBuffer ReverseBlocks(ByteBuffer bytes) {
  // Reverses within each block and leaves the order of the blocks alone: bytes 0..7 become 7..0. A
  // tail shorter than 8 bytes would stay as it is. Applying the function twice restores the input,
  // which is why it serves both to prepare data for Crypto++ and to read its results.
  for (std::size_t off = 0; off + 8 <= bytes.size(); off += 8) {
    std::reverse(bytes.begin() + off, bytes.begin() + off + 8);
  }
  return bytes;
}

// The static array keeps the returned pointer valid after the call. Each call rewrites it with the
// same bytes, 0x11 first and 0x00 last.
const CryptoPP::byte* ReversedKey() {
  static CryptoPP::byte key[10];
  std::reverse_copy(kKey10, kKey10 + 10, key);
  return key;
}

// EncryptCbc and DecryptCbc are given no IV, so Crypto++ gets zeros: XORed into the first block,
// they leave it unchanged.
const CryptoPP::byte kZeroIv[8] = {};

// Every implementation must give the same cipher bytes before any of them is timed.
bool ImplementationsAgree() {
  const ByteBuffer plain = RandomBytes(4096, 7);
  ByteBuffer fast = plain, reference = plain;
  EncryptCbc(TheKeys().fast, fast);
  EncryptCbc(TheKeys().plain, reference);
  CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Encryption enc(ReversedKey(), 10, kZeroIv);
  // Reversing whole blocks does not disturb the chaining, because XOR works byte by byte: reversed
  // inputs give the reversed XOR. One reversal before and one after are therefore enough to
  // compare.
  ByteBuffer theirs = ReverseBlocks(plain);
  enc.ProcessData(theirs.data(), theirs.data(), theirs.size());
  // The comparison reverses a copy, so theirs stays in Crypto++'s order and can go straight into
  // the decryption below.
  if (fast != reference || ReverseBlocks(theirs) != fast) return false;
  DecryptCbc(TheKeys().fast, fast);
  DecryptCbc(TheKeys().plain, reference);
  CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Decryption dec(ReversedKey(), 10, kZeroIv);
  dec.ProcessData(theirs.data(), theirs.data(), theirs.size());
  // Equal cipher bytes alone would not test decryption, so all three must also return to the
  // starting text.
  return fast == plain && reference == plain && ReverseBlocks(theirs) == plain;
}

// The comparison runs once per process, at the first CBC benchmark, and the others reuse its
// result. On false the state is already marked as skipped, and the caller must return before its
// loop.
bool Checked(benchmark::State& state) {
  static const bool agree = ImplementationsAgree();
  if (!agree) state.SkipWithError("the implementations disagree on the cipher bytes");
  return agree;
}

void BM_EncryptBlock_Plain(benchmark::State& state) {
  const Keys& k = TheKeys();
  EncryptTable table{};
  // Encryption reads its block from table[0] and leaves the result in table[32], so the starting
  // block goes where the first iteration copies from.
  table[32] = {1, 2, 3, 4};
  for (auto _ : state) {
    table[0] = table[32];  // each block waits for the last, as in CBC
    EncryptBlock(k.f, k.schedule, table);
    benchmark::DoNotOptimize(table);
  }
  ReportBlocks(state, 1);
}
BENCHMARK(BM_EncryptBlock_Plain);

void BM_EncryptBlock_Fast(benchmark::State& state) {
  Row row{1, 2, 3, 4};
  for (auto _ : state) {
    // The row is transformed in place, so each output is the next input and the loop times
    // dependent blocks, like the plain version.
    EncryptRow(TheKeys().folded, row);
    benchmark::DoNotOptimize(row);
  }
  ReportBlocks(state, 1);
}
BENCHMARK(BM_EncryptBlock_Fast);

void BM_DecryptBlock_Plain(benchmark::State& state) {
  const Keys& k = TheKeys();
  DecryptTable table{};
  table[0] = {1, 2, 3, 4};
  for (auto _ : state) {
    // Decryption walks the table the other way, from table[32] down to table[0], so the copy that
    // chains the blocks is reversed too.
    table[32] = table[0];
    DecryptBlock(k.f, k.schedule, table);
    benchmark::DoNotOptimize(table);
  }
  ReportBlocks(state, 1);
}
BENCHMARK(BM_DecryptBlock_Plain);

void BM_DecryptBlock_Fast(benchmark::State& state) {
  Row row{1, 2, 3, 4};
  for (auto _ : state) {
    DecryptRow(TheKeys().folded, row);
    benchmark::DoNotOptimize(row);
  }
  ReportBlocks(state, 1);
}
BENCHMARK(BM_DecryptBlock_Fast);

// kLanes independent blocks per call, as CBC decryption runs them.
void BM_DecryptBlock_FastLanes(benchmark::State& state) {
  Row rows[kLanes];
  // The last word differs from lane to lane, so the lanes hold distinct blocks.
  for (int i = 0; i < kLanes; ++i) rows[i] = {1, 2, 3, static_cast<std::uint16_t>(i)};
  for (auto _ : state) {
    DecryptRowsLanes(TheKeys().folded, rows);
    benchmark::DoNotOptimize(rows);
  }
  ReportBlocks(state, kLanes);
}
BENCHMARK(BM_DecryptBlock_FastLanes);

// state.range(0) independent blocks per call through the transform's EncryptMany / DecryptMany on
// the kernel named: the AVX-512 kernel's one group or two, the AVX2 kernel's one or three, or the
// scalar lanes.
void BM_Block_Wide(benchmark::State& state, Kernel kernel, bool encrypt) {
  // A refused kernel ends the run here, before any blocks are timed under another kernel's name.
  if (!ForceKernel(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Row> rows(count);
  for (std::size_t i = 0; i < count; ++i) rows[i] = {1, 2, 3, static_cast<std::uint16_t>(i)};
  for (auto _ : state) {
    if (encrypt) {
      TheKeys().fast.EncryptMany(rows.data(), count);
    } else {
      TheKeys().fast.DecryptMany(rows.data(), count);
    }
    // Exposing the pointer and then clobbering memory makes the compiler treat the rows as read,
    // so the stores cannot be dropped.
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  // The forced kernel is process-wide state: without this reset, later benchmarks would run on it
  // instead of the default choice.
  ForceKernel(std::nullopt);
  ReportBlocks(state, static_cast<std::int64_t>(count));
}
// 32 blocks are half of one 64-block group, which shows the cost of a count that does not fill the
// kernel.
BENCHMARK_CAPTURE(BM_Block_Wide, Encrypt_Avx512, Kernel::kAvx512, true)->Arg(64)->Arg(128)->Arg(32);
BENCHMARK_CAPTURE(BM_Block_Wide, Decrypt_Avx512, Kernel::kAvx512, false)
    ->Arg(64)
    ->Arg(128)
    ->Arg(32);
BENCHMARK_CAPTURE(BM_Block_Wide, Encrypt_Avx2, Kernel::kAvx2, true)->Arg(32)->Arg(96);
BENCHMARK_CAPTURE(BM_Block_Wide, Decrypt_Avx2, Kernel::kAvx2, false)->Arg(32)->Arg(96);
BENCHMARK_CAPTURE(BM_Block_Wide, Decrypt_Portable, Kernel::kPortable, false)->Arg(96);

void BM_Cbc1MiB_Encrypt_Plain(benchmark::State& state) {
  if (!Checked(state)) return;
  ByteBuffer buffer = RandomBytes(kCbcBytes, 1);
  for (auto _ : state) {
    // The buffer is encrypted in place and not restored, so each pass works on the previous pass's
    // output and no copying enters the time.
    EncryptCbc(TheKeys().plain, buffer);
    benchmark::ClobberMemory();
  }
  ReportBytes(state, kCbcBytes);
}
BENCHMARK(BM_Cbc1MiB_Encrypt_Plain);

void BM_Cbc1MiB_Encrypt_Fast(benchmark::State& state) {
  if (!Checked(state)) return;
  ByteBuffer buffer = RandomBytes(kCbcBytes, 1);
  for (auto _ : state) {
    // Each block's input needs the cipher block before it, so one buffer cannot be spread over
    // lanes here, unlike in decryption.
    EncryptCbc(TheKeys().fast, buffer);
    benchmark::ClobberMemory();
  }
  ReportBytes(state, kCbcBytes);
}
BENCHMARK(BM_Cbc1MiB_Encrypt_Fast);

void BM_Cbc1MiB_Encrypt_CryptoPP(benchmark::State& state) {
  if (!Checked(state)) return;
  ByteBuffer buffer = RandomBytes(kCbcBytes, 1);
  for (auto _ : state) {
    // A cipher object carries its chaining value from call to call, so a new one starts each pass
    // from the zero IV. Its key setup is timed too, but spreads over 1 MiB. The blocks are not
    // reversed, since the amount of work does not depend on byte order.
    CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Encryption enc(ReversedKey(), 10, kZeroIv);
    enc.ProcessData(buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  ReportBytes(state, kCbcBytes);
}
BENCHMARK(BM_Cbc1MiB_Encrypt_CryptoPP);

void BM_Cbc1MiB_Decrypt_Plain(benchmark::State& state) {
  if (!Checked(state)) return;
  ByteBuffer buffer = RandomBytes(kCbcBytes, 1);
  for (auto _ : state) {
    // Any whole 8-byte blocks can be decrypted in CBC, so random bytes serve as cipher text.
    DecryptCbc(TheKeys().plain, buffer);
    benchmark::ClobberMemory();
  }
  ReportBytes(state, kCbcBytes);
}
BENCHMARK(BM_Cbc1MiB_Decrypt_Plain);

void BM_Cbc1MiB_Decrypt_Fast(benchmark::State& state) {
  if (!Checked(state)) return;
  ByteBuffer buffer = RandomBytes(kCbcBytes, 1);
  for (auto _ : state) {
    // Each plain block depends on just two cipher blocks, both known beforehand, so the block
    // transforms can run side by side.
    DecryptCbc(TheKeys().fast, buffer);
    benchmark::ClobberMemory();
  }
  ReportBytes(state, kCbcBytes);
}
BENCHMARK(BM_Cbc1MiB_Decrypt_Fast);

void BM_Cbc1MiB_Decrypt_CryptoPP(benchmark::State& state) {
  if (!Checked(state)) return;
  ByteBuffer buffer = RandomBytes(kCbcBytes, 1);
  for (auto _ : state) {
    CryptoPP::CBC_Mode<CryptoPP::SKIPJACK>::Decryption dec(ReversedKey(), 10, kZeroIv);
    dec.ProcessData(buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  ReportBytes(state, kCbcBytes);
}
BENCHMARK(BM_Cbc1MiB_Decrypt_CryptoPP);

}  // namespace
}  // namespace vantrel::bench
