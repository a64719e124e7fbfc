/*
 * Turns bytes into base64 or hex text and back, and trims white space around such text. Each
 * base64 call picks a path: a vector loop, where the processor has one, takes a leading run of
 * whole groups and returns how far it got, and the portable loop carries on from that index to the
 * tail. Decoding checks digits while converting them and reads the text again only on failure, to
 * find the position and reason to report. A forced path is held in an atomic that overrides the
 * widest usable one.
 */
#include "engine/codec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "common/utf.h"
#include "engine/codec_simd.h"

namespace vantrel::engine {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789abcdef";

// The value of each base64 digit, or -1; a table, since decoding is the batch mode's inner loop.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64[i])] = i;
  return values;
}();

int Base64Value(char c) {
  // Where char is signed, a byte such as 0xC3 would index before the table; the cast makes it 195,
  // whose entry is -1.
  return kBase64Values[static_cast<unsigned char>(c)];
}

// Names a byte in a message: printable ASCII as itself, anything else by its value.
std::string Describe(char c) {
  const auto b = static_cast<unsigned char>(c);
  // The space is left out of the quoted range, so a stray blank is reported as byte 0x20.
  if (b > 0x20 && b < 0x7F) return std::string("'") + c + "'";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "byte 0x%02X", b);
  return buffer;
}

// A null failure means the caller wants only the verdict. The result is false in every case, so a
// decoder can return this call directly.
bool Fail(DecodeFailure* failure, std::size_t offset, std::string reason) {
  if (failure) *failure = DecodeFailure{offset, std::move(reason)};
  return false;
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// -1: nothing forced.
std::atomic<int> forced_path{-1};

CodecPath WidestPath() {
  if (simd::Avx2Usable()) return CodecPath::kAvx2;
  if (simd::SseUsable()) return CodecPath::kSse;
  return CodecPath::kPortable;
}

}  // namespace

bool CodecPathUsable(CodecPath path) {
  static const CodecPath widest = WidestPath();
  // Relies on CodecPath listing its values from narrowest to widest: where the widest is kSse,
  // kPortable and kSse pass and kAvx2 does not.
  return static_cast<int>(path) <= static_cast<int>(widest);
}

CodecPath ActiveCodecPath() {
  static const CodecPath widest = WidestPath();
  // Relaxed order is enough, since the number is the whole message and no other data is published
  // through it.
  const int forced = forced_path.load(std::memory_order_relaxed);
  return forced < 0 ? widest : static_cast<CodecPath>(forced);
}

bool ForceCodecPath(std::optional<CodecPath> path) {
  if (path && !CodecPathUsable(*path)) return false;
  forced_path.store(path ? static_cast<int>(*path) : -1, std::memory_order_relaxed);
  return true;
}

std::string EncodeBase64(const ByteBuffer& bytes) {
  std::string out;
  AppendBase64(bytes, out);
  return out;
}

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t start = out.size();
  // Sized once and filled with '=', so the tail below writes only its digits. Four bytes give (4 +
  // 2) / 3 * 4 = 8 characters, the last two of them padding.
  out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  char* put = out.data() + start;
  std::size_t i = 0;
  switch (ActiveCodecPath()) {
    case CodecPath::kAvx2:
      i = simd::EncodeBase64Avx2(bytes.data(), bytes.size(), put);
      break;
    case CodecPath::kSse:
      i = simd::EncodeBase64Sse(bytes.data(), bytes.size(), put);
      break;
    case CodecPath::kPortable:
      break;
  }
  // The vector loops stop on a multiple of 3, so this lands on a group boundary: 24 bytes done
  // means 32 digits written.
  put += i / 3 * 4;
  for (; i + 3 <= bytes.size(); i += 3, put += 4) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    put[0] = kBase64[v >> 18];
    put[1] = kBase64[(v >> 12) & 63];
    put[2] = kBase64[(v >> 6) & 63];
    put[3] = kBase64[v & 63];
  }
  // The last one or two bytes; the padding is already in place.
  if (i < bytes.size()) {
    const bool two = bytes.size() - i == 2;
    // A missing second byte counts as 0. The single byte 0x4D gives 19 and 16, so "TQ" and the two
    // '=' already there.
    const std::uint32_t v = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
    put[0] = kBase64[v >> 18];
    put[1] = kBase64[(v >> 12) & 63];
    if (two) put[2] = kBase64[(v >> 6) & 63];
  }
}

namespace {

// A last group of two or three digits carries bits past the last byte; an encoder sets them to
// 0, and a cipher text that sets them is damaged or was made by hand, so it is refused rather
// than opened as another text's twin.
bool CanonicalBase64End(std::string_view text, std::size_t body, DecodeFailure* failure) {
  const std::size_t digits = body % 4;
  // Only 0, 2 or 3 can occur here: the length is a multiple of 4 and at most two '=' were taken
  // off.
  if (digits < 2) return true;
  const int last = Base64Value(text[body - 1]);
  // Two digits hold 12 bits for one byte, leaving 4 spare; three hold 18 for two bytes, leaving 2.
  // In "TR==" the R is 17, and 17 & 15 is 1, so it is refused with Q (16) as the expected digit.
  const int spare = digits == 2 ? 15 : 3;
  if ((last & spare) == 0) return true;
  return Fail(failure, body - 1,
              "its last digit " + Describe(text[body - 1]) +
                  " sets bits past the last byte, which no encoder does (expected " +
                  Describe(kBase64[last & ~spare]) + ")");
}

}  // namespace

