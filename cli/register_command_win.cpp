/*
 * Carries out register and unregister: RunRegistrationCommand parses the arguments into a Request,
 * asks for a COM apartment and hands over to Register or Unregister, whose result is the exit
 * status. Register examines the file in steps, from its existence through its PE header to its
 * type library, and loads the DLL after these checks, since loading runs its code. Unregister
 * compares a given path with the server found in the registry and loads nothing. The registry work
 * itself is left to comhost, in the user or the machine scope.
 */
#include <windows.h>

#include <cstdio>

#include "cli/errors.h"
#include "cli/help.h"
#include "cli/register_command.h"
#include "comhost/registration.h"
#include "comhost/type_library.h"
#include "common/raised_error.h"
#include "component/descriptor.h"
#include "tool_io/console.h"
#include "tool_io/win_text.h"

namespace vantrel::cli {

const char kRegistrationUsage[] =
    "Usage: vantrel register [--user] PATH\\Vantrel.dll\n"
    "       vantrel unregister [--user] [PATH\\Vantrel.dll]\n"
    "\n"
    "Registers Vantrel.dll as the COM class Vantrel.clsVantrel, or removes that registration.\n"
    "A relative PATH is taken from the current folder; the full path registered is printed.\n"
    "Without --user the registration is for every user of the machine (HKLM\\Software\\Classes)\n"
    "and needs an administrator. With --user it goes to the current user's own\n"
    "HKCU\\Software\\Classes and needs no administrator; it hides a machine registration for\n"
    "that user. Unregister in the mode you registered in. unregister reads nothing from the\n"
    "DLL, so a registration whose folder was deleted is removed by its path;\n"
    "'unregister --user' without a path removes the current user's registration wherever it\n"
    "points. The DLL's bitness must match the clients' (32-bit or 64-bit Office) and this\n"
    "vantrel.exe's: each folder of the zip has its own vantrel.exe.\n"
    "\n"
    "Exit status: 0 done, 1 the registry refused the change (for every user: run as\n"
    "administrator), 2 a usage error, a missing file, a file that is not a Vantrel.dll, or a\n"
    "DLL of the other bitness.\n";

namespace {

// The bitness of this program, from its pointer size: 4 bytes give 32, 8 give 64.
constexpr int kOwnBits = sizeof(void*) * 8;

void Report(const std::string& message) {
  tool_io::WriteStandardError("vantrel: " + message + "\n");
}

std::string HresultText(HRESULT hr) {
  return tool_io::win::SystemMessage(static_cast<DWORD>(hr)) + " (" +
         ErrorNumberText(static_cast<std::uint32_t>(hr)) + ")";
}

// The path as the current folder gives it, as LoadLibrary would not: it looks beside the program.
std::wstring FullPath(const std::wstring& path) {
  // Asked with no buffer, the call returns the size needed including the ending null; the second
  // call returns the length without it, hence the resize to got. If either call fails, or the
  // result no longer fits, the path is returned as it was given.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return path;
  full.resize(got);
  return full;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  // Compares without regard to case, as Windows file names do, and by character values rather than
  // the user's language. It compares spelling only: two different paths that lead to the same file
  // count as different.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// What the file's PE header says: the bitness of a DLL, 0 for anything else.
int DllBits(const std::wstring& path) {
  // Opened as plain data, so a DLL of the other bitness, which this process could not load, can
  // still be examined.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Reads exactly size bytes at offset. A file that ends sooner gives false, so a cut-off header
  // counts as no DLL.
  auto read = [&](LONG offset, void* into, DWORD size) {
    DWORD got = 0;
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, into, size, &got, nullptr) && got == size;
  };
  int bits = 0;
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  // The order matters: e_lfanew is used only after the DOS header was read whole and its magic
  // fits. The file header follows the four-byte signature, hence the + 4. An EXE lacks
  // IMAGE_FILE_DLL and leaves bits at 0.
  if (read(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
      read(dos.e_lfanew, &signature, sizeof signature) && signature == IMAGE_NT_SIGNATURE &&
      read(dos.e_lfanew + 4, &header, sizeof header) && (header.Characteristics & IMAGE_FILE_DLL)) {
    // A DLL for another processor, such as ARM64, matches neither line and stays at 0, so Register
    // turns it away as no DLL it can handle.
    if (header.Machine == IMAGE_FILE_MACHINE_I386) bits = 32;
    if (header.Machine == IMAGE_FILE_MACHINE_AMD64) bits = 64;
  }
  CloseHandle(file);
  return bits;
}

std::string OtherBitnessMessage(const std::string& path, int bits) {
  return path + " is a " + std::to_string(bits) + "-bit DLL and this vantrel.exe is " +
         std::to_string(kOwnBits) + "-bit: use the " + std::to_string(bits) +
         "-bit vantrel.exe (the one in the win" + std::to_string(bits) +
         " folder beside the DLL), which registers it for " + std::to_string(bits) + "-bit clients";
}

// Whether the file's embedded type library is Vantrel's: its library identifier, and the class
// and interface that registration names. Read as data, without running the DLL.
bool IsVantrelDll(const std::wstring& path) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it; another kind could write to the
  // registry before the checks are done.
  if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library))) return false;
  bool ours = false;
  TLIBATTR* attributes = nullptr;
  if (SUCCEEDED(library->GetLibAttr(&attributes))) {
    ours = IsEqualGUID(attributes->guid, *kVantrelComponent.libid);
    library->ReleaseTLibAttr(attributes);
  }
  // Goes through the publicly creatable classes and looks up both the class and its default
  // interface. Once ours is false it stays false: the break leaves the inner loop and the first
  // test skips the remaining entries.
  for (const comhost::ClassEntry& entry : kVantrelComponent.classes) {
    if (!ours || entry.kind != comhost::ClassKind::kPublicCreatable) continue;
    for (const GUID* guid : {entry.clsid, entry.default_interface}) {
      ITypeInfo* info = nullptr;
      if (FAILED(library->GetTypeInfoOfGuid(*guid, &info))) {
        ours = false;
        break;
      }
      // The lookup only has to succeed; the reference it returned is given back at once.
      info->Release();
    }
  }
  library->Release();
  return ours;
}

