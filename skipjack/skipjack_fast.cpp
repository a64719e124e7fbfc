#include "skipjack/skipjack_fast.h"

#include <algorithm>
#include <utility>

#include "platform/wipe.h"
#include "skipjack/cbc_chain.h"

namespace vantrel::skipjack {
namespace {

// Runs body(integral_constant<int, I>) for I = 0..Count-1, unrolled at compile time, so the step
// number, its rule and its tables are constants in every copy.
template <int Count, class Body>
[[gnu::always_inline]] inline void Unroll(Body&& body) {
  [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
    (body(std::integral_constant<int, I>{}), ...);
  }
  (std::make_integer_sequence<int, Count>{});
}

constexpr bool IsRuleA(int step) {
  return ((step - 1) / 8) % 2 == 0;
}

// N independent states, each word kept as its high and low byte so that no packing or unpacking
// of words sits between two look-ups; the lanes' look-ups of one step sit side by side.
template <int N>
struct Lanes {
  std::uint32_t h[4][N], l[4][N];
};

// The four tables of step j, one for each of its schedule bytes.
using StepTables = std::array<const std::uint8_t*, 4>;
[[gnu::always_inline]] inline StepTables TablesOf(const FoldedKey& key, int j) {
  const std::uint8_t* base = key.pool[0].data();
  const std::uint32_t* offset = &key.offset[4 * (j - 1)];
  return {base + offset[0], base + offset[1], base + offset[2], base + offset[3]};
}

template <int N>
[[gnu::always_inline]] inline void EncryptLanes(const FoldedKey& key, Lanes<N>& s) {
  Unroll<32>([&](auto index) __attribute__((always_inline)) {
    constexpr int j = index + 1;
    const StepTables f = TablesOf(key, j);
    Unroll<N>([&](auto i) __attribute__((always_inline)) {
      const std::uint32_t g1 = s.h[0][i], g2 = s.l[0][i];
      const std::uint32_t g3 = f[0][g2] ^ g1;
      const std::uint32_t g4 = f[1][g3] ^ g2;
      const std::uint32_t g5 = f[2][g4] ^ g3;
      const std::uint32_t g6 = f[3][g5] ^ g4;
      const std::uint32_t w4h = s.h[3][i], w4l = s.l[3][i];
      s.h[3][i] = s.h[2][i];
      s.l[3][i] = s.l[2][i];
      if constexpr (IsRuleA(j)) {
        s.h[2][i] = s.h[1][i];
        s.l[2][i] = s.l[1][i];
        s.h[0][i] = g5 ^ w4h;
        s.l[0][i] = g6 ^ (w4l ^ j);
      } else {
        s.h[2][i] = g1 ^ s.h[1][i];
        s.l[2][i] = g2 ^ (s.l[1][i] ^ j);
        s.h[0][i] = w4h;
        s.l[0][i] = w4l;
      }
      s.h[1][i] = g5;
      s.l[1][i] = g6;
    });
  });
}

template <int N>
[[gnu::always_inline]] inline void DecryptLanes(const FoldedKey& key, Lanes<N>& s) {
  Unroll<32>([&](auto index) __attribute__((always_inline)) {
    constexpr int j = 32 - index;
    const StepTables f = TablesOf(key, j);
    Unroll<N>([&](auto i) __attribute__((always_inline)) {
      const std::uint32_t g5 = s.h[1][i], g6 = s.l[1][i];
      const std::uint32_t g4 = f[3][g5] ^ g6;
      const std::uint32_t g3 = f[2][g4] ^ g5;
      const std::uint32_t g2 = f[1][g3] ^ g4;
      const std::uint32_t g1 = f[0][g2] ^ g3;
      const std::uint32_t w1h = s.h[0][i], w1l = s.l[0][i];
      if constexpr (IsRuleA(j)) {
        s.h[1][i] = s.h[2][i];
        s.l[1][i] = s.l[2][i];
        s.h[2][i] = s.h[3][i];
        s.l[2][i] = s.l[3][i];
        s.h[3][i] = w1h ^ g5;
        s.l[3][i] = w1l ^ (g6 ^ j);
      } else {
        s.h[1][i] = s.h[2][i] ^ g1;
        s.l[1][i] = (s.l[2][i] ^ j) ^ g2;
        s.h[2][i] = s.h[3][i];
        s.l[2][i] = s.l[3][i];
        s.h[3][i] = w1h;
        s.l[3][i] = w1l;
      }
      s.h[0][i] = g1;
      s.l[0][i] = g2;
    });
  });
}

template <int N>
[[gnu::always_inline]] inline void Load(const Row* rows, Lanes<N>& s) {
  for (int i = 0; i < N; ++i) {
    for (int w = 0; w < 4; ++w) {
      s.h[w][i] = rows[i][w] >> 8;
      s.l[w][i] = rows[i][w] & 0xFF;
    }
  }
}

template <int N>
[[gnu::always_inline]] inline void Store(const Lanes<N>& s, Row* rows) {
  for (int i = 0; i < N; ++i) {
    for (int w = 0; w < 4; ++w) rows[i][w] = static_cast<std::uint16_t>(s.h[w][i] << 8 | s.l[w][i]);
  }
}

}  // namespace

void FoldKey(const FTable& f, const KeySchedule& key, FoldedKey& out) noexcept {
  std::array<std::int16_t, 256> table_of{};
  table_of.fill(-1);
  std::size_t tables = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (table_of[key[i]] < 0) {
      table_of[key[i]] = static_cast<std::int16_t>(tables);
      for (std::size_t x = 0; x < 256; ++x) out.pool[tables][x] = f[x ^ key[i]];
      ++tables;
    }
    out.offset[i] = static_cast<std::uint32_t>(table_of[key[i]]) * 256;
  }
  // Unused tables are cleared so no trace of an earlier key's schedule stays behind; the map
  // of which byte values the schedule holds is key material too.
  for (std::size_t t = tables; t < out.pool.size(); ++t) out.pool[t].fill(0);
  platform::SecureWipe(table_of.data(), sizeof(table_of));
}

