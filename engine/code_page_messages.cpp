#include "engine/code_page_messages.h"

namespace vantrel::engine {

std::string CodePageName(unsigned codepage) {
  return "code page " + std::to_string(codepage);
}

std::string CodePageHint(unsigned codepage) {
  return "The key text may be wrong, or the cipher text may come from another code page than " +
         std::to_string(codepage) + " (see --codepage).";
}

}  // namespace vantrel::engine