std::optional<ByteBuffer> DecodeBase64(std::string_view text, DecodeFailure* failure) {
  ByteBuffer out;
  if (!DecodeBase64(text, out, failure)) return std::nullopt;
  return out;
}

bool DecodeBase64(std::string_view text, ByteBuffer& out, DecodeFailure* failure) {
  std::size_t padding = 0;
  // Stops at two, so a third '=' stays in the body and is refused as an unexpected digit.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::size_t body = text.size() - padding;
  // Looks for a bad digit before blaming the length, so a text broken by a line feed is reported
  // at the break. When called for a bad digit, the loop is sure to find it.
  const auto invalid = [&] {
    for (std::size_t i = 0; i < body; ++i) {
      if (Base64Value(text[i]) < 0) return Fail(failure, i, "unexpected " + Describe(text[i]));
    }
    return Fail(failure, text.size(),
                "its length (" + std::to_string(text.size()) + ") is not a multiple of 4");
  };
  if (text.size() % 4 != 0) return invalid();
  // Eight digits with one '=' give 6 - 1 = 5 bytes. An empty text gives an empty buffer and
  // succeeds.
  out.resize(text.size() / 4 * 3 - padding);
  // One pass: a digit outside the alphabet makes the OR of the values negative, and only then is
  // the text read again for the message.
  const std::size_t whole = body / 4 * 4;
  int bad = 0;
  std::uint8_t* put = out.data();
  std::size_t i = 0;
  bool vector_bad = false;
  switch (ActiveCodecPath()) {
    case CodecPath::kAvx2:
      // The room is passed because each vector store writes more bytes than it decodes; the loop
      // stops before a store would pass the end of out.
      i = simd::DecodeBase64Avx2(text.data(), whole, put, out.size(), &vector_bad);
      break;
    case CodecPath::kSse:
      i = simd::DecodeBase64Sse(text.data(), whole, put, out.size(), &vector_bad);
      break;
    case CodecPath::kPortable:
      break;
  }
  if (vector_bad) return invalid();
  put += i / 4 * 3;
  for (; i < whole; i += 4) {
    const int a = Base64Value(text[i]), b = Base64Value(text[i + 1]);
    const int c = Base64Value(text[i + 2]), d = Base64Value(text[i + 3]);
    // A -1 also spoils the bytes written below, which does no harm because the sign kept in bad
    // makes the whole call fail.
    bad |= a | b | c | d;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    put[0] = static_cast<std::uint8_t>(v >> 16);
    put[1] = static_cast<std::uint8_t>(v >> 8);
    put[2] = static_cast<std::uint8_t>(v);
    put += 3;
  }
  if (whole < body) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Places past the body count as 0, so "TQ" becomes 0x4D0000 and yields the one byte 0x4D.
      const int digit = whole + k < body ? Base64Value(text[whole + k]) : 0;
      bad |= digit;
      v = v << 6 | static_cast<std::uint32_t>(digit & 63);
    }
    *put++ = static_cast<std::uint8_t>(v >> 16);
    if (body - whole == 3) *put = static_cast<std::uint8_t>(v >> 8);
  }
  // Must come before the check of the last digit, which would index kBase64 below its start if
  // that digit's value were -1.
  if (bad < 0) return invalid();
  return CanonicalBase64End(text, body, failure);
}

std::string EncodeHex(const ByteBuffer& bytes) {
  std::string out;
  AppendHex(bytes, out);
  return out;
}

void AppendHex(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* put = out.data() + start;
  for (std::uint8_t b : bytes) {
    *put++ = kHex[b >> 4];
    *put++ = kHex[b & 15];
  }
}

std::optional<ByteBuffer> DecodeHex(std::string_view text, DecodeFailure* failure) {
  ByteBuffer out;
  if (!DecodeHex(text, out, failure)) return std::nullopt;
  return out;
}

bool DecodeHex(std::string_view text, ByteBuffer& out, DecodeFailure* failure) {
  // Every digit is checked before out is touched, so the conversion loop needs no checks, and a
  // bad digit is reported ahead of an odd count.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (HexDigitValue(text[i]) < 0) return Fail(failure, i, "unexpected " + Describe(text[i]));
  }
  if (text.size() % 2 != 0) {
    return Fail(failure, text.size(),
                "it has an odd number of digits (" + std::to_string(text.size()) + ")");
  }
  out.resize(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] =
        static_cast<std::uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
  }
  return true;
}

std::string_view TrimWhiteSpace(std::string_view text, std::size_t* skipped) {
  std::size_t begin = 0;
  while (begin < text.size() && IsWhiteSpace(text[begin])) ++begin;
  // Stopping at begin keeps an all-blank text from being walked twice: it gives an empty view,
  // with skipped equal to its length. The view points into the caller's text.
  std::size_t end = text.size();
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  if (skipped) *skipped = begin;
  return text.substr(begin, end - begin);
}

}  // namespace vantrel::engine
