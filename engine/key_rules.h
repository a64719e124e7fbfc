#pragma once
// The rules of a key text, the same in every front end. Each call's key text stands alone: the
// cipher object's remembered key never stands in for an empty one. The empty key text (and one
// of U+0000 only) gives the all-zero key schedule, which anyone can try, so it is used only when
// asked for; a character the code page cannot represent is refused unless asked for, since every
// such character turns into the same '?' or look-alike and different key texts would then open
// each other's cipher texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/raised_error.h"
#include "common/types.h"
#include "engine/forms.h"

namespace vantrel::engine {

struct TextRules {
  bool allow_empty = false;
  // Characters outside the code page, in the key text and the plain text, take the code page's
  // '?' or best fit as the DLL does.
  bool lossy = false;
};

// How a front end tells its user to opt in, ending the messages: "give --empty-key", "give
// --lossy" for the tool, "pass allow_empty_key=True" for Python, the context flags for C.
// codepage names the setting that chooses the code page ("--codepage", "codepage=").
struct OptInNames {
  std::string_view empty_key;
  std::string_view lossy;
  std::string_view codepage;
};

// Refused key texts: kInvalidArgument for an empty one, kConversion for one that the code page
// cannot represent. The message never shows the key text.
namespace error_number {
inline constexpr std::uint32_t kInvalidArgument = 0x80070057u;
}  // namespace error_number

class KeyRefused : public RaisedError {
 public:
  enum class Kind { kEmpty, kNotRepresentable };
  KeyRefused(Kind kind, std::uint32_t number, const std::string& message);
  Kind What() const { return kind_; }

 private:
  Kind kind_;
};

// True for a key text whose schedule is all zero: empty, or U+0000 only.
bool IsEmptyKey(const Text& key);

// Checks key under the rules and returns the key text to give the cipher object: key itself, or,
// for an allowed empty key, the one-character text U+0000, whose schedule is the same all-zero
// one and which no object mistakes for "the remembered key". Raises KeyRefused.
Text CheckedKeyText(const Text& key, Command command, unsigned codepage, const TextRules& rules,
                    const OptInNames& names);

// A key text checked by CheckedKeyText and held for one call: what the cipher object is given,
// wiped with the text it was made from when the call ends. Raises KeyRefused.
class CheckedKey {
 public:
  CheckedKey(Text given, Command command, unsigned codepage, const TextRules& rules,
             const OptInNames& names);
  ~CheckedKey();
  CheckedKey(const CheckedKey&) = delete;
  CheckedKey& operator=(const CheckedKey&) = delete;
  const Text& Get() const { return text_; }

 private:
  Text text_;
};

// Refuses, unless rules.lossy, a plain text holding a character that the code page cannot
// represent (the cipher would keep '?' or a best fit in its place and the text would not come
// back): RaisedError kConversion naming the character and its position, and names.lossy.
void CheckPlainText(const Text& text, unsigned codepage, const TextRules& rules,
                    const OptInNames& names);

}  // namespace vantrel::engine
