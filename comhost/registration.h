#pragma once
// Self-registration of a descriptor's creatable classes and of its embedded type library.
#include <windows.h>

#include "comhost/module_state.h"

namespace vantrel::comhost {

// Where registration writes: below HKEY_CLASSES_ROOT, as DllRegisterServer does, or below the
// user's own HKCU\Software\Classes (the type library through RegisterTypeLibForUser), which
// needs no administrator.
enum class RegistrationScope { kMachine, kUser };

// Writes the class, ProgID and type-library entries. On failure removes what it wrote and
// returns the platform's failure code.
HRESULT RegisterComponent(ModuleState& module, const ComponentDescriptor& component,
                          RegistrationScope scope = RegistrationScope::kMachine) noexcept;

// Removes what RegisterComponent wrote in the same scope. The ProgID and interface keys are shared
// by the 32- and 64-bit registry views, so they are removed only once neither view registers the
// class.
HRESULT UnregisterComponent(ModuleState& module, const ComponentDescriptor& component,
                            RegistrationScope scope = RegistrationScope::kMachine) noexcept;

}  // namespace vantrel::comhost
