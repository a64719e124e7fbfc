#include "skipjack/skipjack_avx512.h"

#if VANTREL_SKIPJACK_WIDE

#include <immintrin.h>

namespace vantrel::skipjack {
namespace {

// As in the AVX2 kernel, every function that touches a vector carries the target itself, and the
// file is compiled without -mavx512*, so no inline function it shares with other files is ever
// emitted with instructions the processor may lack.
#define VANTREL_AVX512 [[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline

using Z = __m512i;

// Planes: 0 w1 low, 1 w1 high, 2 w2 low, 3 w2 high, 4 w3 low, 5 w3 high, 6 w4 low, 7 w4 high; the
// bytes of one block in memory, in their order.
struct Planes {
  Z p[8];
};

struct Table {
  Z q[4];
};

constexpr bool IsRuleA(int step) {
  return ((step - 1) / 8) % 2 == 0;
}

VANTREL_AVX512 Z Xor(Z a, Z b) {
  return _mm512_xor_si512(a, b);
}

// F[g ^ schedule byte i] ^ h for the 64 bytes of each of G vectors.
template <int G>
VANTREL_AVX512 void Rounds(const Table& t, const ZmmKey& key, int i, const Z (&g)[G],
                           const Z (&h)[G], Z (&out)[G]) {
  const Z sel = _mm512_set1_epi32(static_cast<int>(key.schedule[i]));
  for (int q = 0; q < G; ++q) {
    const Z x = Xor(g[q], sel);
    const Z low = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
    const Z high = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
    out[q] = Xor(_mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high), h[q]);
  }
}

template <bool kRuleA, int G>
VANTREL_AVX512 void EncryptStep(const Table& t, const ZmmKey& key, int j, Planes (&s)[G]) {
  const int k = 4 * (j - 1);
  const Z step = _mm512_set1_epi8(static_cast<char>(j));
  Z g1[G], g2[G], g3[G], g4[G], g5[G], g6[G];
  for (int q = 0; q < G; ++q) {
    g1[q] = s[q].p[1];
    g2[q] = s[q].p[0];
  }
  Rounds(t, key, k, g2, g1, g3);
  Rounds(t, key, k + 1, g3, g2, g4);
  Rounds(t, key, k + 2, g4, g3, g5);
  Rounds(t, key, k + 3, g5, g4, g6);
  for (int q = 0; q < G; ++q) {
    Z* p = s[q].p;
    const Z w2l = p[2], w2h = p[3], w4l = p[6], w4h = p[7];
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
VANTREL_AVX512 void DecryptStep(const Table& t, const ZmmKey& key, int j, Planes (&s)[G]) {
  const int k = 4 * (j - 1);
  const Z step = _mm512_set1_epi8(static_cast<char>(j));
  Z g1[G], g2[G], g3[G], g4[G], g5[G], g6[G];
  for (int q = 0; q < G; ++q) {
    g5[q] = s[q].p[3];
    g6[q] = s[q].p[2];
  }
  Rounds(t, key, k + 3, g5, g6, g4);
  Rounds(t, key, k + 2, g4, g5, g3);
  Rounds(t, key, k + 1, g3, g4, g2);
  Rounds(t, key, k, g2, g3, g1);
  for (int q = 0; q < G; ++q) {
    Z* p = s[q].p;
    const Z w1l = p[0], w1h = p[1], w3l = p[4], w3h = p[5];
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

// vpermb: the two-table permute over one table, whose index bit 6 then picks the same table
// either way (GCC 12's vpermb intrinsic trips -Wuninitialized in its own header).
VANTREL_AVX512 Z Permute(Z idx, Z a) {
  return _mm512_permutex2var_epi8(a, idx, a);
}

// Byte 8j + b of the result is byte 8b + j of the input: within each 64-byte register, the 8 x 8
// transpose of bytes that takes 8 blocks to 8 runs of byte j. It is its own inverse.
alignas(64) constexpr std::array<std::uint8_t, 64> kByteTranspose = [] {
  std::array<std::uint8_t, 64> idx{};
  for (int j = 0; j < 8; ++j) {
    for (int b = 0; b < 8; ++b) idx[8 * j + b] = static_cast<std::uint8_t>(8 * b + j);
  }
  return idx;
}();

// The 8 x 8 transpose of 64-bit words across eight registers, in three stages that each swap the
// off-diagonal blocks of side d; its own inverse.
VANTREL_AVX512 void Transpose(Z (&r)[8]) {
  for (int d = 4; d >= 1; d /= 2) {
    alignas(64) std::int64_t low[8], high[8];
    for (int k = 0; k < 8; ++k) {
      low[k] = (k & d) ? 8 + k - d : k;
      high[k] = (k & d) ? 8 + k : k + d;
    }
    const Z lo = _mm512_load_si512(low), hi = _mm512_load_si512(high);
    for (int i = 0; i < 8; ++i) {
      if (i & d) continue;
      const Z a = r[i], b = r[i + d];
      r[i] = _mm512_permutex2var_epi64(a, lo, b);
      r[i + d] = _mm512_permutex2var_epi64(a, hi, b);
    }
  }
}

// Register i holds blocks 8i..8i+7; after the two transposes plane j holds byte j of block n at
// byte n, and Store undoes both.
VANTREL_AVX512 void Load(const Row* blocks, Planes& s) {
  const Z bytes = _mm512_load_si512(kByteTranspose.data());
  const auto* in = reinterpret_cast<const std::uint8_t*>(blocks);
  for (int i = 0; i < 8; ++i) {
    const Z r = _mm512_loadu_si512(in + 64 * i);
    s.p[i] = Permute(bytes, r);
  }
  Transpose(s.p);
}

VANTREL_AVX512 void Store(Planes& s, Row* blocks) {
  const Z bytes = _mm512_load_si512(kByteTranspose.data());
  Transpose(s.p);
  auto* out = reinterpret_cast<std::uint8_t*>(blocks);
  for (int i = 0; i < 8; ++i) _mm512_storeu_si512(out + 64 * i, Permute(bytes, s.p[i]));
}

VANTREL_AVX512 Table LoadTable(const ZmmKey& key) {
  Table t;
  for (int i = 0; i < 4; ++i) t.q[i] = _mm512_load_si512(key.f.data() + 64 * i);
  return t;
}

template <int G>
VANTREL_AVX512 void EncryptGroups(const ZmmKey& key, Row* blocks) {
  const Table t = LoadTable(key);
  Planes s[G];
  for (int q = 0; q < G; ++q) Load(blocks + kZmmLanes * q, s[q]);
  for (int j = 1; j <= 32; ++j) {
    if (IsRuleA(j)) {
      EncryptStep<true>(t, key, j, s);
    } else {
      EncryptStep<false>(t, key, j, s);
    }
  }
  for (int q = 0; q < G; ++q) Store(s[q], blocks + kZmmLanes * q);
}

template <int G>
VANTREL_AVX512 void DecryptGroups(const ZmmKey& key, Row* blocks) {
  const Table t = LoadTable(key);
  Planes s[G];
  for (int q = 0; q < G; ++q) Load(blocks + kZmmLanes * q, s[q]);
  for (int j = 32; j >= 1; --j) {
    if (IsRuleA(j)) {
      DecryptStep<true>(t, key, j, s);
    } else {
      DecryptStep<false>(t, key, j, s);
    }
  }
  for (int q = 0; q < G; ++q) Store(s[q], blocks + kZmmLanes * q);
}

#undef VANTREL_AVX512

}  // namespace

void SetZmmFTable(const FTable& f, ZmmKey& out) noexcept {
  out.f = f;
}

void SetZmmSchedule(const KeySchedule& key, ZmmKey& out) noexcept {
  for (std::size_t i = 0; i < key.size(); ++i) out.schedule[i] = 0x01010101u * key[i];
}

#define VANTREL_AVX512_ENTRY [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

VANTREL_AVX512_ENTRY void EncryptZmm(const ZmmKey& key, Row* blocks) noexcept {
  EncryptGroups<1>(key, blocks);
}

VANTREL_AVX512_ENTRY void DecryptZmm(const ZmmKey& key, Row* blocks) noexcept {
  DecryptGroups<1>(key, blocks);
}

VANTREL_AVX512_ENTRY void EncryptZmmPair(const ZmmKey& key, Row* blocks) noexcept {
  EncryptGroups<2>(key, blocks);
}

VANTREL_AVX512_ENTRY void DecryptZmmPair(const ZmmKey& key, Row* blocks) noexcept {
  DecryptGroups<2>(key, blocks);
}

#undef VANTREL_AVX512_ENTRY

}  // namespace vantrel::skipjack

#endif
