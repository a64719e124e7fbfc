#include "engine/utf8_values.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/vantrel_entries.h"
#include "engine/cipher_pool.h"
#include "engine/limits.h"
#include "engine/value_forms.h"
#include "platform/ansi.h"
#include "platform/wipe.h"

namespace vantrel::engine {
namespace {

// A double-byte code page's cipher text is the characters its bytes make.
void AsTheDllReadsIt(const platform::AnsiCodePage& ansi, ByteBuffer& buffer) {
  if (!ansi.IsSingleByte()) buffer = ansi.ToBytes(ansi.ToText(buffer));
}

// Makes room for extra more bytes in a chunk of plain texts; when the chunk must grow, its old
// storage is wiped before it is freed.
void ReserveWiping(std::string& chunk, std::size_t extra) {
  if (chunk.capacity() - chunk.size() >= extra) return;
  std::string bigger;
  bigger.reserve(std::max(chunk.capacity() * 2, chunk.size() + extra));
  bigger.assign(chunk);
  platform::WipeString(chunk);
  chunk.swap(bigger);
}

void AppendWiping(std::string& chunk, std::string_view text) {
  ReserveWiping(chunk, text.size());
  chunk.append(text);
}

// Opens ciphers on object into one chunk of texts: each value's error and its text's place.
struct OpenedChunk {
  std::string texts;
  std::vector<std::uint32_t> errors;
  std::vector<std::size_t> ends;
};

// Under a double-byte code page, where the plain bytes become UTF-8 through characters.
OpenedChunk OpenChunk(clsVantrel& object, const platform::AnsiCodePage& ansi,
                      std::span<const std::span<const std::uint8_t>> ciphers, const Text& key) {
  std::vector<ByteBuffer> buffers(ciphers.size());
  std::size_t cipher_bytes = 0;
  for (std::size_t k = 0; k < ciphers.size(); ++k) {
    buffers[k].assign(ciphers[k].begin(), ciphers[k].end());
    AsTheDllReadsIt(ansi, buffers[k]);
    cipher_bytes += ciphers[k].size();
  }
  std::vector<std::optional<RaisedError>> errors;
  VantrelEntries::DesencriptarBytesMany(object, buffers, key, errors);
  OpenedChunk chunk;
  chunk.errors.resize(buffers.size());
  chunk.ends.resize(buffers.size());
  // A plain text is shorter than its cipher buffer; mostly ASCII, it fits without growing.
  chunk.texts.reserve(cipher_bytes);
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    std::optional<RaisedError> error = std::move(errors[k]);
    const std::size_t start = chunk.texts.size();
    if (!error) {
      error = ErrorOf([&] {
        std::string utf8 = ToUtf8(ansi.ToText(buffers[k]));
        AppendWiping(chunk.texts, utf8);
        platform::WipeString(utf8);
      });
    }
    if (error) {
      chunk.texts.resize(start);
      chunk.errors[k] = error->Number();
      AppendWiping(chunk.texts, ToUtf8(error->Description()));
    }
    chunk.ends[k] = chunk.texts.size();
    // The plain bytes are no longer needed here; free them as the chunk goes.
    platform::SecureWipe(buffers[k].data(), buffers[k].size());
    ByteBuffer().swap(buffers[k]);
  }
  return chunk;
}

// Every value's UTF-8 text in one buffer, each written into its place there.
struct PackedUtf8 final : PlainDestination {
  PackedUtf8(const platform::AnsiCodePage& ansi, std::size_t n)
      : table(ansi), errors(n), lengths(n), starts(n) {}
  void Measure(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) override {
    errors[i] = error;
    lengths[i] = error != 0 ? text.size() : Utf8Length(table, text);
  }
  void Reserve() override {
    std::size_t total = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      starts[i] = total;
      total += lengths[i];
    }
    texts.assign(total, '\0');
  }
  void Write(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) override {
    if (error == 0) {
      WriteUtf8(table, text, texts.data() + starts[i]);
    } else if (!text.empty()) {
      std::memcpy(texts.data() + starts[i], text.data(), text.size());
    }
  }

  ByteToUtf8 table;
  std::vector<std::uint32_t> errors;
  std::vector<std::size_t> lengths;
  std::vector<std::size_t> starts;
  std::string texts;
};

}  // namespace

Text OpenText(clsVantrel& object, const platform::AnsiCodePage& ansi, const Text& cipher,
              const Text& key) {
  ByteBuffer bytes = ansi.ToBytes(cipher);
  VantrelEntries::DesencriptarBytes(object, bytes, key);
  return ansi.ToText(bytes);
}

std::string OpenToUtf8(clsVantrel& object, const platform::AnsiCodePage& ansi,
                       std::span<const std::uint8_t> cipher, const Text& key) {
  ByteBuffer buffer(cipher.begin(), cipher.end());
  AsTheDllReadsIt(ansi, buffer);
  std::vector<ByteBuffer> one(1);
  one[0].swap(buffer);
  std::vector<std::optional<RaisedError>> errors;
  VantrelEntries::DesencriptarBytesMany(object, one, key, errors);
  if (errors[0]) throw *errors[0];
  return ToUtf8(ansi.ToText(one[0]));
}

