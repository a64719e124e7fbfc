#pragma once
// What clsSkipjack and its entries beyond the design (skipjack_entries.h) share: the size test's
// message and a text's bytes laid out with room for the sealed layout.
#include <cstddef>

#include "common/types.h"
#include "platform/ansi.h"
#include "platform/wipe.h"

namespace vantrel::skipjack {

inline constexpr char16_t kIncorrectSize[] = u"Incorrect size descriptor in Skipjack decryption";

// The text's bytes under a single-byte code page, where each UTF-16 unit gives at most one byte,
// in a buffer with room for the sealed layout: converted a slice at a time (a surrogate pair kept
// whole), so neither the conversion nor the layout holds a second copy of a long text.
ByteBuffer BytesWithRoom(const platform::AnsiCodePage& ansi, const vantrel::Text& text);

}  // namespace vantrel::skipjack
