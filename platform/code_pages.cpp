/*
 * Holds the list of supported code pages and what is built on it, leaving the conversions to
 * FindCodePage.
 */
#include "platform/code_pages.h"

#include <algorithm>
#include <array>

#include "common/raised_error.h"
#include "common/utf.h"

namespace vantrel::platform {
namespace {

constexpr std::array<unsigned, 14> kSupported = {874,  932,  936,  949,  950,  1250, 1251,
                                                 1252, 1253, 1254, 1255, 1256, 1257, 1258};

}  // namespace

std::span<const unsigned> SupportedCodePages() {
  return kSupported;
}

const AnsiCodePage& CodePage1252() {
  // The default number is in the supported list, so the pointer is not null.
  return *FindCodePage(kDefaultCodePage);
}

bool RepresentableIn1252(char16_t c) {
  // A replaced character comes back as another one: if c became "?", the result is "?" and not c.
  const Text one(1, c);
  return CodePage1252().ToText(CodePage1252().ToBytes(one)) == one;
}

std::string SupportedCodePageList() {
  std::string list;
  for (unsigned n : SupportedCodePages()) {
    if (!list.empty()) list += ", ";
    list += std::to_string(n);
  }
  return list;
}

Services CodePageServices(unsigned codepage) {
  const AnsiCodePage* page = FindCodePage(codepage);
  if (page == nullptr) {
    throw RaisedError(kUnsupportedCodePage,
                      u"Code page " + Utf16Number(codepage) +
                          u" is not supported; the supported code pages are " +
                          Utf16(SupportedCodePageList()) + u".");
  }
  // Only this copy's ansi pointer changes; it does not own the page.
  Services services = SystemServices();
  services.ansi = page;
  return services;
}

}  // namespace vantrel::platform
