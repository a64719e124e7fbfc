/*
 * Picks the many-block kernel by comparing enum values in order of width. The processor is asked
 * once and the answer kept; a forced value, shared by the whole process, overrides it until
 * cleared.
 */
#include "skipjack/kernels.h"

#include <atomic>

namespace vantrel::skipjack {
namespace {

// -1: nothing forced.
std::atomic<int> forced{-1};

Kernel WidestUsable() noexcept {
  static const Kernel widest = [] {
#if VANTREL_SKIPJACK_WIDE
    __builtin_cpu_init();
    // GCC's and Clang's answers include the operating system's saving of the registers (XCR0).
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
      return Kernel::kAvx512;
    }
    if (__builtin_cpu_supports("avx2")) return Kernel::kAvx2;
#endif
    return Kernel::kPortable;
  }();
  return widest;
}

}  // namespace

bool KernelUsable(Kernel kernel) noexcept {
  return static_cast<int>(kernel) <= static_cast<int>(WidestUsable());
}

Kernel ActiveKernel() noexcept {
  // Read once, so the sign test and the cast see the same value even if ForceKernel stores in
  // between.
  const int k = forced.load(std::memory_order_relaxed);
  return k < 0 ? WidestUsable() : static_cast<Kernel>(k);
}

bool ForceKernel(std::optional<Kernel> kernel) noexcept {
  // Refusing here, before the store, keeps the earlier choice and means ActiveKernel can cast the
  // forced value unchecked.
  if (kernel && !KernelUsable(*kernel)) return false;
  forced.store(kernel ? static_cast<int>(*kernel) : -1, std::memory_order_relaxed);
  return true;
}

const char* KernelName(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::kAvx2:
      return "avx2";
    case Kernel::kAvx512:
      return "avx512";
    case Kernel::kPortable:
      break;
  }
  return "portable";
}

}  // namespace vantrel::skipjack
