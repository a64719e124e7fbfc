#pragma once
// The wide Skipjack transform: kWideLanes (32) independent blocks side by side in AVX2 registers,
// byte j of every block in one 32-byte plane, and each F-table look-up of a step done for all 32
// blocks at once with byte shuffles over the table's sixteen 16-byte rows.
//
// Built where VANTREL_SKIPJACK_WIDE (skipjack/kernels.h) says; the functions are compiled for AVX2
// alone, so a caller must ask KernelUsable(Kernel::kAvx2) first. Blocks come out bit for bit as
// every other BlockTransform gives them. No secret-dependent memory access (the look-up reads every
// table row), but nothing here is claimed constant-time beyond that.
#include <array>
#include <cstdint>

#include "skipjack/kernels.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

#if VANTREL_SKIPJACK_WIDE

// The wide kernel's tables: 4.5 KiB, 32-byte aligned, so the kernel reads them as whole vectors.
struct alignas(32) WideKey {
  // Row h holds F[16h .. 16h+15], once in each 128-bit half.
  std::array<std::array<std::uint8_t, 32>, 16> f_rows;
  // Entry i holds schedule byte i 32 times; key material, wiped with the rest of the key state.
  std::array<std::array<std::uint8_t, 32>, 128> schedule;
};

// Fills the F-table rows; the schedule entries are left as they were.
void SetWideFTable(const FTable& f, WideKey& out) noexcept;

// Fills the schedule entries. Cannot fail, so a new key commits without a partial state.
void SetWideSchedule(const KeySchedule& key, WideKey& out) noexcept;

// Encrypts or decrypts kWideLanes independent blocks in place; blocks need no alignment.
// Precondition: KernelUsable(Kernel::kAvx2). About 5,000 vector operations and 2,200 loads of 32
// bytes per call (the look-ups' table rows and key bytes), and no memory read at an address that
// depends on the blocks.
void EncryptWide(const WideKey& key, Row* blocks) noexcept;
void DecryptWide(const WideKey& key, Row* blocks) noexcept;

// The same for 3 * kWideLanes blocks: three groups side by side, each table row loaded once for
// all three, about a fifth less time per block (two gave a tenth, four nothing more).
void EncryptWideTriple(const WideKey& key, Row* blocks) noexcept;
void DecryptWideTriple(const WideKey& key, Row* blocks) noexcept;

#endif

}  // namespace vantrel::skipjack
