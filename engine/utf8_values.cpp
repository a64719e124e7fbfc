#include "engine/utf8_values.h"

#include <algorithm>
#include <mutex>
#include <optional>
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

// table null and page_bytes: the plain bytes as they are.
OpenedChunk OpenChunk(clsVantrel& object, const platform::AnsiCodePage& ansi,
                      const ByteToUtf8* table, bool page_bytes,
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
    if (!error && page_bytes) {
      AppendWiping(chunk.texts, std::string_view(reinterpret_cast<const char*>(buffers[k].data()),
                                                 buffers[k].size()));
    } else if (!error && table != nullptr) {
      ReserveWiping(chunk.texts, kMostUtf8PerByte * buffers[k].size());
      AppendBytesAsUtf8(*table, buffers[k], chunk.texts);
    } else if (!error) {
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

}  // namespace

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
                            unsigned jobs, bool page_bytes) {
  Utf8Outcomes outcomes;
  outcomes.entries_.resize(ciphers.size());
  if (ciphers.empty()) return outcomes;
  CipherPool pool(services, ThreadsFor(ciphers.size(), CheckedJobs(jobs, "jobs")));
  const platform::AnsiCodePage& ansi = *services.ansi;
  std::optional<ByteToUtf8> table;
  page_bytes = page_bytes && ansi.IsSingleByte();
  if (ansi.IsSingleByte() && !page_bytes) table.emplace(ansi);
  std::mutex chunks_lock;
  ForEachChunk(pool, 0, ciphers.size(), [&](clsVantrel& object, std::size_t first, std::size_t n) {
    OpenedChunk opened = OpenChunk(object, ansi, table ? &*table : nullptr, page_bytes,
                                   ciphers.subspan(first, n), key);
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

}  // namespace vantrel::engine
