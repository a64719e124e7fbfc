#include "engine/codec_simd.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_CODEC_X86 1
#include <immintrin.h>
#else
#define VANTREL_CODEC_X86 0
#endif

namespace vantrel::engine::simd {

#if VANTREL_CODEC_X86
namespace {

// The digit classes by low and high nibble: a digit is in the alphabet when the two share no bit.
// The high nibble's bit picks a range of 16 characters, the low nibble's bits mark the positions
// of that range which are not digits.
#define VANTREL_LO_NIBBLES \
  0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A
// Bytes from 0x80 up get 0x10 here, a bit that every low-nibble entry also has, so non-ASCII input
// is always refused.
#define VANTREL_HI_NIBBLES \
  0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10
// What each range adds to a character to give its value; '/' takes the slot before its range's.
#define VANTREL_ROLLS 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
// What each class of value adds to give its digit: 0-25 'A', 26-51 'a', 52-61 '0', 62 '+', 63 '/'.
#define VANTREL_SHIFTS                                                                      \
  'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, \
      '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0

__attribute__((target("ssse3"))) inline __m128i DecodeSixteen(__m128i in, __m128i& bad) {
  const __m128i lo_lut = _mm_setr_epi8(VANTREL_LO_NIBBLES);
  const __m128i hi_lut = _mm_setr_epi8(VANTREL_HI_NIBBLES);
  const __m128i roll_lut = _mm_setr_epi8(VANTREL_ROLLS);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  // There is no shift of single bytes, so 32-bit lanes are shifted and the mask clears the bits
  // that came in from the neighbouring byte.
  const __m128i hi = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
  const __m128i lo = _mm_and_si128(in, nibble);
  // 'A' (0x41) looks up 0x11 and 0x04, which share no bit; '@' (0x40) looks up 0x15 and 0x04,
  // which share 0x04 and mark it bad.
  const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(lo_lut, lo), _mm_shuffle_epi8(hi_lut, hi));
  bad = _mm_or_si128(bad, classes);
  // The comparison gives -1 for '/', moving its index from 2 to 1: 47 + 16 = 63, while '+' keeps
  // index 2 and gets 43 + 19 = 62.
  const __m128i slash = _mm_cmpeq_epi8(in, _mm_set1_epi8('/'));
  const __m128i values = _mm_add_epi8(in, _mm_shuffle_epi8(roll_lut, _mm_add_epi8(slash, hi)));
  // Four 6-bit values to one 24-bit group in each 32-bit lane, then its three bytes in order.
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  // For "TWFu" the values 19, 22, 5, 46 pair up as 19 * 64 + 22 = 1238 and 5 * 64 + 46 = 366, and
  // 1238 * 4096 + 366 is 0x4D616E. The lane stores that low byte first, so the shuffle below
  // reverses each three and puts zeros in the last four places.
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(groups,
                          _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

__attribute__((target("ssse3"))) inline __m128i EncodeTwelve(__m128i in) {
  // Each 32-bit lane gets bytes (b1, b0, b2, b1) of its group of three, so shifts and masks of
  // 16-bit words reach every 6-bit value.
  in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  // The multiplications act as shifts with a different count for each 16-bit word, which SSSE3's
  // own shifts cannot do. The high half of the product moves the first value right by 10 and the
  // third by 6: 0x4D61 gives 19.
  const __m128i ac =
      _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  // The low half moves the second value left by 4 and the fourth by 8, into the odd bytes that the
  // first step left at zero: 0x4D61 masked is 0x0160, which becomes 0x1600, so 22.
  const __m128i bd =
      _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(ac, bd);
  // The saturating subtraction sends 0-51 to class 0, 52-61 to 1-10, 62 to 11 and 63 to 12; values
  // below 26 are then moved to class 13. So 19 takes slot 13, 'A', and becomes 'T'.
  __m128i classes = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  classes = _mm_or_si128(classes, _mm_and_si128(upper, _mm_set1_epi8(13)));
  return _mm_add_epi8(values, _mm_shuffle_epi8(_mm_setr_epi8(VANTREL_SHIFTS), classes));
}

__attribute__((target("avx2"))) inline __m256i DecodeThirtyTwo(__m256i in, __m256i& bad) {
  // Byte shuffles look up within each 128-bit half, so every table is given twice.
  const __m256i lo_lut = _mm256_setr_epi8(VANTREL_LO_NIBBLES, VANTREL_LO_NIBBLES);
  const __m256i hi_lut = _mm256_setr_epi8(VANTREL_HI_NIBBLES, VANTREL_HI_NIBBLES);
  const __m256i roll_lut = _mm256_setr_epi8(VANTREL_ROLLS, VANTREL_ROLLS);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
  const __m256i lo = _mm256_and_si256(in, nibble);
  const __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(lo_lut, lo), _mm256_shuffle_epi8(hi_lut, hi));
  bad = _mm256_or_si256(bad, classes);
  const __m256i slash = _mm256_cmpeq_epi8(in, _mm256_set1_epi8('/'));
  const __m256i values =
      _mm256_add_epi8(in, _mm256_shuffle_epi8(roll_lut, _mm256_add_epi8(slash, hi)));
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  // Each half ends in four zero bytes. The permutation below sends those, elements 3 and 7, to the
  // end, so the 24 decoded bytes lie together in front.
  const __m256i lanes = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                               5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  // The twelve bytes of each 128-bit lane side by side.
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Expects bytes 0-11 of the input at the start of the lower half and bytes 12-23 at the start of
// the upper one, as its caller loads them.
__attribute__((target("avx2"))) inline __m256i EncodeTwentyFour(__m256i in) {
  in = _mm256_shuffle_epi8(in, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1,
                                               10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)),
                                        _mm256_set1_epi32(0x01000010));
  const __m256i values = _mm256_or_si256(ac, bd);
  __m256i classes = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  classes = _mm256_or_si256(classes, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
  return _mm256_add_epi8(
      values, _mm256_shuffle_epi8(_mm256_setr_epi8(VANTREL_SHIFTS, VANTREL_SHIFTS), classes));
}

}  // namespace

__attribute__((target("ssse3"))) std::size_t DecodeBase64Sse(const char* in, std::size_t digits,
                                                             std::uint8_t* out,
                                                             std::size_t out_room, bool* bad) {
  __m128i seen = _mm_setzero_si128();
  std::size_t i = 0;
  // A store writes 16 bytes of which 12 count; the next round or the caller's loop overwrites the
  // other four. With 32 digits and room for 24 bytes, the second round would need 12 + 16 = 28, so
  // the loop stops after 16 digits.
  for (; i + 16 <= digits && i / 4 * 3 + 16 <= out_room; i += 16) {
    const __m128i bytes =
        DecodeSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), seen);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 4 * 3), bytes);
  }
  *bad = _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) != 0xFFFF;
  return i;
}