// The parsed command line. path is empty only for unregister with --user and no path;
// RunRegistrationCommand refuses the other cases, so Register can count on it.
struct Request {
  bool registering = false;
  bool user = false;
  std::optional<std::string> path;
};

// full is the path used for the file calls, shown the same path as UTF-8 for messages. Nothing is
// written to the registry until the checks and the load have succeeded.
int Register(const Request& request, const std::wstring& full, const std::string& shown) {
  const DWORD attributes = GetFileAttributesW(full.c_str());
  // A folder has attributes too, so the directory bit is tested as well as the failure value.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Report("cannot find " + shown);
    return kExitUsageOrInput;
  }
  const int bits = DllBits(full);
  if (bits == 0) {
    Report(shown + " is not a Vantrel.dll: not a DLL of 32-bit or 64-bit Windows");
    return kExitUsageOrInput;
  }
  // This comes before loading because a process cannot load a DLL of the other bitness; the
  // message can then name the vantrel.exe to use instead of a bare system error.
  if (bits != kOwnBits) {
    Report(OtherBitnessMessage(shown, bits));
    return kExitUsageOrInput;
  }
  if (!IsVantrelDll(full)) {
    Report(shown +
           " is not a Vantrel.dll: it does not carry the type library of Vantrel.clsVantrel");
    return kExitUsageOrInput;
  }
  // The altered search path needs an absolute path, which FullPath supplies, and looks for the
  // DLL's own dependencies in its folder rather than in that of vantrel.exe.
  HMODULE dll = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll) {
    Report("cannot load " + shown + ": " + HresultText(HRESULT_FROM_WIN32(GetLastError())));
    return kExitUsageOrInput;
  }
  comhost::ModuleState module{};
  module.instance = dll;
  module.component = &kVantrelComponent;
  const auto scope =
      request.user ? comhost::RegistrationScope::kUser : comhost::RegistrationScope::kMachine;
  const HRESULT hr = comhost::RegisterComponent(module, kVantrelComponent, scope);
  // The type information goes before the DLL that module.instance refers to. Both steps come
  // before hr is judged, so a failed registration cleans up too.
  comhost::ReleaseTypeInformation(module);
  FreeLibrary(dll);
  if (FAILED(hr)) {
    Report("registering " + shown + (request.user ? " for the current user" : " for every user") +
           " failed: " + HresultText(hr));
    // kExitCipherError serves here as the status for a change the registry refused, apart from the
    // usage and file errors above.
    return kExitCipherError;
  }
  tool_io::WriteStandardOutput("registered " + shown +
                               (request.user ? " for the current user\n" : " for every user\n"));
  // COM looks in the user's own classes before the machine's, so a machine registration can
  // succeed and still have no effect for this user.
  if (!request.user) {
    const std::wstring own =
        comhost::RegisteredServer(kVantrelComponent, comhost::RegistrationScope::kUser);
    if (!own.empty()) {
      Report("note: the current user has a registration of their own (" +
             tool_io::win::Narrow(own) +
             "), which hides this one for them; 'vantrel unregister --user' removes it");
    }
  }
  return kExitSuccess;
}

