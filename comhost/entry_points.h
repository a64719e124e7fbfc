#pragma once
// The entry points of an in-process server. The component's DllMain and its four exports call
// these with its one descriptor and return their result unchanged.
#include <windows.h>

#include "comhost/module_state.h"

namespace vantrel::comhost {

BOOL HostDllMain(ModuleState& module, const ComponentDescriptor& component, HINSTANCE instance,
                 DWORD reason, LPVOID reserved) noexcept;
// S_OK when no object or class factory is alive and no factory lock is held, otherwise S_FALSE.
HRESULT HostDllCanUnloadNow(ModuleState& module, const ComponentDescriptor& component) noexcept;
// The factory of a creatable class; CLASS_E_CLASSNOTAVAILABLE for any other identifier.
HRESULT HostDllGetClassObject(ModuleState& module, const ComponentDescriptor& component,
                              REFCLSID clsid, REFIID riid, void** object) noexcept;
HRESULT HostDllRegisterServer(ModuleState& module, const ComponentDescriptor& component) noexcept;
HRESULT HostDllUnregisterServer(ModuleState& module, const ComponentDescriptor& component) noexcept;

}  // namespace vantrel::comhost
