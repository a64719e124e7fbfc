// The system's default ANSI code page through the Windows conversion functions. No flags are
// passed, so characters the code page lacks become its own substitute, as every Windows client
// sees them.
#include <windows.h>

#include <climits>

#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/ansi.h"

namespace vantrel::platform {
namespace {

[[noreturn]] void RaiseConversionError() {
  const DWORD code = GetLastError();
  throw RaisedError(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(code)),
                    u"The ANSI conversion failed (system error " + Utf16Number(code) + u")");
}

int CheckedInt(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) RaiseOverflow();
  return static_cast<int>(size);
}

class WindowsAnsiCodePage final : public AnsiCodePage {
 public:
  ByteBuffer ToBytes(std::u16string_view text) const override {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = CheckedInt(text.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) RaiseConversionError();
    ByteBuffer out(static_cast<std::size_t>(needed));
    const int written = WideCharToMultiByte(
        CP_ACP, 0, wide, length, reinterpret_cast<char*>(out.data()), needed, nullptr, nullptr);
    if (written <= 0) RaiseConversionError();
    out.resize(static_cast<std::size_t>(written));
    return out;
  }

  Text ToText(std::span<const std::uint8_t> bytes) const override {
    if (bytes.empty()) return {};
    const auto* narrow = reinterpret_cast<const char*>(bytes.data());
    const int length = CheckedInt(bytes.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, narrow, length, nullptr, 0);
    if (needed <= 0) RaiseConversionError();
    Text out(static_cast<std::size_t>(needed), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, narrow, length,
                                            reinterpret_cast<wchar_t*>(out.data()), needed);
    if (written <= 0) RaiseConversionError();
    out.resize(static_cast<std::size_t>(written));
    return out;
  }

  bool IsSingleByte() const override {
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
  }
};

}  // namespace

const AnsiCodePage& SystemAnsiCodePage() {
  static const WindowsAnsiCodePage instance;
  return instance;
}

}  // namespace vantrel::platform
