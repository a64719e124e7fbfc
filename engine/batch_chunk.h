#pragma once
// One chunk of a batch: its input bytes of whole lines or records, split into values, opened or
// sealed on one worker, and written into the chunk's own output with the failures and the
// columns' counts noted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"
#include "engine/batch.h"
#include "engine/cipher_pool.h"
#include "engine/forms.h"
#include "engine/value_forms.h"

namespace vantrel::engine {

inline constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();

struct Failure {
  std::uint64_t record = 0;        // counted from the chunk's first record, from 0
  std::uint64_t line = 0;          // counted from the chunk's first line, from 0
  std::size_t column = kNoColumn;  // the position in Setup::columns
  std::string id;
  std::uint32_t number = 0;
  std::size_t output_offset = 0;  // where the value's line (or record) starts in the output
  std::string message;
  bool fatal = false;    // the CSV itself cannot be read on: the batch stops whatever on_error says
  bool refused = false;  // the cipher refused a cipher text (wrong key, or another code page)
};

struct ColumnCounts {
  std::uint64_t values = 0;
  std::uint64_t empty = 0;
  std::uint64_t failed = 0;
  std::vector<std::uint64_t> opened;  // by key position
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
  std::vector<ColumnCounts> counts;  // by position in Setup::columns (one for lines)
  std::uint64_t values = 0;
  std::uint64_t records = 0;
  std::uint64_t line_ends = 0;
  std::size_t bytes = 0;  // of the input, for the progress line
};

// What every chunk of one run shares; read-only while chunks run.
struct Setup {
  ValueForms forms;
  std::vector<Text> keys;
  // Rekey: the key the opened values are sealed under.
  std::optional<Text> new_key;
  bool strict_keys = false;
  OnError on_error = OnError::kStop;
  BatchMode mode = BatchMode::kLines;
  // CSV: the columns' 0-based field indexes as given, and their positions in field order, in
  // which a record's values are read and written.
  std::vector<std::size_t> columns;
  std::vector<std::size_t> in_field_order;
  std::optional<std::size_t> id_column;
  std::optional<std::string> null_marker;
  char delimiter = ',';
  std::atomic<bool> cancelled{false};
};

// Splits the chunk into lines or records (setup.mode), runs its values on the worker and fills the
// chunk's output, failures and counts.
void ProcessChunk(const Setup& setup, Worker& worker, Chunk& chunk);

}  // namespace vantrel::engine