void EncryptRow(const FoldedKey& key, Row& block) noexcept {
  Lanes<1> s;
  Load(&block, s);
  EncryptLanes(key, s);
  Store(s, &block);
}

void DecryptRow(const FoldedKey& key, Row& block) noexcept {
  Lanes<1> s;
  Load(&block, s);
  DecryptLanes(key, s);
  Store(s, &block);
}

void DecryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept {
  Lanes<kLanes> s;
  Load(blocks, s);
  DecryptLanes(key, s);
  Store(s, blocks);
}

void EncryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept {
  Lanes<kLanes> s;
  Load(blocks, s);
  EncryptLanes(key, s);
  Store(s, blocks);
}

FastTransform::FastTransform() : f_(FTableFromHex(kFTableHex)) {
  FoldKey(f_, KeySchedule{}, folded_);
#if VANTREL_SKIPJACK_WIDE
  SetWideFTable(f_, wide_);
  SetWideSchedule(KeySchedule{}, wide_);
  SetZmmFTable(f_, zmm_);
  SetZmmSchedule(KeySchedule{}, zmm_);
#endif
}

FastTransform::~FastTransform() {
  platform::SecureWipe(&folded_, sizeof(folded_));
#if VANTREL_SKIPJACK_WIDE
  platform::SecureWipe(&wide_, sizeof(wide_));
  platform::SecureWipe(&zmm_, sizeof(zmm_));
#endif
}

void FastTransform::SetSchedule(const KeySchedule& key) noexcept {
  FoldKey(f_, key, folded_);
#if VANTREL_SKIPJACK_WIDE
  SetWideSchedule(key, wide_);
  SetZmmSchedule(key, zmm_);
#endif
}

void FastTransform::EncryptRow(Row& block) const noexcept {
  skipjack::EncryptRow(folded_, block);
}

void FastTransform::DecryptRow(Row& block) const noexcept {
  skipjack::DecryptRow(folded_, block);
}

void FastTransform::EncryptLanes(Row* blocks) const noexcept {
  EncryptRowsLanes(folded_, blocks);
}

void FastTransform::DecryptLanes(Row* blocks) const noexcept {
  DecryptRowsLanes(folded_, blocks);
}