Utf8Outcomes::~Utf8Outcomes() {
  for (std::string& chunk : chunks_) platform::WipeString(chunk);
}

std::size_t Utf8Outcomes::TextBytes() const {
  std::size_t bytes = 0;
  for (const Entry& e : entries_) bytes += e.length;
  return bytes;
}

Utf8Outcomes OpenManyToUtf8(platform::Services services,
                            std::span<const std::span<const std::uint8_t>> ciphers, const Text& key,
                            unsigned jobs) {
  Utf8Outcomes outcomes;
  outcomes.entries_.resize(ciphers.size());
  if (ciphers.empty()) return outcomes;
  const platform::AnsiCodePage& ansi = *services.ansi;
  if (ansi.IsSingleByte()) {
    const CipherSpans source(ciphers);
    PackedUtf8 packed(ansi, ciphers.size());
    OpenManyPlainBytes(services, source, key, jobs, packed);
    const char* texts = outcomes.chunks_.emplace_back(std::move(packed.texts)).data();
    for (std::size_t i = 0; i < ciphers.size(); ++i) {
      outcomes.entries_[i] = {packed.errors[i], texts + packed.starts[i], packed.lengths[i]};
    }
    return outcomes;
  }
  CipherPool pool(services, ThreadsFor(ciphers.size(), CheckedJobs(jobs, "jobs")));
  std::mutex chunks_lock;
  ForEachChunk(pool, 0, ciphers.size(), [&](clsVantrel& object, std::size_t first, std::size_t n) {
    OpenedChunk opened = OpenChunk(object, ansi, ciphers.subspan(first, n), key);
    const char* texts = nullptr;
    {
      const std::lock_guard hold(chunks_lock);
      outcomes.chunks_.push_back(std::move(opened.texts));
      texts = outcomes.chunks_.back().data();
    }
    std::size_t start = 0;
    for (std::size_t k = 0; k < n; ++k) {
      Utf8Outcomes::Entry& entry = outcomes.entries_[first + k];
      entry.error = opened.errors[k];
      entry.text = texts + start;
      entry.length = opened.ends[k] - start;
      start = opened.ends[k];
    }
  });
  return outcomes;
}

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// One chunk's values, packed: the cipher buffers side by side, opened in place, and the
// descriptions of those that failed.
struct PackedChunk {
  ByteBuffer bytes;
  std::string descriptions;
  ~PackedChunk() {
    platform::SecureWipe(bytes.data(), bytes.capacity());
    platform::WipeString(descriptions);
  }
};

struct PackedEntry {
  std::uint32_t error = 0;
  const std::uint8_t* text = nullptr;
  std::size_t length = 0;
};

// Opens the values [first, first + count) of ciphers on object into a chunk of their own, kept in
// chunks, and measures each into destination.
void OpenPackedChunk(clsVantrel& object, const CipherSource& ciphers, const Text& key,
                     std::size_t first, std::size_t count, std::vector<PackedEntry>& entries,
                     std::mutex& chunks_lock, std::deque<PackedChunk>& chunks,
                     PlainDestination& destination) {
  PackedChunk chunk;
  std::size_t hint = 0;
  for (std::size_t k = 0; k < count; ++k) hint += ciphers.SizeHint(first + k);
  chunk.bytes.reserve(hint);
  std::vector<std::optional<RaisedError>> errors(count);
  std::vector<std::size_t> ends(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t start = chunk.bytes.size();
    errors[k] = ErrorOf([&] { ciphers.Append(first + k, chunk.bytes); });
    if (errors[k]) chunk.bytes.resize(start);
    ends[k] = chunk.bytes.size();
  }
  // Spans only now: the buffer no longer moves.
  std::vector<std::span<std::uint8_t>> opening;
  std::vector<std::size_t> opened_of;
  opening.reserve(count);
  opened_of.reserve(count);
  for (std::size_t k = 0, start = 0; k < count; start = ends[k], ++k) {
    if (errors[k]) continue;
    opening.emplace_back(chunk.bytes.data() + start, ends[k] - start);
    opened_of.push_back(k);
  }
  std::vector<std::optional<RaisedError>> opening_errors;
  std::vector<std::span<const std::uint8_t>> plain;
  VantrelEntries::DesencriptarSpansMany(object, opening, key, opening_errors, plain);
  std::vector<std::span<const std::uint8_t>> texts(count);
  for (std::size_t j = 0; j < opened_of.size(); ++j) {
    if (opening_errors[j]) errors[opened_of[j]] = std::move(opening_errors[j]);
    texts[opened_of[j]] = plain[j];
  }
  std::vector<std::size_t> description_ends(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (errors[k]) chunk.descriptions += ToUtf8(errors[k]->Description());
    description_ends[k] = chunk.descriptions.size();
  }
  PackedChunk* kept = nullptr;
  {
    const std::lock_guard hold(chunks_lock);
    kept = &chunks.emplace_back();
    kept->bytes.swap(chunk.bytes);
    kept->descriptions.swap(chunk.descriptions);
  }
  const auto* descriptions = reinterpret_cast<const std::uint8_t*>(kept->descriptions.data());
  for (std::size_t k = 0, start = 0; k < count; start = description_ends[k], ++k) {
    PackedEntry& entry = entries[first + k];
    if (errors[k]) {
      entry = {errors[k]->Number(), descriptions + start, description_ends[k] - start};
    } else {
      entry = {0, texts[k].data(), texts[k].size()};
    }
    destination.Measure(first + k, entry.error, {entry.text, entry.length});
  }
}

