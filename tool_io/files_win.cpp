#include <windows.h>
// io.h after windows.h, for _get_osfhandle.
#include <io.h>

#include <cstdint>
#include <span>

#include "platform/random_bytes.h"
#include "platform/wipe.h"
#include "tool_io/files.h"
#include "tool_io/key_line.h"
#include "tool_io/win_text.h"

namespace vantrel::platform {
namespace {

using win::SystemMessage;
using win::Widen;

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error) {
  throw IoError("cannot " + what + " '" + path + "': " + SystemMessage(error));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  bool Close() {
    const bool ok = !valid() || CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + 1);
}

std::string RandomSuffix() {
  std::uint8_t bytes[8];
  FillRandomBytes(std::span<std::uint8_t>(bytes));
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) out += kHex[b >> 4], out += kHex[b & 15];
  return out;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) Fail("open", path, GetLastError());
  std::string out;
  // A file's size is known: room for it at once spares the copies of a growing string, which for
  // a moment hold about twice the file.
  LARGE_INTEGER size;
  if (GetFileType(file.get()) == FILE_TYPE_DISK && GetFileSizeEx(file.get(), &size) &&
      size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) < out.max_size() / 2) {
    out.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      WipeString(out);
      SecureWipe(chunk, sizeof chunk);
      Fail("read", path, error);
    }
    if (got == 0) break;
    out.append(chunk, got);
  }
  // The chunk may have held a key text.
  SecureWipe(chunk, sizeof chunk);
  return out;
}

namespace {

constexpr DWORD kLineTooLong = 0xFFFFFFFF;

// Reads handle up to the first LF into line, at most limit bytes of line; the bytes read after
// the LF go to rest. Returns ERROR_SUCCESS, the error of a failed read, or kLineTooLong.
DWORD ReadLineInBlocks(HANDLE handle, std::size_t limit, std::string& line, std::string& rest) {
  char chunk[4096];
  DWORD result = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) result = GetLastError();
      break;
    }
    if (got == 0) break;
    const KeyLineStep step = TakeKeyLineBlock(std::string_view(chunk, got), limit, line, rest);
    if (step == KeyLineStep::kTooLong) result = kLineTooLong;
    if (step != KeyLineStep::kMore) break;
  }
  // The chunk held a key text.
  SecureWipe(chunk, sizeof chunk);
  if (result != ERROR_SUCCESS) WipeString(line);
  return result;
}

}  // namespace

std::string ReadFirstLine(const std::string& path, std::size_t limit) {
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) Fail("open", path, GetLastError());
  std::string line;
  std::string rest;
  const DWORD result = ReadLineInBlocks(file.get(), limit, line, rest);
  if (result == kLineTooLong) {
    throw IoError("cannot use '" + path + "' as a key file: " + LimitMessage(limit));
  }
  if (result != ERROR_SUCCESS) Fail("read", path, result);
  return line;
}

std::string ReadLineFromDescriptor(int descriptor, std::size_t limit, std::string& rest) {
  const std::string name = "descriptor " + std::to_string(descriptor);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) throw IoError("cannot read " + name + ": it is not open");
  std::string line;
  const DWORD result = ReadLineInBlocks(handle, limit, line, rest);
  if (result == kLineTooLong) {
    throw IoError("cannot use " + name + " for the key text: " + LimitMessage(limit));
  }
  if (result != ERROR_SUCCESS) throw IoError("cannot read " + name + ": " + SystemMessage(result));
  // A file is moved back to just after the line, for whoever reads it next.
  LARGE_INTEGER back;
  back.QuadPart = -static_cast<LONGLONG>(rest.size());
  if (!rest.empty() && GetFileType(handle) == FILE_TYPE_DISK &&
      SetFilePointerEx(handle, back, nullptr, FILE_CURRENT)) {
    rest.clear();
  }
  return line;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle file(CreateFileW(Widen(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && GetFileInformationByHandle(file.get(), &info);
  };
  BY_HANDLE_FILE_INFORMATION first, second;
  return identify(a, first) && identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

AtomicFile::AtomicFile(const std::string& path)
    : path_(path),
      target_(path),
      handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)),
      target_handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
  const std::wstring wide_path = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw IoError("cannot write '" + path + "': it is a directory");
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_ = DirectoryOf(path) + ".vantrel-" + RandomSuffix();
    file = CreateFileW(Widen(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) Fail("create a temporary file for", path, GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Discard() noexcept {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (file == INVALID_HANDLE_VALUE) return;
  CloseHandle(file);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  DeleteFileW(Widen(temporary_).c_str());
}

void AtomicFile::Write(std::string_view bytes) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD count = static_cast<DWORD>(bytes.size() > (1u << 20) ? (1u << 20) : bytes.size());
    if (!WriteFile(file, bytes.data(), count, &put, nullptr)) Fail("write", path_, GetLastError());
    bytes.remove_prefix(put);
  }
}

void AtomicFile::Commit() {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  const std::wstring temporary = Widen(temporary_);
  DWORD error = ERROR_SUCCESS;
  std::string what = "write";
  if (!FlushFileBuffers(file)) error = GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (error == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), Widen(path_).c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError(), what = "replace";
  }
  if (error != ERROR_SUCCESS) {
    DeleteFileW(temporary.c_str());
    Fail(what, path_, error);
  }
}

}  // namespace vantrel::platform
