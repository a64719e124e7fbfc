/*
 * Loads the type library from the module's own file on first use and hands out counted references
 * to it and to the type information found in it. Concurrent first calls may each load a copy, but
 * only one is published in the atomic slots of ModuleState. The slots keep their own references
 * until ReleaseTypeInformation empties them.
 */
#include "comhost/type_library.h"

#include <new>

namespace vantrel::comhost {
namespace {

// Publishes a loaded pointer once; a thread that loses the race releases its own copy.
template <class T>
T* Publish(std::atomic<T*>& slot, T* loaded) {
  // A failed exchange writes the winner's pointer here, so both threads continue with the same
  // object.
  T* expected = nullptr;
  if (slot.compare_exchange_strong(expected, loaded)) return loaded;
  loaded->Release();
  return expected;
}

}  // namespace

std::wstring ModulePath(HINSTANCE instance) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(instance, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return path;
    }
    // A result that fills the buffer means a cut-off path, so the size doubles: 260, 520, 1040.
    path.resize(path.size() * 2);
  }
}

std::wstring TypeLibraryPath(const ModuleState& module) {
  std::wstring path = ModulePath(module.instance);
  const int resource = module.component->typelib_resource;
  // A bare path loads the first TYPELIB resource; resource 2 needs the path followed by \2.
  if (!path.empty() && resource != 1) path += L"\\" + std::to_wstring(resource);
  return path;
}

HRESULT GetTypeLibrary(ModuleState& module, ITypeLib** library) noexcept {
  *library = nullptr;
  ITypeLib* cached = module.type_library.load();
  if (!cached) {
    std::wstring path;
    try {
      path = TypeLibraryPath(module);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    ITypeLib* loaded = nullptr;
    const HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded);
    if (FAILED(hr)) return hr;
    cached = Publish(module.type_library, loaded);
  }
  // The caller's reference, apart from the one the cache keeps.
  cached->AddRef();
  *library = cached;
  return S_OK;
}

HRESULT GetTypeInfoOf(ModuleState& module, REFIID interface_id, ITypeInfo** info) noexcept {
  *info = nullptr;
  const auto& classes = module.component->classes;
  int slot = -1;
  // The class's index is also its cache slot, so classes past kMaxClasses are not searched.
  for (int i = 0; i < static_cast<int>(classes.size()) && i < kMaxClasses; ++i) {
    if (classes[i].default_interface && IsEqualIID(*classes[i].default_interface, interface_id)) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return E_NOINTERFACE;
  ITypeInfo* cached = module.type_infos[slot].load();
  if (!cached) {
    ITypeLib* library = nullptr;
    HRESULT hr = GetTypeLibrary(module, &library);
    if (FAILED(hr)) return hr;
    ITypeInfo* loaded = nullptr;
    hr = library->GetTypeInfoOfGuid(interface_id, &loaded);
    library->Release();
    if (FAILED(hr)) return hr;
    cached = Publish(module.type_infos[slot], loaded);
  }
  cached->AddRef();
  *info = cached;
  return S_OK;
}

void ReleaseTypeInformation(ModuleState& module) noexcept {
  for (auto& slot : module.type_infos) {
    if (ITypeInfo* info = slot.exchange(nullptr)) info->Release();
  }
  if (ITypeLib* library = module.type_library.exchange(nullptr)) library->Release();
}

}  // namespace vantrel::comhost