// The values of one chunk: opened first, then written once the destination has room for them.
struct PackedPart {
  std::size_t first = 0;
  std::size_t count = 0;
  std::future<void> opened;
  std::future<void> written;
  bool placed = false;
};

}  // namespace

void OpenManyPlainBytes(platform::Services services, const CipherSource& ciphers, const Text& key,
                        unsigned jobs, PlainDestination& destination) {
  if (!services.ansi->IsSingleByte()) {
    throw std::logic_error("OpenManyPlainBytes needs a single-byte code page");
  }
  const std::size_t n = ciphers.size();
  if (n == 0) {
    destination.Reserve();
    return;
  }
  CipherPool pool(services, ThreadsFor(n, CheckedJobs(jobs, "jobs")));
  std::vector<PackedEntry> entries(n);
  std::mutex chunks_lock;
  // A deque, so the chunks in place stay where their entries point as others arrive.
  std::deque<PackedChunk> chunks;
  const std::size_t per_thread = n / (pool.Threads() * kChunksPerThread);
  const std::size_t size = std::clamp<std::size_t>(per_thread, 1, kMostValuesPerChunk);
  std::vector<PackedPart> parts;
  parts.reserve((n + size - 1) / size);
  const auto write = [&](const PackedPart& part) {
    return pool.Submit([&destination, &entries, first = part.first, count = part.count](Worker&) {
      for (std::size_t i = first; i < first + count; ++i) {
        destination.Write(i, entries[i].error, {entries[i].text, entries[i].length});
      }
    });
  };
  // Every submitted job refers to this call's data, so all must end before the call does; the
  // first failure is raised then.
  std::exception_ptr failure;
  try {
    for (std::size_t first = 0; first < n; first += size) {
      PackedPart& part = parts.emplace_back();
      part.first = first;
      part.count = std::min(size, n - first);
      part.opened = pool.Submit([&, first, count = part.count](Worker& worker) {
        OpenPackedChunk(worker.object, ciphers, key, first, count, entries, chunks_lock, chunks,
                        destination);
      });
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Each chunk, as it is open, is placed on the caller's thread while the later ones still open.
  for (PackedPart& part : parts) {
    try {
      if (part.opened.valid()) part.opened.get();
      if (failure) continue;
      part.placed = destination.Place(part.first, part.count);
      if (part.placed) part.written = write(part);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  try {
    if (!failure) {
      destination.Reserve();
      for (PackedPart& part : parts) {
        if (!part.placed) part.written = write(part);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  for (PackedPart& part : parts) {
    try {
      if (part.written.valid()) part.written.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::size_t Utf8Length(const ByteToUtf8& table, std::span<const std::uint8_t> bytes) {
  std::size_t length = bytes.size();
  std::size_t i = 0;
  // Only the bytes above 0x7F add to the count: a word's are found from its high bits.
  for (; bytes.size() - i >= 8; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + i, 8);
    for (std::uint64_t high = v & kHigh; high != 0; high &= high - 1) {
      length +=
          std::size_t{
              table.length[bytes[i + static_cast<std::size_t>(std::countr_zero(high) / 8)]]} -
          1;
    }
  }
  for (; i < bytes.size(); ++i) length += std::size_t{table.length[bytes[i]]} - 1;
  return length;
}

char* WriteUtf8(const ByteToUtf8& table, std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* in = bytes.data();
  const std::uint8_t* const end = in + bytes.size();
  // Eight bytes of input left mean eight bytes of room at least: a whole word may be stored, of
  // which the next character overwrites what is not ASCII.
  while (end - in >= 8) {
    std::uint64_t v;
    std::memcpy(&v, in, 8);
    std::memcpy(out, in, 8);
    const std::uint64_t high = v & kHigh;
    if (high == 0) {
      in += 8;
      out += 8;
      continue;
    }
    const auto ascii = static_cast<std::size_t>(std::countr_zero(high) / 8);
    in += ascii;
    out += ascii;
    const std::uint8_t b = *in++;
    // Three bytes at once where the room past this character holds them.
    if (static_cast<std::size_t>(end - in) + table.length[b] >= 3) {
      std::memcpy(out, table.bytes[b].data(), 3);
    } else {
      std::memcpy(out, table.bytes[b].data(), table.length[b]);
    }
    out += table.length[b];
  }
  for (; in < end; ++in) {
    const std::uint8_t b = *in;
    std::memcpy(out, table.bytes[b].data(), table.length[b]);
    out += table.length[b];
  }
  return out;
}

}  // namespace vantrel::engine
