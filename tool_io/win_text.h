#pragma once
// Text helpers shared by the Windows files of the platform layer: the Windows API speaks UTF-16
// (wchar_t is 16 bits there), the rest of the tool speaks UTF-8.
#include <windows.h>

#include <string>
#include <string_view>

#include "common/utf.h"
#include "tool_io/io_error.h"

namespace vantrel::tool_io::win {

inline std::wstring Widen(std::string_view utf8) {
  const Text text = FromUtf8(utf8).value_or(Text(u"?"));
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline std::string Narrow(std::wstring_view wide) {
  return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// The system's message for an error code, without its trailing line end.
inline std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message =
      length ? Narrow(std::wstring_view(buffer, length)) : "error " + std::to_string(error);
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// Raises IoError for a path that could not be opened for reading: a folder is named as the native
// tool names it, since Windows says only "Access denied" for one.
[[noreturn]] inline void FailToRead(const std::string& path, DWORD error) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw IoError("cannot read '" + path + "': Is a directory");
  }
  throw IoError("cannot open '" + path + "': " + SystemMessage(error));
}

}  // namespace vantrel::tool_io::win
