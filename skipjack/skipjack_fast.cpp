#include "skipjack/skipjack_fast.h"

#include <utility>

namespace vantrel::skipjack {
namespace {

using Steps = std::array<std::array<std::uint8_t, 256>, 128>;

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

// N independent states, word by word, so the lanes' look-ups of one step sit side by side.
template <int N>
struct Lanes {
  std::uint32_t w1[N], w2[N], w3[N], w4[N];
};

template <int N>
[[gnu::always_inline]] inline void EncryptLanes(const Steps& t, Lanes<N>& s) {
  Unroll<32>([&](auto index) __attribute__((always_inline)) {
    constexpr int j = index + 1;
    const auto* f = &t[4 * (j - 1)];
    Unroll<N>([&](auto lane) __attribute__((always_inline)) {
      const std::uint32_t g1 = s.w1[lane] >> 8, g2 = s.w1[lane] & 0xFF;
      const std::uint32_t g3 = f[0][g2] ^ g1;
      const std::uint32_t g4 = f[1][g3] ^ g2;
      const std::uint32_t g5 = f[2][g4] ^ g3;
      const std::uint32_t g6 = f[3][g5] ^ g4;
      const std::uint32_t g = (g5 << 8) | g6;
      const std::uint32_t w4 = s.w3[lane];
      if constexpr (IsRuleA(j)) {
        s.w1[lane] = g ^ s.w4[lane] ^ j;
        s.w3[lane] = s.w2[lane];
      } else {
        const std::uint32_t w1 = s.w4[lane];
        s.w3[lane] = s.w1[lane] ^ s.w2[lane] ^ j;
        s.w1[lane] = w1;
      }
      s.w2[lane] = g;
      s.w4[lane] = w4;
    });
  });
}

template <int N>
[[gnu::always_inline]] inline void DecryptLanes(const Steps& t, Lanes<N>& s) {
  Unroll<32>([&](auto index) __attribute__((always_inline)) {
    constexpr int j = 32 - index;
    const auto* f = &t[4 * (j - 1)];
    Unroll<N>([&](auto lane) __attribute__((always_inline)) {
      const std::uint32_t g5 = s.w2[lane] >> 8, g6 = s.w2[lane] & 0xFF;
      const std::uint32_t g4 = f[3][g5] ^ g6;
      const std::uint32_t g3 = f[2][g4] ^ g5;
      const std::uint32_t g2 = f[1][g3] ^ g4;
      const std::uint32_t g1 = f[0][g2] ^ g3;
      const std::uint32_t w1 = (g1 << 8) | g2;
      const std::uint32_t w4 = s.w1[lane];
      if constexpr (IsRuleA(j)) {
        const std::uint32_t w4a = s.w1[lane] ^ s.w2[lane] ^ j;
        s.w2[lane] = s.w3[lane];
        s.w1[lane] = w1;
        s.w3[lane] = s.w4[lane];
        s.w4[lane] = w4a;
      } else {
        s.w2[lane] = s.w3[lane] ^ w1 ^ j;
        s.w1[lane] = w1;
        s.w3[lane] = s.w4[lane];
        s.w4[lane] = w4;
      }
    });
  });
}

template <int N>
[[gnu::always_inline]] inline void Load(const Row* rows, Lanes<N>& s) {
  for (int i = 0; i < N; ++i) {
    s.w1[i] = rows[i][0];
    s.w2[i] = rows[i][1];
    s.w3[i] = rows[i][2];
    s.w4[i] = rows[i][3];
  }
}

template <int N>
[[gnu::always_inline]] inline void Store(const Lanes<N>& s, Row* rows) {
  for (int i = 0; i < N; ++i) {
    rows[i] = {static_cast<std::uint16_t>(s.w1[i]), static_cast<std::uint16_t>(s.w2[i]),
               static_cast<std::uint16_t>(s.w3[i]), static_cast<std::uint16_t>(s.w4[i])};
  }
}

Row LoadBigEndian(const std::uint8_t* p) {
  return {
      static_cast<std::uint16_t>(p[0] << 8 | p[1]), static_cast<std::uint16_t>(p[2] << 8 | p[3]),
      static_cast<std::uint16_t>(p[4] << 8 | p[5]), static_cast<std::uint16_t>(p[6] << 8 | p[7])};
}

void StoreBigEndian(const Row& row, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = static_cast<std::uint8_t>(row[i] >> 8);
    p[2 * i + 1] = static_cast<std::uint8_t>(row[i]);
  }
}

}  // namespace

void FoldKey(const FTable& f, const KeySchedule& key, FoldedKey& out) noexcept {
  for (std::size_t i = 0; i < out.step.size(); ++i) {
    for (std::size_t x = 0; x < 256; ++x) out.step[i][x] = f[x ^ key[i]];
  }
}

void EncryptRow(const FoldedKey& key, Row& block) noexcept {
  Lanes<1> s;
  Load(&block, s);
  EncryptLanes(key.step, s);
  Store(s, &block);
}

void DecryptRow(const FoldedKey& key, Row& block) noexcept {
  Lanes<1> s;
  Load(&block, s);
  DecryptLanes(key.step, s);
  Store(s, &block);
}

void DecryptRows4(const FoldedKey& key, Row* blocks) noexcept {
  Lanes<4> s;
  Load(blocks, s);
  DecryptLanes(key.step, s);
  Store(s, blocks);
}

void EncryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept {
  Lanes<kLanes> s;
  Load(blocks, s);
  EncryptLanes(key.step, s);
  Store(s, blocks);
}

void EncryptCbc(const FoldedKey& key, std::uint8_t* bytes, std::size_t blocks,
                Row& chain) noexcept {
  for (std::size_t b = 0; b < blocks; ++b) {
    Row row = LoadBigEndian(bytes + 8 * b);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    EncryptRow(key, row);
    StoreBigEndian(row, bytes + 8 * b);
    chain = row;
  }
}

void DecryptCbc(const FoldedKey& key, std::uint8_t* bytes, std::size_t blocks,
                Row& chain) noexcept {
  std::size_t b = 0;
  for (; b + 4 <= blocks; b += 4) {
    Row rows[4], cipher[4];
    for (int k = 0; k < 4; ++k) rows[k] = cipher[k] = LoadBigEndian(bytes + 8 * (b + k));
    DecryptRows4(key, rows);
    for (int k = 0; k < 4; ++k) {
      const Row& previous = k == 0 ? chain : cipher[k - 1];
      for (int i = 0; i < 4; ++i) rows[k][i] ^= previous[i];
      StoreBigEndian(rows[k], bytes + 8 * (b + k));
    }
    chain = cipher[3];
  }
  for (; b < blocks; ++b) {
    Row row = LoadBigEndian(bytes + 8 * b);
    const Row cipher = row;
    DecryptRow(key, row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    StoreBigEndian(row, bytes + 8 * b);
    chain = cipher;
  }
}

}  // namespace vantrel::skipjack
