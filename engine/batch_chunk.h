#pragma once
// One chunk of a batch: its input bytes of whole lines or records, split into values, opened or
// sealed on one worker, and written into the chunk's own output with the failures noted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"
#include "engine/cipher_pool.h"
#include "engine/forms.h"
#include "engine/value_forms.h"

namespace vantrel::engine {

struct Failure {
  std::uint64_t line = 0;         // counted from the chunk's first line, from 0
  std::size_t output_offset = 0;  // where the value's line (or record) starts in the output
  std::string message;
  bool fatal = false;    // the CSV itself cannot be read on: the batch stops even with keep-going
  bool refused = false;  // the cipher refused a cipher text (wrong key, or another code page)
};

// A vector whose growth leaves the new bytes as they are: the reader fills them at once, and
// zeroing 256 KiB per chunk first would cost the reader a sixth of its time.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using InputBytes = std::vector<char, UninitializedAllocator<char>>;

std::string_view View(const InputBytes& bytes);

struct Chunk {
  InputBytes input;
  std::string output;
  std::vector<Failure> failures;
  std::uint64_t values = 0;
  std::uint64_t line_ends = 0;
  std::size_t bytes = 0;  // of the input, for the progress line
};

// What every chunk of one run shares; read-only while chunks run.
struct Setup {
  ValueForms forms;
  Text key;
  BatchMode mode = BatchMode::kLines;
  std::size_t column = 0;  // 0-based, for CSV
  std::atomic<bool> cancelled{false};
};

// Splits the chunk into lines or records (setup.mode), runs its values on the worker and fills the
// chunk's output, failures and counts.
void ProcessChunk(const Setup& setup, Worker& worker, Chunk& chunk);

}  // namespace vantrel::engine
