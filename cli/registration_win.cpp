/*
 * Carries a register or unregister command from its arguments to an exit status.
 * RunRegistrationCommand parses the arguments, enters a COM apartment, loads the DLL and passes
 * its handle to ForUser or ForMachine, which both answer with an HRESULT. It then frees the DLL,
 * leaves the apartment and turns the HRESULT into one message and a status. The DLL has to stay
 * loaded while either helper runs.
 */
#include <windows.h>

#include <cstdio>

#include "cli/errors.h"
#include "cli/registration.h"
#include "comhost/registration.h"
#include "comhost/type_library.h"
#include "component/descriptor.h"
#include "tool_io/console.h"
#include "tool_io/win_text.h"

namespace vantrel::cli {
namespace {

constexpr char kUsage[] =
    "Usage: vantrel register [--user] PATH\\Vantrel.dll\n"
    "       vantrel unregister [--user] PATH\\Vantrel.dll\n"
    "\n"
    "Registers Vantrel.dll as the COM class Vantrel.clsVantrel, or removes that registration.\n"
    "Without --user this is what regsvr32 does, for every user of the machine, and needs an\n"
    "administrator. With --user the registration goes to the current user's own\n"
    "HKCU\\Software\\Classes and needs no administrator; it hides a machine registration for\n"
    "that user. The DLL's bitness must match the clients' (32-bit or 64-bit Office).\n";

void Report(const std::string& message) {
  platform::WriteStandardError("vantrel: " + message + "\n");
}

// Puts the code in hex after the system's text, for instance (0x8007007f) when the DLL lacks the
// entry point. "0x", eight digits and the terminator take 11 of the 16 bytes.
std::string HresultText(HRESULT hr) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lx", static_cast<unsigned long>(hr));
  return platform::win::SystemMessage(static_cast<DWORD>(hr)) + " (" + number + ")";
}

// Registers or unregisters the loaded DLL for the current user, with the descriptor the DLL
// itself is built from and the type library embedded in that file.
HRESULT ForUser(HMODULE dll, bool registering) {
  comhost::ModuleState module{};
  module.instance = dll;
  module.component = &kVantrelComponent;
  const HRESULT hr = registering ? comhost::RegisterComponent(module, kVantrelComponent,
                                                              comhost::RegistrationScope::kUser)
                                 : comhost::UnregisterComponent(module, kVantrelComponent,
                                                                comhost::RegistrationScope::kUser);
  // The module state is local to this call, so type information cached in it is released here,
  // after success and failure alike, before the caller frees the DLL.
  comhost::ReleaseTypeInformation(module);
  return hr;
}

// What regsvr32 does: the DLL's own entry point.
HRESULT ForMachine(HMODULE dll, bool registering) {
  const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
  // The step through void (*)() avoids compiler warnings about casts between unlike function
  // types. A DLL without the export gives null, which must not be called.
  auto entry =
      reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
  if (!entry) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return entry();
}

}  // namespace

std::optional<int> RunRegistrationCommand(const std::vector<std::string>& args) {
  // Only the first argument selects a command: "--user register x.dll" yields nullopt.
  if (args.empty() || (args[0] != "register" && args[0] != "unregister")) return std::nullopt;
  const std::string& command = args[0];
  const bool registering = command == "register";
  bool user = false;
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      platform::WriteStandardOutput(kUsage);
      return kExitSuccess;
    }
    // Options and path may come in either order; a lone "-" or an empty argument counts as a path.
    if (args[i] == "--user") {
      user = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      Report(command + ": unknown option\nTry 'vantrel " + command + " --help'.");
      return kExitUsageOrInput;
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 1) {
    Report(command + " takes the path of one Vantrel.dll\nTry 'vantrel " + command + " --help'.");
    return kExitUsageOrInput;
  }
  const std::string& path = paths[0];

  // Registration loads the type library; COM and OLE Automation want an apartment for that.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE dll =
      LoadLibraryExW(platform::win::Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll) {
    Report("cannot load " + path + ": " + HresultText(HRESULT_FROM_WIN32(GetLastError())));
    // S_FALSE, for a thread that was already initialised, is also a success and needs its own
    // CoUninitialize. A failed CoInitializeEx must not be balanced, though the command still goes
    // on after it.
    if (SUCCEEDED(initialised)) CoUninitialize();
    return kExitUsageOrInput;
  }
  const HRESULT hr = user ? ForUser(dll, registering) : ForMachine(dll, registering);
  FreeLibrary(dll);
  if (SUCCEEDED(initialised)) CoUninitialize();
  const std::string scope = user ? " for the current user" : "";
  // FAILED is true only for negative values, so S_FALSE from the DLL counts as success.
  if (FAILED(hr)) {
    Report((registering ? "registering " : "unregistering ") + path + scope +
           " failed: " + HresultText(hr));
    return kExitCipherError;
  }
  platform::WriteStandardOutput((registering ? "registered " : "unregistered ") + path + scope +
                                "\n");
  return kExitSuccess;
}

}  // namespace vantrel::cli