__attribute__((target("avx2"))) std::size_t DecodeBase64Avx2(const char* in, std::size_t digits,
                                                             std::uint8_t* out,
                                                             std::size_t out_room, bool* bad) {
  __m256i seen = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= digits && i / 4 * 3 + 32 <= out_room; i += 32) {
    const __m256i bytes =
        DecodeThirtyTwo(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), seen);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 4 * 3), bytes);
  }
  // Kept apart because the call below sets *bad afresh from its own digits; the two are joined
  // afterwards.
  const bool wide_bad = !_mm256_testz_si256(seen, seen);
  const std::size_t rest =
      DecodeBase64Sse(in + i, digits - i, out + i / 4 * 3, out_room - i / 4 * 3, bad);
  *bad = *bad || wide_bad;
  return i + rest;
}

__attribute__((target("ssse3"))) std::size_t EncodeBase64Sse(const std::uint8_t* in, std::size_t n,
                                                             char* out) {
  // Thirty bytes take two rounds, since a third would read up to byte 40; 24 is returned and the
  // caller encodes the last six. Fewer than 16 bytes return 0.
  std::size_t i = 0;
  // Sixteen bytes are read for the twelve encoded.
  for (; i + 16 <= n; i += 12, out += 16) {
    const __m128i digits = EncodeTwelve(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    // All sixteen characters stored are digits of this round, so unlike decoding there is no
    // overhang and no room to check.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits);
  }
  return i;
}

__attribute__((target("avx2"))) std::size_t EncodeBase64Avx2(const std::uint8_t* in, std::size_t n,
                                                             char* out) {
  std::size_t i = 0;
  // Each 128-bit lane reads sixteen bytes for its twelve: the second lane from byte 12.
  for (; i + 28 <= n; i += 24, out += 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    // The cast leaves the upper half undefined until the insertion fills it with the second load.
    const __m256i digits =
        EncodeTwentyFour(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), digits);
  }
  // out has already moved past the digits written, and both counts are multiples of 3, so the
  // caller resumes on a group boundary.
  return i + EncodeBase64Sse(in + i, n - i, out);
}

bool SseUsable() {
  // Asked once and remembered; the initialisation of a local static is thread-safe, so several
  // threads may make the first call together.
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return usable;
}

bool Avx2Usable() {
  static const bool usable = [] {
    __builtin_cpu_init();
    // GCC's and Clang's answer includes the operating system's saving of the registers.
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return usable;
}

#else

// Zero digits consumed and no bad digit seen leave the whole text to the portable loop.
std::size_t DecodeBase64Sse(const char*, std::size_t, std::uint8_t*, std::size_t, bool* bad) {
  *bad = false;
  return 0;
}
std::size_t DecodeBase64Avx2(const char*, std::size_t, std::uint8_t*, std::size_t, bool* bad) {
  *bad = false;
  return 0;
}
std::size_t EncodeBase64Sse(const std::uint8_t*, std::size_t, char*) {
  return 0;
}
std::size_t EncodeBase64Avx2(const std::uint8_t*, std::size_t, char*) {
  return 0;
}
// With both answers false, the widest path is the portable one and forcing a vector path is
// refused.
bool SseUsable() {
  return false;
}
bool Avx2Usable() {
  return false;
}

#endif

}  // namespace vantrel::engine::simd
