/*
 * Implements the DLL's entry points on a ModuleState and a ComponentDescriptor that the caller
 * passes in. Loading records the instance and descriptor in the state; a class request searches
 * the descriptor and leaves a match to CreateClassFactory. The state's lock count then decides
 * whether the library may be unloaded.
 */
#include "comhost/entry_points.h"

#include "comhost/class_factory.h"
#include "comhost/registration.h"
#include "comhost/type_library.h"

namespace vantrel::comhost {

BOOL HostDllMain(ModuleState& module, const ComponentDescriptor& component, HINSTANCE instance,
                 DWORD reason, LPVOID reserved) noexcept {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      module.instance = instance;
      // Thread notifications stay on: the static C++ runtime cleans up per-thread data on them.
      module.component = &component;
      break;
    case DLL_PROCESS_DETACH:
      // At process exit (reserved set) other libraries may already be gone: leave the cache.
      if (!reserved) ReleaseTypeInformation(module);
      break;
    default:
      break;
  }
  return TRUE;
}

HRESULT HostDllCanUnloadNow(ModuleState& module, const ComponentDescriptor&) noexcept {
  // The answer holds only for this moment, as another thread may take a lock right after the load.
  return module.lock_count.load() == 0 ? S_OK : S_FALSE;
}

HRESULT HostDllGetClassObject(ModuleState& module, const ComponentDescriptor& component,
                              REFCLSID clsid, REFIID riid, void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& entry : component.classes) {
    // A private class has a null clsid, so the pointer is tested before it is dereferenced.
    if (entry.kind == ClassKind::kPublicCreatable && entry.create && entry.clsid &&
        IsEqualCLSID(*entry.clsid, clsid)) {
      return CreateClassFactory(module, entry, riid, object);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT HostDllRegisterServer(ModuleState& module, const ComponentDescriptor& component) noexcept {
  return RegisterComponent(module, component);
}

HRESULT HostDllUnregisterServer(ModuleState& module,
                                const ComponentDescriptor& component) noexcept {
  return UnregisterComponent(module, component);
}

}  // namespace vantrel::comhost
