#pragma once
// Which of the many-block kernels this process runs: the widest the processor offers, asked once
// by CPUID, unless a test has forced a narrower one so that every path this machine can run is
// held to the reference.
#include <optional>

// The vector kernels are built for x86 (both widths, Windows too) with GCC or Clang, each function
// compiled for its instruction set by attribute, so the rest of the core stays baseline.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_SKIPJACK_WIDE 1
#else
#define VANTREL_SKIPJACK_WIDE 0
#endif

namespace vantrel::skipjack {

// In order of width: a processor that runs one runs every one before it.
enum class Kernel {
  kPortable,  // six scalar lanes, every processor
  kAvx2,      // 32 blocks in 32-byte registers (skipjack_avx2.h)
  kAvx512,    // 64 blocks in 64-byte registers with the two-table byte permutes (skipjack_avx512.h)
};

// Whether this build carries the kernel and this processor (and its operating system, which must
// save the wider registers) runs it. kPortable always.
bool KernelUsable(Kernel kernel) noexcept;

// The kernel the fast transform runs now: the forced one if any, else the widest usable.
Kernel ActiveKernel() noexcept;

// Test hook: makes every fast transform in the process run `kernel` (no value: the widest again).
// Returns false, and changes nothing, when the kernel is not usable here. Not for use while
// another thread encrypts.
bool ForceKernel(std::optional<Kernel> kernel) noexcept;

// "portable", "avx2" or "avx512".
const char* KernelName(Kernel kernel) noexcept;

}  // namespace vantrel::skipjack
