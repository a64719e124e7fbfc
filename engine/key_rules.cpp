/*
 * Decides whether a key text or plain text may go to the cipher under the caller's TextRules, and
 * raises an error that tells the user how to opt in when it may not. CheckedKey runs
 * CheckedKeyText on construction and holds the result until it is destroyed, wiping both texts.
 * Plain text has its own check, in which allow_empty plays no part.
 */
#include "engine/key_rules.h"

#include <algorithm>
#include <optional>

#include "common/utf.h"
#include "engine/code_page_messages.h"
#include "engine/plain_text.h"
#include "platform/wipe.h"

namespace vantrel::engine {

// A message that is not valid UTF-8 leaves the error with an empty text; the number and kind still
// tell what happened.
KeyRefused::KeyRefused(Kind kind, std::uint32_t number, const std::string& message)
    : RaisedError(number, FromUtf8(message).value_or(Text())), kind_(kind) {}

// all_of is true for an empty range, so the empty text needs no test of its own.
bool IsEmptyKey(const Text& key) {
  return std::all_of(key.begin(), key.end(), [](char16_t c) { return c == u'\0'; });
}

Text CheckedKeyText(const Text& key, Command command, unsigned codepage, const TextRules& rules,
                    const OptInNames& names) {
  if (IsEmptyKey(key)) {
    if (!rules.allow_empty) {
      const std::string opt_in(names.empty_key);
      // Only kEncrypt gets the warning about sealing; kDecrypt and kRekey both get the wording
      // about opening.
      throw KeyRefused(
          KeyRefused::Kind::kEmpty, error_number::kInvalidArgument,
          command == Command::kEncrypt
              ? "the key text is empty, and anyone can open what an empty key text seals; to use "
                "it all the same, " +
                    opt_in
              : "the key text is empty; to open a cipher text sealed under the empty key text, " +
                    opt_in);
    }
    return Text(1, u'\0');
  }
  // Names the code page but not the character, which would show part of the key text;
  // CheckPlainText does describe the character it refuses.
  if (!rules.lossy && FirstLostCharacter(key, codepage)) {
    throw KeyRefused(
        KeyRefused::Kind::kNotRepresentable, vantrel::error_number::kConversion,
        "the key text holds a character that " + CodePageName(codepage) +
            " cannot represent; the code page would put the same '?' or look-alike in place of "
            "every such character, so different key texts would open each other's cipher texts. "
            "A key text that the code page cannot hold often means the code page is not the one "
            "the data was made under (see " +
            std::string(names.codepage) + "); " + std::string(names.lossy) +
            " to accept such a key text.");
  }
  return key;
}

CheckedKey::CheckedKey(Text given, Command command, unsigned codepage, const TextRules& rules,
                       const OptInNames& names) {
  // Set up before the check so that given is wiped even when the check throws; the destructor does
  // not run for an object whose constructor failed.
  platform::WipeOnExit wipe_given(given);
  text_ = CheckedKeyText(given, command, codepage, rules, names);
}

CheckedKey::~CheckedKey() {
  platform::WipeString(text_);
}

void CheckPlainText(const Text& text, unsigned codepage, const TextRules& rules,
                    const OptInNames& names) {
  if (rules.lossy) return;
  const std::optional<std::string> lost = DescribeLostCharacter(text, codepage);
  if (!lost) return;
  throw RaisedError(vantrel::error_number::kConversion,
                    FromUtf8("the plain text holds " + *lost + ", which " + CodePageName(codepage) +
                             " cannot represent; the cipher would store a substitute such as '?' "
                             "or a look-alike in its place. To accept that, " +
                             std::string(names.lossy) + ".")
                        .value_or(Text()));
}

}  // namespace vantrel::engine
