#include "engine/utf8_values.h"

#include <optional>
#include <utility>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/vantrel_entries.h"
#include "engine/cipher_pool.h"
#include "engine/limits.h"
#include "platform/ansi.h"

namespace vantrel::engine {
namespace {

// A double-byte code page's cipher text is the characters its bytes make.
void AsTheDllReadsIt(const platform::AnsiCodePage& ansi, ByteBuffer& buffer) {
  if (!ansi.IsSingleByte()) buffer = ansi.ToBytes(ansi.ToText(buffer));
}

// Opens buffers [first, first + count) of ciphers on object, each into its outcome.
void OpenChunk(clsVantrel& object, const platform::AnsiCodePage& ansi,
               std::span<const std::span<const std::uint8_t>> ciphers, const Text& key,
               std::span<Utf8Outcome> outcomes) {
  std::vector<ByteBuffer> buffers(ciphers.size());
  for (std::size_t k = 0; k < ciphers.size(); ++k) {
    buffers[k].assign(ciphers[k].begin(), ciphers[k].end());
    AsTheDllReadsIt(ansi, buffers[k]);
  }
  std::vector<std::optional<RaisedError>> errors;
  VantrelEntries::DesencriptarBytesMany(object, buffers, key, errors);
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    std::optional<RaisedError> error = std::move(errors[k]);
    if (!error) error = ErrorOf([&] { outcomes[k].text = ToUtf8(ansi.ToText(buffers[k])); });
    if (error) {
      outcomes[k].error = error->Number();
      outcomes[k].text = ToUtf8(error->Description());
    }
    // The plain bytes are no longer needed here; free them as the chunk goes.
    ByteBuffer().swap(buffers[k]);
  }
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

std::vector<Utf8Outcome> OpenManyToUtf8(platform::Services services,
                                        std::span<const std::span<const std::uint8_t>> ciphers,
                                        const Text& key, unsigned jobs) {
  std::vector<Utf8Outcome> outcomes(ciphers.size());
  if (ciphers.empty()) return outcomes;
  CipherPool pool(services, ThreadsFor(ciphers.size(), CheckedJobs(jobs, "jobs")));
  const platform::AnsiCodePage& ansi = *services.ansi;
  ForEachChunk(pool, 0, ciphers.size(), [&](clsVantrel& object, std::size_t first, std::size_t n) {
    OpenChunk(object, ansi, ciphers.subspan(first, n), key,
              std::span<Utf8Outcome>(outcomes).subspan(first, n));
  });
  return outcomes;
}

}  // namespace vantrel::engine