int Unregister(const Request& request) {
  const auto scope =
      request.user ? comhost::RegistrationScope::kUser : comhost::RegistrationScope::kMachine;
  // Read before the removal, because the messages and the final choice between "unregistered" and
  // "nothing was registered" still need it afterwards.
  const std::wstring registered = comhost::RegisteredServer(kVantrelComponent, scope);
  std::string shown = tool_io::win::Narrow(registered);
  if (request.path) {
    const std::wstring full = FullPath(tool_io::win::Widen(*request.path));
    shown = tool_io::win::Narrow(full);
    // The file may be gone; when it is there, its bitness says which view it was registered in.
    const int bits = DllBits(full);
    // A deleted file gives 0 bits and passes, so its registration can still be removed by path.
    if (bits != 0 && bits != kOwnBits) {
      Report(OtherBitnessMessage(shown, bits));
      return kExitUsageOrInput;
    }
    // Refuses to remove a registration that points to another copy of the DLL. With nothing
    // registered there is nothing to compare, and the removal below still runs.
    if (!registered.empty() && !SamePath(registered, full)) {
      Report(shown + " is not registered" + (request.user ? " for the current user" : "") + "; " +
             tool_io::win::Narrow(registered) + " is, and stays registered");
      return kExitUsageOrInput;
    }
  }
  // instance stays null, since unregistering loads no DLL.
  comhost::ModuleState module{};
  module.component = &kVantrelComponent;
  const HRESULT hr = comhost::UnregisterComponent(module, kVantrelComponent, scope);
  const std::string whose = request.user ? " for the current user" : " for every user";
  if (FAILED(hr)) {
    Report("unregistering " + (shown.empty() ? std::string("Vantrel.dll") : shown) + whose +
           " failed: " + HresultText(hr));
    return kExitCipherError;
  }
  tool_io::WriteStandardOutput(registered.empty() ? "nothing was registered" + whose + "\n"
                                                  : "unregistered " + shown + whose + "\n");
  return kExitSuccess;
}

}  // namespace

// Returning nothing passes the arguments on to the caller as another command. Plain help is
// answered here so that the tool's help text also lists the two registration commands.
std::optional<int> RunRegistrationCommand(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    tool_io::WriteStandardOutput(
        HelpText(std::nullopt,
                 "  register  register Vantrel.dll as a COM class (vantrel help register)\n"
                 "  unregister\n"
                 "            remove that registration\n") +
        "register and unregister: 0 done, 1 the registry refused the change, 2 a usage error,\n"
        "a missing file, a file that is not a Vantrel.dll, or a DLL of the other bitness.\n");
    return kExitSuccess;
  }
  if (args.size() == 2 && args[0] == "help" && (args[1] == "register" || args[1] == "unregister")) {
    tool_io::WriteStandardOutput(kRegistrationUsage);
    return kExitSuccess;
  }
  if (args[0] != "register" && args[0] != "unregister") return std::nullopt;
  const std::string& command = args[0];
  Request request;
  request.registering = command == "register";
  std::vector<std::string> paths;
  // Options and the path may stand in either order. Arguments are taken from left to right, so
  // --help wins over a later unknown option but not over an earlier one. A lone "-" counts as a
  // path.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      tool_io::WriteStandardOutput(kRegistrationUsage);
      return kExitSuccess;
    }
    if (args[i] == "--user") {
      request.user = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      Report(command + ": unknown option\nTry 'vantrel " + command + " --help'.");
      return kExitUsageOrInput;
    } else {
      paths.push_back(args[i]);
    }
  }
  // Only the user's own registration may be removed without naming it; removing the machine's,
  // which affects every user, takes the path.
  const bool path_optional = !request.registering && request.user;
  if (paths.size() > 1 || (paths.empty() && !path_optional)) {
    Report(command + " takes the path of one Vantrel.dll\nTry 'vantrel " + command + " --help'.");
    return kExitUsageOrInput;
  }
  if (!paths.empty()) request.path = paths[0];

  // Reading the type library needs COM and OLE Automation, and they want an apartment.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status;
  if (request.registering) {
    const std::wstring full = FullPath(tool_io::win::Widen(*request.path));
    status = Register(request, full, tool_io::win::Narrow(full));
  } else {
    status = Unregister(request);
  }
  // Only a successful CoInitializeEx, S_FALSE included, may be paired with CoUninitialize. By now
  // Register has released its type libraries and unloaded the DLL.
  if (SUCCEEDED(initialised)) CoUninitialize();
  return status;
}

}  // namespace vantrel::cli
