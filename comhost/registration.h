#pragma once
// Self-registration of a descriptor's creatable classes and of its embedded type library.
#include <windows.h>

#include <string>

#include "comhost/module_state.h"

namespace vantrel::comhost {

// Where registration writes: below HKLM\Software\Classes for every user of the machine, or below
// the user's own HKCU\Software\Classes, which needs no administrator. The machine scope never
// writes through HKEY_CLASSES_ROOT, which would send the write to the user's hive wherever the
// user already has a key of the same name.
enum class RegistrationScope { kMachine, kUser };

// Writes the class, ProgID, type-library and interface entries, the type library read from the
// module's own file. On failure removes what it wrote and returns the platform's failure code.
HRESULT RegisterComponent(ModuleState& module, const ComponentDescriptor& component,
                          RegistrationScope scope = RegistrationScope::kMachine) noexcept;

// Removes what RegisterComponent wrote in the same scope, from the descriptor alone: the DLL is
// not read, so a registration whose file was deleted is removed as well. The ProgID and interface
// keys are shared by the 32- and 64-bit registry views, so they are removed only once neither
// view registers the class.
HRESULT UnregisterComponent(ModuleState& module, const ComponentDescriptor& component,
                            RegistrationScope scope = RegistrationScope::kMachine) noexcept;

// The in-process server that scope registers for the descriptor's first creatable class in this
// process's registry view; empty when the class is not registered there.
std::wstring RegisteredServer(const ComponentDescriptor& component, RegistrationScope scope);

}  // namespace vantrel::comhost
