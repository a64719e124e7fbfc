#include <algorithm>
#include <thread>

#include "platform/cores.h"

namespace vantrel::platform {

unsigned UsableCores() {
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vantrel::platform
