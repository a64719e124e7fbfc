#pragma once
// The embedded type library, loaded from the module's own file once and kept.
#include <windows.h>

#include <string>

#include "comhost/module_state.h"

namespace vantrel::comhost {

// The full path of the loaded module.
std::wstring ModulePath(HINSTANCE instance);

// The path LoadTypeLibEx takes for the descriptor's TYPELIB resource.
std::wstring TypeLibraryPath(const ModuleState& module);

// The library's type library; *library receives a new reference.
HRESULT GetTypeLibrary(ModuleState& module, ITypeLib** library) noexcept;

// The type information of a class's default interface; *info receives a new reference.
HRESULT GetTypeInfoOf(ModuleState& module, REFIID interface_id, ITypeInfo** info) noexcept;

// Drops the cached type library and type information (when the library is unloaded).
void ReleaseTypeInformation(ModuleState& module) noexcept;

}  // namespace vantrel::comhost
