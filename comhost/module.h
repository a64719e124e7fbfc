#pragma once
// The module state and the entry points of an in-process server. The component's DllMain and
// its four exports call these with its one descriptor and return their result unchanged.
#include <windows.h>

#include <atomic>

#include "comhost/descriptor.h"

namespace comhost {

// The most classes one descriptor may list; the type-information cache has one slot per class.
inline constexpr int kMaxClasses = 8;

// Owned by the hosting layer, zero when the library is loaded. Zero-initialised static storage is
// all it needs, so it is ready before any constructor of the library runs.
struct ModuleState {
  HINSTANCE instance;
  // Set when the library is loaded, so objects can reach their type information.
  const ComponentDescriptor* component;
  // Live objects plus class-factory locks, for the whole process: objects of different
  // apartments come and go on different threads.
  std::atomic<long> lock_count;
  // Loaded on first use and kept until the library is unloaded.
  std::atomic<ITypeLib*> type_library;
  std::atomic<ITypeInfo*> type_infos[kMaxClasses];
};

void LockModule(ModuleState& module) noexcept;
void UnlockModule(ModuleState& module) noexcept;

BOOL HostDllMain(ModuleState& module, const ComponentDescriptor& component, HINSTANCE instance,
                 DWORD reason, LPVOID reserved) noexcept;
// S_OK when no object is alive and no factory lock is held, otherwise S_FALSE.
HRESULT HostDllCanUnloadNow(ModuleState& module, const ComponentDescriptor& component) noexcept;
// The factory of a creatable class; CLASS_E_CLASSNOTAVAILABLE for any other identifier.
HRESULT HostDllGetClassObject(ModuleState& module, const ComponentDescriptor& component,
                              REFCLSID clsid, REFIID riid, void** object) noexcept;
HRESULT HostDllRegisterServer(ModuleState& module, const ComponentDescriptor& component) noexcept;
HRESULT HostDllUnregisterServer(ModuleState& module, const ComponentDescriptor& component) noexcept;

}  // namespace comhost
