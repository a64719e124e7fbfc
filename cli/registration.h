#pragma once
// vantrel.exe's registration commands, for Windows only:
//   vantrel register [--user] PATH\Vantrel.dll
//   vantrel unregister [--user] PATH\Vantrel.dll
// Without --user they do what regsvr32 does (the DLL's own DllRegisterServer or
// DllUnregisterServer, which write below HKEY_CLASSES_ROOT and need an administrator); with
// --user the class, ProgID, interface and type library go below the user's own
// HKCU\Software\Classes, which needs no administrator.
#include <optional>
#include <string>
#include <vector>

namespace vantrel::cli {

// The exit status of a registration command line, or nothing when args (the arguments after the
// program name) hold another command.
std::optional<int> RunRegistrationCommand(const std::vector<std::string>& args);

}  // namespace vantrel::cli
