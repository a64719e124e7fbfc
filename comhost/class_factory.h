#pragma once
// The class factory of one creatable class of a descriptor.
#include <windows.h>

#include "comhost/module_state.h"

namespace vantrel::comhost {

// A new factory for entry, returned as riid in *object (null on failure).
HRESULT CreateClassFactory(ModuleState& module, const ClassEntry& entry, REFIID riid,
                           void** object) noexcept;

}  // namespace vantrel::comhost
