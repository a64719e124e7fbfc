/*
 * Converts input bytes to UTF-8 piece by piece as a reader asks for them. Read serves converted
 * text from out_ and calls Fill once that is used up. Fill puts new input behind what is left in
 * raw_ and converts it, byte by byte through the table for kAnsi or by AppendUtf16, which leaves
 * an incomplete character in raw_ for the next round. offset_ moves on with the converted bytes,
 * so an error names a place in the input, not in the UTF-8.
 */
#include "engine/input_encoding.h"

#include <algorithm>
#include <cstring>

#include "engine/errors.h"

namespace vantrel::engine {
namespace {

// Surrogates must be ruled out or joined by the caller: the three-byte branch would encode one as
// it is, which is not valid UTF-8.
void AppendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

Utf8Source::Utf8Source(ByteSource& source, InputEncoding encoding, const ByteToUtf8* ansi,
                       std::string first)
    : source_(source), encoding_(encoding), ansi_(ansi), raw_(std::move(first)) {}

std::size_t Utf8Source::Read(std::span<char> buffer) {
  // Fill can succeed and add nothing, as when a single byte of a UTF-16 unit has come, and
  // returning 0 then would look like the end of the input.
  while (out_used_ == out_.size()) {
    out_.clear();
    out_used_ = 0;
    if (!Fill()) return 0;
  }
  const std::size_t n = std::min(buffer.size(), out_.size() - out_used_);
  std::memcpy(buffer.data(), out_.data() + out_used_, n);
  out_used_ += n;
  return n;
}

bool Utf8Source::Fill() {
  if (at_end_ && raw_.empty()) return false;
  if (!at_end_) {
    constexpr std::size_t kRead = 64 * 1024;
    const std::size_t had = raw_.size();
    raw_.resize(had + kRead);
    const std::size_t got = source_.Read(std::span<char>(raw_.data() + had, kRead));
    raw_.resize(had + got);
    at_end_ = got == 0;
  }
  if (encoding_ == InputEncoding::kAnsi) {
    for (char c : raw_) {
      const auto b = static_cast<unsigned char>(c);
      out_.append(ansi_->bytes[b].data(), ansi_->length[b]);
    }
    offset_ += raw_.size();
    raw_.clear();
    return true;
  }
  // Waits for two bytes so that a byte order mark split between reads is still seen; at the end a
  // single byte goes on, to be refused as odd.
  if (!started_ && (raw_.size() >= 2 || at_end_)) {
    started_ = true;
    if (raw_.size() >= 2 && raw_[0] == '\xFF' && raw_[1] == '\xFE') {
      out_ += "\xEF\xBB\xBF";
      raw_.erase(0, 2);
      offset_ = 2;
    }
  }
  if (started_) AppendUtf16(raw_, at_end_);
  return true;
}

void Utf8Source::AppendUtf16(std::string_view bytes, bool at_end) {
  const auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 static_cast<unsigned char>(bytes[i + 1]) << 8);
  };
  const auto refuse = [&](std::size_t i, const char* why) {
    throw InputError("the input is not valid UTF-16LE: " + std::string(why) + " at byte offset " +
                     std::to_string(offset_ + i) + " (counting from 0)");
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char16_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) refuse(i, "a low surrogate without a high one");
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The second half may come with the next read, so the pair stays in raw_ until then.
      if (i + 3 >= bytes.size()) {
        if (at_end) refuse(i, "a high surrogate at the end");
        break;
      }
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) refuse(i, "a high surrogate without a low one");
      // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
      AppendCodePoint(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00), out_);
      i += 4;
      continue;
    }
    AppendCodePoint(u, out_);
    i += 2;
  }
  if (at_end && i < bytes.size()) refuse(i, "an odd byte at the end");
  offset_ += i;
  // Comes last because bytes is a view of raw_.
  raw_.erase(0, i);
}

}  // namespace vantrel::engine
