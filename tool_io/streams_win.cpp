/*
 * Implements the input stream over Win32 handles, for a named file or the process's standard
 * input. The constructor settles which handle is read and, for a disk file, records its position,
 * size and write time. Sequential reads advance the handle's own position, while reads at an
 * offset carry theirs with them. The recorded size and time are what a later check for changes
 * compares against.
 */
#include <windows.h>

#include "tool_io/streams.h"
#include "tool_io/win_text.h"

namespace vantrel::tool_io {

using win::SystemMessage;
using win::Widen;

InputStream::InputStream(const std::optional<std::string>& path)
    : name_(path ? "'" + *path + "'" : "standard input"),
      handle_(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))),
      owned_(false) {
  if (path) {
    // Sharing for writing lets another process alter the file while it is open here, which is why
    // CheckUnchanged has something to detect.
    const HANDLE file =
        CreateFileW(Widen(*path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      win::FailToRead(*path, GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    owned_ = true;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER at{};
  // A move by zero from the current position only reports where the handle stands, which may be
  // past the start for redirected input. If any of the three calls fails, regular_ stays false and
  // the recorded values stay 0.
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
      SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT)) {
    regular_ = true;
    position_ = static_cast<std::uint64_t>(at.QuadPart);
    // The size comes as two 32-bit halves: high 1 and low 5 give 4294967301.
    size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    modified_ = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                info.ftLastWriteTime.dwLowDateTime;
  }
}

void InputStream::ReadAt(std::uint64_t offset, std::span<char> buffer) const {
  while (!buffer.empty()) {
    // A read at an offset of its own; the handle's position is not used.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits, so a larger buffer is filled in pieces of at most 1 GiB by the
    // loop.
    const DWORD count = static_cast<DWORD>(buffer.size() > (1u << 30) ? (1u << 30) : buffer.size());
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), count, &got, &where)) {
      const DWORD error = GetLastError();
      // With an explicit offset, reading at or past the end fails with this error; it is turned
      // into a count of 0 so that both forms of the end raise the same message below.
      if (error != ERROR_HANDLE_EOF)
        throw IoError("cannot read " + name_ + ": " + SystemMessage(error));
      got = 0;
    }
    if (got == 0) throw IoError("cannot read " + name_ + ": it became shorter while it was read");
    buffer = buffer.subspan(got);
    offset += got;
  }
}

void InputStream::CheckUnchanged() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) {
    throw IoError("cannot read " + name_ + ": " + SystemMessage(GetLastError()));
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::uint64_t modified =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  if (size != size_ || modified != modified_) {
    throw IoError("cannot read " + name_ + ": it changed while it was read");
  }
}

InputStream::~InputStream() {
  if (owned_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t InputStream::Read(std::span<char> buffer) {
  DWORD got = 0;
  // Without the cap, a 4 GiB buffer would be cast to a count of 0, and the 0 returned would look
  // like the end of the input.
  const DWORD count = static_cast<DWORD>(buffer.size() > (1u << 30) ? (1u << 30) : buffer.size());
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), count, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone is the end of the input.
    if (error == ERROR_BROKEN_PIPE) return 0;
    throw IoError("cannot read " + name_ + ": " + SystemMessage(error));
  }
  return got;
}

// Asks the handle afresh and gives the whole file's size, not what remains after the current
// position.
std::optional<std::uint64_t> InputStream::Size() const {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool StandardErrorIsTerminal() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  // GetConsoleMode succeeds only on a console handle, so its result is the answer and the mode
  // itself is unused.
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace vantrel::tool_io
