// The system's default ANSI code page, or a code page given by number, through the Windows
// conversion functions. No flags are passed, so characters the code page lacks become its best fit
// or its own substitute, as every Windows client sees them.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/ansi.h"
#include "platform/code_pages.h"

namespace vantrel::platform {
namespace {

// Turns the calling thread's last error into a RaisedError. The code is read before the message is
// built, since other calls could overwrite it. HRESULT_FROM_WIN32 makes an HRESULT of it: error 87
// becomes 0x80070057.
[[noreturn]] void RaiseConversionError() {
  const DWORD code = GetLastError();
  throw RaisedError(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(code)),
                    u"The ANSI conversion failed (system error " + Utf16Number(code) + u")");
}

// The Windows functions take lengths as int. A larger size would wrap, and a length of -1 would
// make them look for a terminating zero instead.
int CheckedInt(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) RaiseOverflow();
  return static_cast<int>(size);
}

class WindowsAnsiCodePage final : public AnsiCodePage {
 public:
  explicit WindowsAnsiCodePage(UINT codepage) : codepage_(codepage) {}

  ByteBuffer ToBytes(std::u16string_view text) const override {
    // Windows reports a length of 0 as an error, so empty text is answered before the call.
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = CheckedInt(text.size());
    // With an output size of 0 the function writes nothing and returns the bytes needed; the
    // second call then fills a buffer of that size.
    const int needed =
        WideCharToMultiByte(codepage_, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) RaiseConversionError();
    ByteBuffer out(static_cast<std::size_t>(needed));
    const int written = WideCharToMultiByte(
        codepage_, 0, wide, length, reinterpret_cast<char*>(out.data()), needed, nullptr, nullptr);
    if (written <= 0) RaiseConversionError();
    out.resize(static_cast<std::size_t>(written));
    return out;
  }

  Text ToText(std::span<const std::uint8_t> bytes) const override {
    if (bytes.empty()) return {};
    const auto* narrow = reinterpret_cast<const char*>(bytes.data());
    const int length = CheckedInt(bytes.size());
    const int needed = MultiByteToWideChar(codepage_, 0, narrow, length, nullptr, 0);
    if (needed <= 0) RaiseConversionError();
    Text out(static_cast<std::size_t>(needed), u'\0');
    const int written = MultiByteToWideChar(codepage_, 0, narrow, length,
                                            reinterpret_cast<wchar_t*>(out.data()), needed);
    if (written <= 0) RaiseConversionError();
    out.resize(static_cast<std::size_t>(written));
    return out;
  }

  // False for a code page with two-byte characters, and also when Windows cannot describe the code
  // page.
  bool IsSingleByte() const override {
    CPINFO info;
    return GetCPInfo(codepage_, &info) && info.MaxCharSize == 1;
  }

 private:
  UINT codepage_;
};

}  // namespace

const AnsiCodePage& SystemAnsiCodePage() {
  // CP_ACP makes Windows itself pick the system's ANSI code page in each call.
  static const WindowsAnsiCodePage instance(CP_ACP);
  return instance;
}

const AnsiCodePage* FindCodePage(unsigned codepage) {
  // Made once, in the order of SupportedCodePages(), so a number's position in that list is also
  // its index here: 936 is third and finds pages[2]. The static keeps the objects alive, so the
  // returned pointers stay valid.
  static const auto pages = [] {
    std::vector<std::unique_ptr<WindowsAnsiCodePage>> made;
    for (unsigned n : SupportedCodePages())
      made.push_back(std::make_unique<WindowsAnsiCodePage>(n));
    return made;
  }();
  const auto supported = SupportedCodePages();
  const auto found = std::find(supported.begin(), supported.end(), codepage);
  if (found == supported.end()) return nullptr;
  return pages[static_cast<std::size_t>(found - supported.begin())].get();
}

}  // namespace vantrel::platform
