/*
 * Adjusts the atomic count that keeps the library loaded, returning nothing.
 */
#include "comhost/module_state.h"

namespace vantrel::comhost {

void LockModule(ModuleState& module) noexcept {
  ++module.lock_count;
}

void UnlockModule(ModuleState& module) noexcept {
  --module.lock_count;
}

}  // namespace vantrel::comhost
