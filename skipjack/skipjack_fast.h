#pragma once
// The fast Skipjack block transform: the key schedule folded into 128 per-step tables, so no XOR
// with a key byte sits on the chain of table look-ups, and all 32 steps unrolled.
//
// Blocks are four 16-bit words w1..w4 (the same Row as the working-table transform) and come out
// bit for bit as EncryptBlock / DecryptBlock give them. Table-driven, so not constant-time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

// The step tables Step[i][x] = F[x ^ KeySchedule[i]]. Steps whose schedule bytes are equal share
// one table, so a short key text, whose bytes repeat, keeps only a few KiB of tables in the cache;
// 32 KiB at most.
struct FoldedKey {
  // Byte offset into pool of the table of each schedule byte.
  std::array<std::uint32_t, 128> offset;
  std::array<std::array<std::uint8_t, 256>, 128> pool;
};

// Folds the schedule into the tables. Cannot fail, so a new key commits without a partial state.
void FoldKey(const FTable& f, const KeySchedule& key, FoldedKey& out) noexcept;

// Encrypts one block in place: about 128 dependent table look-ups.
void EncryptRow(const FoldedKey& key, Row& block) noexcept;

// Decrypts one block in place.
void DecryptRow(const FoldedKey& key, Row& block) noexcept;

// How many independent blocks run side by side, their look-ups interleaved so they overlap:
// six measured best (four give about a tenth less).
inline constexpr int kLanes = 6;

// Decrypts kLanes independent blocks in place.
void DecryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept;

// Encrypts kLanes independent blocks in place; the candidates of a search run through it.
void EncryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept;

// CBC over whole blocks of a buffer whose words are big-endian (the cipher-text byte order),
// chaining from and into `chain`. For benchmarks and tests: the sealing operations keep their own
// loops because they raise progress events between blocks.
void EncryptCbc(const FoldedKey& key, std::uint8_t* bytes, std::size_t blocks, Row& chain) noexcept;
// Decrypts kLanes blocks at a time.
void DecryptCbc(const FoldedKey& key, std::uint8_t* bytes, std::size_t blocks, Row& chain) noexcept;

}  // namespace vantrel::skipjack
