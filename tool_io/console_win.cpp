#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/win_text.h"

namespace vantrel::tool_io {
namespace {

using win::Narrow;
using win::SystemMessage;
using win::Widen;

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// A console shows UTF-16 characters; a file or pipe receives the bytes unchanged.
void WriteAll(DWORD which, std::string_view bytes, const char* name) {
  const HANDLE handle = GetStdHandle(which);
  if (IsConsole(handle)) {
    const std::wstring wide = Widen(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD put = 0;
      const DWORD count = static_cast<DWORD>(rest.size() > 16384 ? 16384 : rest.size());
      if (!WriteConsoleW(handle, rest.data(), count, &put, nullptr) || put == 0) {
        throw IoError(std::string("cannot write to ") + name + ": " +
                      SystemMessage(GetLastError()));
      }
      rest.remove_prefix(put);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD count = static_cast<DWORD>(bytes.size() > (1u << 20) ? (1u << 20) : bytes.size());
    if (!WriteFile(handle, bytes.data(), count, &put, nullptr)) {
      throw IoError(std::string("cannot write to ") + name + ": " + SystemMessage(GetLastError()));
    }
    bytes.remove_prefix(put);
  }
}

// The console mode to put back if Ctrl-C ends the prompt while echo is off.
HANDLE g_prompt_console = nullptr;
DWORD g_saved_mode = 0;

BOOL WINAPI RestoreConsoleMode(DWORD) {
  if (g_prompt_console) SetConsoleMode(g_prompt_console, g_saved_mode);
  return FALSE;
}

}  // namespace

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// Runs on the crashed thread with the heap possibly broken: it formats into the stack and calls
// the system only.
LONG WINAPI EndOnUnhandledException(EXCEPTION_POINTERS* info) {
  const DWORD code = info != nullptr && info->ExceptionRecord != nullptr
                         ? info->ExceptionRecord->ExceptionCode
                         : static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
  char line[] = "vantrel: internal failure: exception 0x00000000; the run was stopped\n";
  char* digits = line + sizeof "vantrel: internal failure: exception 0x" - 1;
  for (int i = 7; i >= 0; --i) digits[7 - i] = "0123456789abcdef"[(code >> (4 * i)) & 15];
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &put, nullptr);
  // The exception's code as the status, as Windows itself reports a crashed process; the
  // process's handles close, so a temporary file made to vanish with them does.
  TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void EndProcessOnCrash() {
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&EndOnUnhandledException);
}

std::vector<std::string> CommandLineArguments(int, char**) {
  // The narrow argv of a Windows program is in the ANSI code page and loses other characters.
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = Widen(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  value.resize(got < needed ? got : 0);
  std::string result = Narrow(value);
  platform::WipeString(value);
  return result;
}

bool StandardInputIsTerminal() {
  // _isatty is also true for the NUL device; only a console has a console mode.
  return _isatty(_fileno(stdin)) && IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

std::string ReadStandardInput() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  std::string out;
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return out;
      throw IoError("cannot read standard input: " + SystemMessage(error));
    }
    if (got == 0) return out;
    out.append(chunk, got);
  }
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STD_OUTPUT_HANDLE, bytes, "standard output");
}

void WriteStandardError(std::string_view utf8) {
  try {
    WriteAll(STD_ERROR_HANDLE, utf8, "standard error");
  } catch (const IoError&) {
  }
}

namespace {

// The console itself, whatever the standard handles are redirected to.
HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool TerminalAvailable() {
  const HANDLE console = OpenConsole(L"CONIN$");
  if (console == INVALID_HANDLE_VALUE) return false;
  const bool usable = IsConsole(console);
  CloseHandle(console);
  return usable;
}

std::optional<std::string> ReadHiddenLine(std::string_view prompt) {
  const HANDLE console = OpenConsole(L"CONIN$");
  if (console == INVALID_HANDLE_VALUE) {
    throw IoError("cannot open the console: " + SystemMessage(GetLastError()));
  }
  const HANDLE screen = OpenConsole(L"CONOUT$");
  const auto show = [screen](std::string_view text) {
    if (screen == INVALID_HANDLE_VALUE) return;
    const std::wstring wide = Widen(text);
    DWORD put = 0;
    WriteConsoleW(screen, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
  };
  DWORD saved;
  if (!GetConsoleMode(console, &saved)) {
    const DWORD error = GetLastError();
    CloseHandle(console);
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    throw IoError("cannot read the console mode: " + SystemMessage(error));
  }
  g_prompt_console = console;
  g_saved_mode = saved;
  SetConsoleCtrlHandler(RestoreConsoleMode, TRUE);

  const DWORD quiet =
      (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  std::wstring line;
  line.reserve(256);
  bool ended = false;
  DWORD failure = ERROR_SUCCESS;
  // Echo goes off before the prompt shows, so nothing typed after the prompt is shown.
  if (!SetConsoleMode(console, quiet)) {
    failure = GetLastError();
  } else {
    show(prompt);
    for (;;) {
      wchar_t c;
      DWORD got = 0;
      if (!ReadConsoleW(console, &c, 1, &got, nullptr)) {
        failure = GetLastError();
        break;
      }
      if (got == 0 || c == 0x1A) {  // end of input, or Ctrl-Z
        ended = true;
        break;
      }
      if (c == L'\n') break;
      platform::AppendWiping(line, c);
    }
    SetConsoleMode(console, saved);
  }
  SetConsoleCtrlHandler(RestoreConsoleMode, FALSE);
  g_prompt_console = nullptr;
  // With echo off the console does not echo the line end either.
  show("\r\n");
  CloseHandle(console);
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);

  if (failure != ERROR_SUCCESS) {
    platform::WipeString(line);
    throw IoError("cannot read the key text from the console: " + SystemMessage(failure));
  }
  if (ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::optional<std::string> result(Narrow(line));
  platform::WipeString(line);
  return result;
}

void KeepMemoryPrivate() {
  // Windows writes no core file of the tool's own; crash reporting is the system's setting.
}

}  // namespace vantrel::tool_io
