#pragma once
// vantrel.exe's registration commands, for Windows only:
//   vantrel register [--user] PATH\Vantrel.dll
//   vantrel unregister [--user] [PATH\Vantrel.dll]
// Without --user the class, ProgID, interface and type library go below HKLM\Software\Classes
// for every user of the machine, which needs an administrator; with --user below the user's own
// HKCU\Software\Classes, which needs none. Exit status: 0 done, 1 the registry refused the change,
// 2 a usage error, a missing file, a file that is not a Vantrel.dll or one of the other bitness.
#include <optional>
#include <string>
#include <vector>

namespace vantrel::cli {

// The usage text of register and unregister, also shown by 'vantrel help register'.
extern const char kRegistrationUsage[];

// The exit status of a registration command line, or nothing when args (the arguments after the
// program name) hold another command.
std::optional<int> RunRegistrationCommand(const std::vector<std::string>& args);

}  // namespace vantrel::cli
