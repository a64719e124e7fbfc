#pragma once
// The module state that every part of the hosting layer shares: the library's handle, its
// descriptor, the count that keeps it loaded and the cached type information.
#include <windows.h>

#include <atomic>

#include "comhost/component_descriptor.h"

namespace vantrel::comhost {

// The most classes one descriptor may list; the type-information cache has one slot per class.
inline constexpr int kMaxClasses = 8;

// Owned by the hosting layer, zero when the library is loaded. Zero-initialised static storage is
// all it needs, so it is ready before any constructor of the library runs.
struct ModuleState {
  HINSTANCE instance;
  // Set when the library is loaded, so objects can reach their type information.
  const ComponentDescriptor* component;
  // Live objects, live class factories and factory locks, for the whole process: objects of
  // different apartments come and go on different threads.
  std::atomic<long> lock_count;
  // Loaded on first use and kept until the library is unloaded.
  std::atomic<ITypeLib*> type_library;
  std::atomic<ITypeInfo*> type_infos[kMaxClasses];
};

void LockModule(ModuleState& module) noexcept;
void UnlockModule(ModuleState& module) noexcept;

}  // namespace vantrel::comhost
