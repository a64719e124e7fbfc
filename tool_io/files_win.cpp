#include <windows.h>
// io.h after windows.h, for _get_osfhandle.
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/random_bytes.h"
#include "platform/wipe.h"
#include "tool_io/files.h"
#include "tool_io/key_line.h"
#include "tool_io/win_text.h"

namespace vantrel::tool_io {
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
  HANDLE Release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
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

// The directory part of path with its separator, empty for a name in the current directory.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string RandomSuffix() {
  std::uint8_t bytes[8];
  platform::FillRandomBytes(std::span<std::uint8_t>(bytes));
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) out += kHex[b >> 4], out += kHex[b & 15];
  return out;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) win::FailToRead(path, GetLastError());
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
      platform::WipeString(out);
      platform::SecureWipe(chunk, sizeof chunk);
      Fail("read", path, error);
    }
    if (got == 0) break;
    out.append(chunk, got);
  }
  // The chunk may have held a key text.
  platform::SecureWipe(chunk, sizeof chunk);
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
  platform::SecureWipe(chunk, sizeof chunk);
  if (result != ERROR_SUCCESS) platform::WipeString(line);
  return result;
}

}  // namespace

std::string ReadFirstLine(const std::string& path, std::size_t limit) {
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) win::FailToRead(path, GetLastError());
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

bool SameFileAsDescriptor(const std::string& path, int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return false;
  Handle file(CreateFileW(Widen(path).c_str(), 0,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION first, second;
  return file.valid() && GetFileInformationByHandle(file.get(), &first) &&
         GetFileInformationByHandle(handle, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::optional<int> OpenDescriptorNamedBy(const std::string&) {
  return std::nullopt;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

namespace {

// Sets or clears the temporary file's delete-on-close mark; false when the system refuses.
bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The full path of path (which need not exist), in the form the system's rename by handle takes.
std::wstring NtPath(const std::string& path) {
  std::wstring full = Widen(path);
  if (!full.starts_with(L"\\\\?\\")) {
    const DWORD length = GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
    std::wstring buffer(length, L'\0');
    const DWORD got = GetFullPathNameW(full.c_str(), length, buffer.data(), nullptr);
    if (got == 0 || got >= length) return {};
    buffer.resize(got);
    full = buffer.starts_with(L"\\\\") ? L"UNC" + buffer.substr(1) : buffer;
  } else {
    full = full.substr(4);
  }
  return L"\\??\\" + full;
}

// Renames file, by its handle, to target, replacing what is there.
bool RenameByHandle(HANDLE file, const std::wstring& target) {
  const std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> storage(size);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size));
}

// Where path leads once every symbolic link is followed; path itself when that cannot be told.
std::string FinalPath(HANDLE file, const std::string& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD got =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0) return path;
    if (got < buffer.size()) {
      buffer.resize(got);
      return win::Narrow(buffer);
    }
    buffer.resize(got);
  }
  return path;
}

}  // namespace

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
  // Windows refuses to open a read-only file for writing, an administrator's process too; Wine run
  // by root would not, so the attribute itself is asked first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    Fail("write", path, ERROR_ACCESS_DENIED);
  }
  // The test the shell's '>' meets: may the file be opened for writing?
  Handle existing(CreateFileW(wide_path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!existing.valid()) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) Fail("write", path, error);
  } else if (GetFileType(existing.get()) != FILE_TYPE_DISK) {
    // A device (NUL, CON) or a pipe is written as it is: renaming over it cannot work.
    kind_ = Kind::kDirect;
    handle_ = reinterpret_cast<std::intptr_t>(existing.Release());
    return;
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(existing.get(), &info)) Fail("open", path, GetLastError());
    // The replacement keeps these, as the user set them on purpose.
    final_mode_ = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    target_ = FinalPath(existing.get(), path);
    if (info.nNumberOfLinks > 1) {
      kind_ = Kind::kInPlace;
      target_handle_ = reinterpret_cast<std::intptr_t>(existing.Release());
    }
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_ = DirectoryOf(target_) + ".vantrel-" + RandomSuffix();
    file = CreateFileW(Widen(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    Discard();
    Fail("create a temporary file for", path, error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  // The system removes the file when its last handle closes, so a crash or a kill of the process
  // leaves no plain text behind; Commit clears the mark just before the rename.
  if (!MarkForDeletion(file, true)) {
    error = GetLastError();
    Discard();
    Fail("create a temporary file for", path, error);
  }
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Discard() noexcept {
  const HANDLE target = reinterpret_cast<HANDLE>(target_handle_);
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  target_handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (kind_ == Kind::kDirect) {
    CloseHandle(file);
    return;
  }
  MarkForDeletion(file, true);
  CloseHandle(file);
}

// Windows writes back on its own: nothing is started ahead of the flush.
class AtomicFile::Writeback {};

void AtomicFile::Write(std::string_view bytes) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD count = static_cast<DWORD>(bytes.size() > (1u << 20) ? (1u << 20) : bytes.size());
    if (!WriteFile(file, bytes.data(), count, &put, nullptr)) Fail("write", path_, GetLastError());
    bytes.remove_prefix(put);
    written_ += put;
  }
}

void AtomicFile::Commit() {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (kind_ == Kind::kDirect) {
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    if (!CloseHandle(file)) Fail("write", path_, GetLastError());
    return;
  }
  if (!FlushFileBuffers(file)) Fail("write", path_, GetLastError());
  if (kind_ == Kind::kInPlace) {
    CopyIntoTarget();
    Discard();
    return;
  }
  if (final_mode_ != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = final_mode_;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
      Fail("set the attributes of", path_, GetLastError());
    }
  }
  const std::wstring target = NtPath(target_);
  if (target.empty()) Fail("replace", path_, GetLastError());
  if (!MarkForDeletion(file, false)) Fail("replace", path_, GetLastError());
  if (!RenameByHandle(file, target)) {
    const DWORD error = GetLastError();
    Discard();
    Fail("replace", path_, error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

void AtomicFile::CopyIntoTarget() {
  const HANDLE from = reinterpret_cast<HANDLE>(handle_);
  const HANDLE to = reinterpret_cast<HANDLE>(target_handle_);
  // The space first, so a full disk fails before the first byte of the old content changes.
  // Only to grow: an allocation below the file's end would cut the old content at once.
  LARGE_INTEGER size{};
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(written_);
  if (GetFileSizeEx(to, &size) && size.QuadPart < allocation.AllocationSize.QuadPart &&
      !SetFileInformationByHandle(to, FileAllocationInfo, &allocation, sizeof allocation) &&
      GetLastError() == ERROR_DISK_FULL) {
    Fail("write", path_, ERROR_DISK_FULL);
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN) ||
      !SetFilePointerEx(to, start, nullptr, FILE_BEGIN)) {
    Fail("write", path_, GetLastError());
  }
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, chunk, sizeof chunk, &got, nullptr)) Fail("write", path_, GetLastError());
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!WriteFile(to, chunk + done, got - done, &put, nullptr)) {
        const DWORD error = GetLastError();
        platform::SecureWipe(chunk, sizeof chunk);
        Fail("write", path_, error);
      }
      done += put;
    }
  }
  // The chunk held plain text.
  platform::SecureWipe(chunk, sizeof chunk);
  if (!SetEndOfFile(to) || !FlushFileBuffers(to)) Fail("write", path_, GetLastError());
}

}  // namespace vantrel::tool_io
