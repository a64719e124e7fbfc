#include "platform/code_pages.h"

#include <algorithm>
#include <array>

#include "common/raised_error.h"
#include "common/utf.h"

namespace vantrel::platform {
namespace {

constexpr std::array<unsigned, 1> kSupported = {1252};

}  // namespace

std::span<const unsigned> SupportedCodePages() {
  return kSupported;
}

const AnsiCodePage* FindCodePage(unsigned codepage) {
  if (codepage == kDefaultCodePage) return &CodePage1252();
  return nullptr;
}

Services CodePageServices(unsigned codepage) {
  const AnsiCodePage* page = FindCodePage(codepage);
  if (page == nullptr) {
    Text supported;
    for (unsigned n : SupportedCodePages()) {
      supported += (supported.empty() ? u"" : u", ") + Utf16Number(n);
    }
    throw RaisedError(kUnsupportedCodePage, u"Code page " + Utf16Number(codepage) +
                                                u" is not supported; the supported code pages "
                                                u"are " +
                                                supported + u".");
  }
  Services services = SystemServices();
  services.ansi = page;
  return services;
}

}  // namespace vantrel::platform
