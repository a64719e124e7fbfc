#pragma once
// The widest Skipjack transform: kZmmLanes (64) independent blocks side by side in AVX-512
// registers, byte j of every block in one 64-byte plane. The 256-entry F-table sits in four
// registers, and each look-up of a step is two two-table byte permutes (VBMI's vpermi2b, each
// answering for half of the table by the index's low seven bits) and a blend on the index's bit 7.
//
// Built where VANTREL_SKIPJACK_WIDE (skipjack/kernels.h) says; the functions are compiled for
// AVX-512 F, BW and VBMI alone, so a caller must ask KernelUsable(Kernel::kAvx512) first. Blocks
// come out bit for bit as every other BlockTransform gives them. No memory read at an address
// that depends on the blocks, but nothing here is claimed constant-time beyond that.
#include <array>
#include <cstdint>

#include "skipjack/kernels.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

inline constexpr int kZmmLanes = 64;

#if VANTREL_SKIPJACK_WIDE

// The kernel's tables: 768 bytes, 64-byte aligned.
struct alignas(64) ZmmKey {
  // The F-table in four 64-byte quarters.
  std::array<std::uint8_t, 256> f;
  // Entry i holds schedule byte i four times, for a broadcast to every byte of a register; key
  // material, wiped with the rest of the key state.
  std::array<std::uint32_t, 128> schedule;
};

// Fills the F-table; the schedule entries are left as they were.
void SetZmmFTable(const FTable& f, ZmmKey& out) noexcept;

// Fills the schedule entries. Cannot fail, so a new key commits without a partial state.
void SetZmmSchedule(const KeySchedule& key, ZmmKey& out) noexcept;

// Encrypts or decrypts kZmmLanes independent blocks in place; blocks need no alignment.
// Precondition: KernelUsable(Kernel::kAvx512). About 900 vector operations per call, the table
// kept in registers, no memory read at an address that depends on the blocks.
void EncryptZmm(const ZmmKey& key, Row* blocks) noexcept;
void DecryptZmm(const ZmmKey& key, Row* blocks) noexcept;

// The same for 2 * kZmmLanes blocks, two groups side by side so that one group's permutes fill
// the other's waits on its chain of look-ups.
void EncryptZmmPair(const ZmmKey& key, Row* blocks) noexcept;
void DecryptZmmPair(const ZmmKey& key, Row* blocks) noexcept;

#endif

}  // namespace vantrel::skipjack
