#include <algorithm>
#include <thread>

#include "platform/cores.h"

namespace vantrel::platform {

unsigned UsableCores() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// Windows has no address-space limit of this kind, and its threads' storage is not allocated
// lazily.
bool AddressSpaceLimited() {
  return false;
}

bool HasAddressSpace(std::size_t) {
  return true;
}

}  // namespace vantrel::platform
