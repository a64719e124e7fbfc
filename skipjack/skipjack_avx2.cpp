#include "skipjack/skipjack_avx2.h"

#if VANTREL_SKIPJACK_WIDE

#include <immintrin.h>

namespace vantrel::skipjack {
namespace {

// Every function that touches a vector carries the target itself, and none is a lambda: a lambda
// would not inherit it, and this file is compiled without -mavx2 so that no inline function it
// shares with other files is ever emitted with AVX2 instructions.
#define VANTREL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

using V = __m256i;

// Planes: 0 w1 low, 1 w1 high, 2 w2 low, 3 w2 high, 4 w3 low, 5 w3 high, 6 w4 low, 7 w4 high.
struct Planes {
  V p[8];
};

constexpr bool IsRuleA(int step) {
  return ((step - 1) / 8) % 2 == 0;
}

VANTREL_AVX2 V Xor(V a, V b) {
  return _mm256_xor_si256(a, b);
}

VANTREL_AVX2 V Entry(const std::array<std::uint8_t, 32>& e) {
  return _mm256_load_si256(reinterpret_cast<const V*>(e.data()));
}

// F[x] for the 32 bytes of x, for each of G vectors x, the table rows loaded once for all of them.
// Each row shuffle sees only the low four bits of its index and gives 0 where bit 7 is set, so row
// m answers for x < 0x80 and row m + 8, indexed by x ^ 0x80, for the rest; bits 4, 5 and 6 then
// pick among the eight results, each shifted up to bit 7 where blendv looks. Returns F[g ^ schedule
// byte i] ^ h.
template <int G>
VANTREL_AVX2 void Rounds(const WideKey& key, int i, const V (&g)[G], const V (&h)[G], V (&out)[G]) {
  // Keeps the compiler from hoisting the table rows into registers it does not have, which only
  // moves them to the stack and back.
  asm volatile("" ::: "memory");
  const V sel = Entry(key.schedule[i]);
  const V top = _mm256_set1_epi8(static_cast<char>(0x80));
  V x[G], xh[G], r[G][8];
  for (int q = 0; q < G; ++q) {
    x[q] = Xor(g[q], sel);
    xh[q] = Xor(x[q], top);
  }
  for (int m = 0; m < 8; ++m) {
    const V low = Entry(key.f_rows[m]), high = Entry(key.f_rows[m + 8]);
    for (int q = 0; q < G; ++q) {
      r[q][m] = _mm256_or_si256(_mm256_shuffle_epi8(low, x[q]), _mm256_shuffle_epi8(high, xh[q]));
    }
  }
  for (int q = 0; q < G; ++q) {
    const V s1 = _mm256_slli_epi16(x[q], 3), s2 = _mm256_slli_epi16(x[q], 2);
    const V s3 = _mm256_slli_epi16(x[q], 1);
    V a[4];
    for (int k = 0; k < 4; ++k) a[k] = _mm256_blendv_epi8(r[q][2 * k], r[q][2 * k + 1], s1);
    const V b0 = _mm256_blendv_epi8(a[0], a[1], s2), b1 = _mm256_blendv_epi8(a[2], a[3], s2);
    out[q] = Xor(_mm256_blendv_epi8(b0, b1, s3), h[q]);
  }
}

template <bool kRuleA, int G>
VANTREL_AVX2 void EncryptStep(const WideKey& key, int j, Planes (&s)[G]) {
  const int k = 4 * (j - 1);
  const V step = _mm256_set1_epi8(static_cast<char>(j));
  V g1[G], g2[G], g3[G], g4[G], g5[G], g6[G];
  for (int q = 0; q < G; ++q) {
    g1[q] = s[q].p[1];
    g2[q] = s[q].p[0];
  }
  Rounds(key, k, g2, g1, g3);
  Rounds(key, k + 1, g3, g2, g4);
  Rounds(key, k + 2, g4, g3, g5);
  Rounds(key, k + 3, g5, g4, g6);
  for (int q = 0; q < G; ++q) {
    V* p = s[q].p;
    const V w2l = p[2], w2h = p[3], w4l = p[6], w4h = p[7];
    p[6] = p[4];
    p[7] = p[5];
    if constexpr (kRuleA) {
      p[0] = Xor(Xor(g6[q], w4l), step);
      p[1] = Xor(g5[q], w4h);
      p[4] = w2l;
      p[5] = w2h;
    } else {
      p[0] = w4l;
      p[1] = w4h;
      p[4] = Xor(Xor(g2[q], w2l), step);
      p[5] = Xor(g1[q], w2h);
    }
    p[2] = g6[q];
    p[3] = g5[q];
  }
}

template <bool kRuleA, int G>
VANTREL_AVX2 void DecryptStep(const WideKey& key, int j, Planes (&s)[G]) {
  const int k = 4 * (j - 1);
  const V step = _mm256_set1_epi8(static_cast<char>(j));
  V g1[G], g2[G], g3[G], g4[G], g5[G], g6[G];
  for (int q = 0; q < G; ++q) {
    g5[q] = s[q].p[3];
    g6[q] = s[q].p[2];
  }
  Rounds(key, k + 3, g5, g6, g4);
  Rounds(key, k + 2, g4, g5, g3);
  Rounds(key, k + 1, g3, g4, g2);
  Rounds(key, k, g2, g3, g1);
  for (int q = 0; q < G; ++q) {
    V* p = s[q].p;
    const V w1l = p[0], w1h = p[1], w3l = p[4], w3h = p[5];
    p[4] = p[6];
    p[5] = p[7];
    if constexpr (kRuleA) {
      p[2] = w3l;
      p[3] = w3h;
      p[6] = Xor(Xor(w1l, g6[q]), step);
      p[7] = Xor(w1h, g5[q]);
    } else {
      p[2] = Xor(Xor(w3l, g2[q]), step);
      p[3] = Xor(w3h, g1[q]);
      p[6] = w1l;
      p[7] = w1h;
    }
    p[0] = g2[q];
    p[1] = g1[q];
  }
}

// One step a turn of the loop: all 32 unrolled come to about 47 KiB of code, more than the
// instruction cache holds, and ran a third slower (eight a turn ran no faster than one).
template <int G>
VANTREL_AVX2 void EncryptSteps(const WideKey& key, Planes (&s)[G]) {
  for (int j = 1; j <= 32; ++j) {
    if (IsRuleA(j)) {
      EncryptStep<true>(key, j, s);
    } else {
      EncryptStep<false>(key, j, s);
    }
  }
}

template <int G>
VANTREL_AVX2 void DecryptSteps(const WideKey& key, Planes (&s)[G]) {
  for (int j = 32; j >= 1; --j) {
    if (IsRuleA(j)) {
      DecryptStep<true>(key, j, s);
    } else {
      DecryptStep<false>(key, j, s);
    }
  }
}

// A standard 8 x 8 transpose of 16-bit words within each 128-bit half: word j of register i goes
// to word i of register j. It is its own inverse.
VANTREL_AVX2 void Transpose(V (&r)[8]) {
  V a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    const int o = 4 * h;
    b[o + 0] = _mm256_unpacklo_epi32(a[o + 0], a[o + 2]);
    b[o + 1] = _mm256_unpackhi_epi32(a[o + 0], a[o + 2]);
    b[o + 2] = _mm256_unpacklo_epi32(a[o + 1], a[o + 3]);
    b[o + 3] = _mm256_unpackhi_epi32(a[o + 1], a[o + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
    r[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
  }
}

// Each 128-bit half holds two rows; the shuffle makes its word j byte j of both, and the transpose
// then gathers byte j of all 32 rows into plane j (rows in an order that Store undoes).
VANTREL_AVX2 void Load(const Row* blocks, Planes& s) {
  const V pair_bytes = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8,
                                        1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  const V* in = reinterpret_cast<const V*>(blocks);
  for (int i = 0; i < 8; ++i) s.p[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(in + i), pair_bytes);
  Transpose(s.p);
}

VANTREL_AVX2 void Store(Planes& s, Row* blocks) {
  const V row_bytes = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2,
                                       4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  Transpose(s.p);
  V* out = reinterpret_cast<V*>(blocks);
  for (int i = 0; i < 8; ++i) _mm256_storeu_si256(out + i, _mm256_shuffle_epi8(s.p[i], row_bytes));
}

template <int G>
VANTREL_AVX2 void EncryptGroups(const WideKey& key, Row* blocks) {
  Planes s[G];
  for (int q = 0; q < G; ++q) Load(blocks + kWideLanes * q, s[q]);
  EncryptSteps(key, s);
  for (int q = 0; q < G; ++q) Store(s[q], blocks + kWideLanes * q);
}

template <int G>
VANTREL_AVX2 void DecryptGroups(const WideKey& key, Row* blocks) {
  Planes s[G];
  for (int q = 0; q < G; ++q) Load(blocks + kWideLanes * q, s[q]);
  DecryptSteps(key, s);
  for (int q = 0; q < G; ++q) Store(s[q], blocks + kWideLanes * q);
}

#undef VANTREL_AVX2

}  // namespace

void SetWideFTable(const FTable& f, WideKey& out) noexcept {
  for (std::size_t h = 0; h < out.f_rows.size(); ++h) {
    for (std::size_t b = 0; b < 32; ++b) out.f_rows[h][b] = f[16 * h + b % 16];
  }
}

void SetWideSchedule(const KeySchedule& key, WideKey& out) noexcept {
  for (std::size_t i = 0; i < key.size(); ++i) out.schedule[i].fill(key[i]);
}

[[gnu::target("avx2")]] void EncryptWide(const WideKey& key, Row* blocks) noexcept {
  EncryptGroups<1>(key, blocks);
}

[[gnu::target("avx2")]] void DecryptWide(const WideKey& key, Row* blocks) noexcept {
  DecryptGroups<1>(key, blocks);
}

[[gnu::target("avx2")]] void EncryptWideTriple(const WideKey& key, Row* blocks) noexcept {
  EncryptGroups<3>(key, blocks);
}

[[gnu::target("avx2")]] void DecryptWideTriple(const WideKey& key, Row* blocks) noexcept {
  DecryptGroups<3>(key, blocks);
}

}  // namespace vantrel::skipjack

#endif