#if VANTREL_SKIPJACK_WIDE
namespace {

// Below this many blocks a padded vector group costs more than the scalar lanes.
constexpr std::size_t kWidePaddedFrom = 8;

// A vector kernel's group of `lanes` blocks, and its widest call of `multiple` groups at once.
template <class Key>
struct VectorKernel {
  void (*one)(const Key&, Row*) noexcept;
  void (*multi)(const Key&, Row*) noexcept;
  std::size_t lanes, multiple;
};
constexpr VectorKernel<WideKey> kEncryptAvx2{EncryptWide, EncryptWideTriple, kWideLanes, 3};
constexpr VectorKernel<WideKey> kDecryptAvx2{DecryptWide, DecryptWideTriple, kWideLanes, 3};
constexpr VectorKernel<ZmmKey> kEncryptAvx512{EncryptZmm, EncryptZmmPair, kZmmLanes, 2};
constexpr VectorKernel<ZmmKey> kDecryptAvx512{DecryptZmm, DecryptZmmPair, kZmmLanes, 2};

// The widest calls first; a remainder that needs every group of one more widest call takes it
// padded, since the groups side by side cost little more than one alone; else single groups, and
// a remainder of kWidePaddedFrom or more padded into one more. Returns how many blocks from the
// start it has done.
template <class Key>
std::size_t ManyThrough(const Key& key, const VectorKernel<Key>& kernel, Row* blocks,
                        std::size_t count) noexcept {
  static_assert(kWidestLanes >= 3 * kWideLanes && kWidestLanes >= 2 * kZmmLanes);
  const std::size_t widest = kernel.multiple * kernel.lanes;
  std::size_t done = 0;
  for (; count - done >= widest; done += widest) kernel.multi(key, blocks + done);
  const auto padded = [&](void (*run)(const Key&, Row*) noexcept) {
    Row group[kWidestLanes]{};
    std::copy(blocks + done, blocks + count, group);
    run(key, group);
    std::copy(group, group + (count - done), blocks + done);
    done = count;
  };
  if (count - done > widest - kernel.lanes) {
    padded(kernel.multi);
    return done;
  }
  for (; count - done >= kernel.lanes; done += kernel.lanes) kernel.one(key, blocks + done);
  if (count - done >= kWidePaddedFrom) padded(kernel.one);
  return done;
}

}  // namespace
#endif

void FastTransform::EncryptMany(Row* blocks, std::size_t count) const noexcept {
  std::size_t done = 0;
#if VANTREL_SKIPJACK_WIDE
  switch (ActiveKernel()) {
    case Kernel::kAvx512:
      done = ManyThrough(zmm_, kEncryptAvx512, blocks, count);
      break;
    case Kernel::kAvx2:
      done = ManyThrough(wide_, kEncryptAvx2, blocks, count);
      break;
    case Kernel::kPortable:
      break;
  }
#endif
  BlockTransform::EncryptMany(blocks + done, count - done);
}

void FastTransform::DecryptMany(Row* blocks, std::size_t count) const noexcept {
  std::size_t done = 0;
#if VANTREL_SKIPJACK_WIDE
  switch (ActiveKernel()) {
    case Kernel::kAvx512:
      done = ManyThrough(zmm_, kDecryptAvx512, blocks, count);
      break;
    case Kernel::kAvx2:
      done = ManyThrough(wide_, kDecryptAvx2, blocks, count);
      break;
    case Kernel::kPortable:
      break;
  }
#endif
  BlockTransform::DecryptMany(blocks + done, count - done);
}

int FastTransform::WidestGroup() const noexcept {
  switch (ActiveKernel()) {
    case Kernel::kAvx512:
      return 2 * kZmmLanes;
    case Kernel::kAvx2:
      return kWideLanes;
    case Kernel::kPortable:
      break;
  }
  return kLanes;
}

void EncryptCbcFast(const FastTransform& transform, std::span<std::uint8_t> buffer,
                    BlockHook* hook) {
  chain::Encrypt(transform, buffer, hook);
}

}  // namespace vantrel::skipjack
