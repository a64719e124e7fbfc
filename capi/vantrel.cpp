// The C face of clsVantrel. Every entry catches what the component raises and turns it into the
// number and the context's message, so no C++ exception crosses into a C caller.
#include "capi/vantrel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/code_page_messages.h"
#include "engine/key_rules.h"
#include "engine/limits.h"
#include "engine/utf8_values.h"
#include "engine/value_forms.h"
#include "platform/ansi.h"
#include "platform/code_pages.h"
#include "platform/services.h"
#include "platform/wipe.h"
#include "vantrel_version.h"

// The type behind the opaque handle, outside any namespace because the C header declares it there.
// The services and the cipher object are made for the one code page and stay together for the
// context's life; message owns the text that vantrel_ctx_message points into.
struct vantrel_ctx {
  vantrel_ctx(unsigned page, unsigned flags, vantrel::platform::Services services)
      : codepage(page), flags(flags), services(services), object(services) {}

  unsigned codepage;
  unsigned flags;
  vantrel::platform::Services services;
  vantrel::clsVantrel object;
  std::string message;
};

namespace vantrel::capi {
namespace {

namespace engine = vantrel::engine;

// An error of the C boundary itself (a bad argument, a text that cannot be converted).
class CallError {
 public:
  CallError(std::int32_t number, std::string message)
      : number_(number), message_(std::move(message)) {}
  std::int32_t Number() const { return number_; }
  const std::string& Message() const { return message_; }

 private:
  std::int32_t number_;
  std::string message_;
};

// NULL with length 0 is an accepted way to pass an empty text; only NULL with a length is refused.
void RequireData(const void* data, std::size_t length, const char* what) {
  if (data == nullptr && length != 0) {
    throw CallError(VANTREL_E_INVALID_ARG, std::string(what) + " is NULL but its length is not 0");
  }
}

// Called first in an entry, so a missing output pointer is found before any conversion or cipher
// work.
void RequireOutputs(const void* buffer, const void* length) {
  if (buffer == nullptr || length == nullptr) {
    throw CallError(VANTREL_E_INVALID_ARG, "an output pointer is NULL");
  }
}

// The fields are filled by position: the empty-key permission first, then the lossy one.
engine::TextRules RulesOf(const vantrel_ctx& ctx) {
  return {(ctx.flags & VANTREL_CTX_ALLOW_EMPTY_KEY) != 0, (ctx.flags & VANTREL_CTX_LOSSY) != 0};
}

// How the messages name the opt-ins in C.
constexpr engine::OptInNames kOptIns{"make the context with VANTREL_CTX_ALLOW_EMPTY_KEY",
                                     "make the context with VANTREL_CTX_LOSSY",
                                     "the code page given to vantrel_ctx_new_ex"};

// On bad input the offset goes into the message, counted in bytes and not in characters, so a C
// caller can find the spot in its own buffer.
Text FromUtf8Input(const char* data, std::size_t length, const char* what) {
  RequireData(data, length, what);
  std::size_t bad = 0;
  std::optional<Text> text = FromUtf8(std::string_view(data, length), &bad);
  if (!text) {
    throw CallError(VANTREL_E_NO_MAPPING,
                    std::string(what) + " is not valid UTF-8: the byte at offset " +
                        std::to_string(bad) + " (counting from 0) does not fit");
  }
  return std::move(*text);
}

Text FromUtf16Input(const std::uint16_t* data, std::size_t length, const char* what) {
  RequireData(data, length, what);
  // Copied unit by unit, since uint16_t and char16_t are different types even where they have the
  // same size. Nothing is validated here: an unpaired surrogate passes through to whatever checks
  // the text later.
  Text text(length, u'\0');
  std::copy(data, data + length, text.begin());
  return text;
}

// Takes the text and gives it back, so a caller can wrap a conversion in the check. Nothing of the
// verdict is returned: a refusal can only leave as an exception, which Guard turns into a number.
Text PlainInput(const vantrel_ctx& ctx, Text text) {
  engine::CheckPlainText(text, ctx.codepage, RulesOf(ctx), kOptIns);
  return text;
}

// A malloc'ed copy with a terminating zero, so vantrel_free is free().
template <class Char, class Out>
void Hand(const Char* data, std::size_t length, Out** out, std::size_t* out_length) {
  // One element more than the length, for the terminator: three UTF-16 units take 8 bytes, while
  // the length handed out stays 3.
  void* buffer = std::malloc((length + 1) * sizeof(Char));
  // Thrown before either output is assigned, which keeps the promise that a failed call leaves
  // them as they were.
  if (buffer == nullptr) throw std::bad_alloc();
  if (length != 0) std::memcpy(buffer, data, length * sizeof(Char));
  static_cast<Char*>(buffer)[length] = Char{};
  *out = static_cast<Out*>(buffer);
  *out_length = length;
}

// Runs one entry: the message is cleared on success and describes the failure otherwise.
template <class Body>
std::int32_t Guard(vantrel_ctx* ctx, Body&& body) {
  // Without a context there is nowhere to keep a message, so the number alone is returned.
  if (ctx == nullptr) return VANTREL_E_INVALID_ARG;
  try {
    ctx->message.clear();
    body(*ctx);
    return 0;
  } catch (const CallError& e) {
    // The handlers run from the most specific to the catch-all. A new kind of exception with its
    // own number needs a handler above the last one, or it is reported as VANTREL_E_UNEXPECTED.
    ctx->message = e.Message();
    return e.Number();
  } catch (const RaisedError& e) {
    ctx->message = e.what();
    return static_cast<std::int32_t>(e.Number());
  } catch (const std::bad_alloc&) {
    ctx->message = "Out of memory";
    return VANTREL_E_OUT_OF_MEMORY;
  } catch (...) {
    ctx->message = "an unexpected failure inside libvantrel";
    return VANTREL_E_UNEXPECTED;
  }
}

// A key text given to the component, checked by the rules of the context; its copies are wiped
// when the call ends.
class KeyText : public engine::CheckedKey {
 public:
  KeyText(const vantrel_ctx& ctx, engine::Command command, Text text)
      : engine::CheckedKey(std::move(text), command, ctx.codepage, RulesOf(ctx), kOptIns) {}
};

// A view only: the string must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The result of vantrel_decrypt_many: one allocation, the outcome array and then every text with
// its terminating zero, each value's text written straight into its place. With a code page's
// table the texts come as its bytes and are written as UTF-8; without, they come as UTF-8.
class ResultBlock final : public engine::PlainDestination {
 public:
  // The table is kept by pointer and must outlive the block. The lengths start at zero, one for
  // each value.
  ResultBlock(const engine::ByteToUtf8& table, std::size_t count)
      : table_(&table), lengths_(count) {}
  explicit ResultBlock(std::size_t count) : lengths_(count) {}
  // A block still held here was never given to a caller, as when an exception ended the batch. It
  // may already hold plain texts, so it is wiped before it is freed.
  ~ResultBlock() {
    if (block_ == nullptr) return;
    platform::SecureWipe(block_, bytes_);
    std::free(block_);
  }
  ResultBlock(const ResultBlock&) = delete;
  ResultBlock& operator=(const ResultBlock&) = delete;

  // Must have run for each value before Reserve. An error's description is already UTF-8, so it is
  // counted as it stands; only an opened text goes through the table.
  void Measure(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) override {
    lengths_[i] = error != 0 || table_ == nullptr ? text.size() : engine::Utf8Length(*table_, text);
  }
  // Only the sizes here: each outcome and its text are written by Write, on the pool's threads,
  // so the block's pages are first touched there too.
  void Reserve() override {
    std::size_t texts = 0;
    // Swaps each length for the running total, so the same vector then holds start offsets, with
    // one byte added per terminator. Lengths 5, 0 and 3 become offsets 0, 6 and 7, and texts ends
    // at 11.
    for (std::size_t& length : lengths_) texts += std::exchange(length, texts) + 1;
    bytes_ = lengths_.size() * sizeof(vantrel_outcome) + texts;
    // An empty batch asks for one byte, because malloc(0) may return NULL, which would look like a
    // lack of memory.
    block_ = static_cast<vantrel_outcome*>(std::malloc(std::max<std::size_t>(bytes_, 1)));
    if (block_ == nullptr) throw std::bad_alloc();
  }
  void Write(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) override {
    // The texts begin right behind the outcome array. Each value writes only its own outcome and
    // its own stretch of text, so calls for different values do not overlap.
    char* at = reinterpret_cast<char*>(block_ + lengths_.size()) + lengths_[i];
    char* end = at + text.size();
    // The same condition as in Measure; if the two differed, a text could run past the space
    // counted for it.
    if (error == 0 && table_ != nullptr) {
      end = engine::WriteUtf8(*table_, text, at);
    } else if (!text.empty()) {
      std::memcpy(at, text.data(), text.size());
    }
    *end = '\0';
    block_[i] =
        vantrel_outcome{static_cast<std::int32_t>(error), at, static_cast<std::size_t>(end - at)};
  }
  // Passes ownership to the caller and leaves NULL behind, so the destructor does nothing.
  vantrel_outcome* Release() { return std::exchange(block_, nullptr); }

 private:
  const engine::ByteToUtf8* table_ = nullptr;
  // Each text's length as measured; after Reserve, where it starts among the texts.
  std::vector<std::size_t> lengths_;
  vantrel_outcome* block_ = nullptr;
  std::size_t bytes_ = 0;
};

vantrel_outcome* OpenMany(const platform::Services& services,
                          std::span<const std::span<const std::uint8_t>> inputs, const Text& key,
                          unsigned jobs) {
  // In a single-byte code page the engine drives the block itself and the texts go straight to
  // their place. Otherwise the texts are first collected as UTF-8 and then copied in by the loops
  // below.
  if (services.ansi->IsSingleByte()) {
    const engine::CipherSpans source(inputs);
    // Declared before the block that points to it, so it is destroyed after it.
    const engine::ByteToUtf8 table(*services.ansi);
    ResultBlock block(table, inputs.size());
    engine::OpenManyPlainBytes(services, source, key, jobs, block);
    return block.Release();
  }
  const engine::Utf8Outcomes opened = engine::OpenManyToUtf8(services, inputs, key, jobs);
  ResultBlock block(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    block.Measure(i, opened.Error(i), Bytes(opened.Text(i)));
  }
  // Has to stand between the two loops: it needs every length, and Write needs the offsets it
  // leaves behind.
  block.Reserve();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    block.Write(i, opened.Error(i), Bytes(opened.Text(i)));
  }
  return block.Release();
}

}  // namespace
}  // namespace vantrel::capi

using vantrel::ByteBuffer;
using vantrel::clsVantrel;
using vantrel::Text;
namespace platform = vantrel::platform;
using namespace vantrel::capi;

extern "C" {

const char* vantrel_version(void) {
  return VANTREL_VERSION;
}

vantrel_ctx* vantrel_ctx_new_ex(unsigned codepage, unsigned flags, int32_t* error) {
  int32_t ignored = 0;
  // Binds to a local when the caller passes no error pointer, so the paths below can set the
  // status without testing for NULL.
  int32_t& status = error != nullptr ? *error : ignored;
  if (codepage == 0) codepage = vantrel::platform::kDefaultCodePage;
  constexpr unsigned kKnownFlags = VANTREL_CTX_ALLOW_EMPTY_KEY | VANTREL_CTX_LOSSY;
  // Unknown flag bits are refused rather than ignored: with the known mask 3, flags 5 fails
  // because of bit 4.
  if ((flags & ~kKnownFlags) != 0 || vantrel::platform::FindCodePage(codepage) == nullptr) {
    status = VANTREL_E_INVALID_ARG;
    return nullptr;
  }
  try {
    vantrel_ctx* ctx =
        new vantrel_ctx(codepage, flags, vantrel::platform::CodePageServices(codepage));
    status = 0;
    return ctx;
  } catch (...) {
    // Out of memory while the code page's tables or the context were made.
    status = VANTREL_E_OUT_OF_MEMORY;
    return nullptr;
  }
}

vantrel_ctx* vantrel_ctx_new(unsigned codepage) {
  return vantrel_ctx_new_ex(codepage, 0, nullptr);
}

unsigned vantrel_ctx_flags(const vantrel_ctx* ctx) {
  return ctx == nullptr ? 0 : ctx->flags;
}

void vantrel_ctx_free(vantrel_ctx* ctx) {
  // Deleting NULL does nothing, so the caller need not test for it.
  delete ctx;
}

unsigned vantrel_ctx_codepage(const vantrel_ctx* ctx) {
  return ctx == nullptr ? 0 : ctx->codepage;
}

const char* vantrel_ctx_message(const vantrel_ctx* ctx) {
  // The pointer belongs to the context: the next entry that clears or sets the message, or freeing
  // the context, makes it invalid.
  return ctx == nullptr ? "the context is NULL" : ctx->message.c_str();
}

int32_t vantrel_encrypt(vantrel_ctx* ctx, const char* plain, size_t plain_len, const char* key,
                        size_t key_len, unsigned char** cipher, size_t* cipher_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(cipher, cipher_len);
    // The plain text is converted and checked before the key text, so when both are bad the error
    // describes the plain text.
    const Text text = PlainInput(c, FromUtf8Input(plain, plain_len, "the plain text"));
    const KeyText k(c, engine::Command::kEncrypt, FromUtf8Input(key, key_len, "the key text"));
    // Encriptar gives the cipher text as characters; ToBytes then turns them into the context's
    // code page for the byte buffer.
    const vantrel::ByteBuffer bytes = c.services.ansi->ToBytes(engine::SealUnder(
        *c.services.ansi, c.codepage, [&] { return c.object.Encriptar(text, k.Get()); }));
    Hand(bytes.data(), bytes.size(), cipher, cipher_len);
  });
}

int32_t vantrel_decrypt(vantrel_ctx* ctx, const unsigned char* cipher, size_t cipher_len,
                        const char* key, size_t key_len, char** plain, size_t* plain_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(plain, plain_len);
    RequireData(cipher, cipher_len, "the cipher buffer");
    const KeyText k(c, engine::Command::kDecrypt, FromUtf8Input(key, key_len, "the key text"));
    // The span refers to the caller's buffer without a copy, so that buffer must stay unchanged
    // until the call returns.
    const std::string out = engine::OpenToUtf8(
        c.object, *c.services.ansi, std::span<const std::uint8_t>(cipher, cipher_len), k.Get());
    Hand(out.data(), out.size(), plain, plain_len);
  });
}

int32_t vantrel_encrypt16(vantrel_ctx* ctx, const uint16_t* plain, size_t plain_len,
                          const uint16_t* key, size_t key_len, uint16_t** cipher,
                          size_t* cipher_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(cipher, cipher_len);
    const Text text = PlainInput(c, FromUtf16Input(plain, plain_len, "the plain text"));
    const KeyText k(c, engine::Command::kEncrypt, FromUtf16Input(key, key_len, "the key text"));
    // Unlike vantrel_encrypt, the characters are handed out as they are, without the step to code
    // page bytes.
    const Text out = engine::SealUnder(*c.services.ansi, c.codepage,
                                       [&] { return c.object.Encriptar(text, k.Get()); });
    Hand(out.data(), out.size(), cipher, cipher_len);
  });
}

int32_t vantrel_decrypt16(vantrel_ctx* ctx, const uint16_t* cipher, size_t cipher_len,
                          const uint16_t* key, size_t key_len, uint16_t** plain,
                          size_t* plain_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(plain, plain_len);
    // A cipher text is taken as it is, whatever it holds, as Desencriptar takes it.
    const Text text = FromUtf16Input(cipher, cipher_len, "the cipher text");
    const KeyText k(c, engine::Command::kDecrypt, FromUtf16Input(key, key_len, "the key text"));
    const Text out = engine::OpenText(c.object, *c.services.ansi, text, k.Get());
    Hand(out.data(), out.size(), plain, plain_len);
  });
}

int32_t vantrel_decrypt_many(vantrel_ctx* ctx, const unsigned char* const* ciphers,
                             const size_t* cipher_lens, size_t count, const char* key,
                             size_t key_len, unsigned jobs, vantrel_outcome** outcomes) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    // There is a single output pointer here, as the lengths travel inside the outcomes.
    if (outcomes == nullptr) throw CallError(VANTREL_E_INVALID_ARG, "the output pointer is NULL");
    // count plays the part of the length, so both arrays may be NULL only when count is 0.
    RequireData(ciphers, count, "the cipher buffers");
    RequireData(cipher_lens, count, "the cipher lengths");
    const KeyText k(c, engine::Command::kDecrypt, FromUtf8Input(key, key_len, "the key text"));
    std::vector<std::span<const std::uint8_t>> inputs(count);
    for (std::size_t i = 0; i < count; ++i) {
      // A bad pointer fails the whole call before any value is opened, unlike a damaged cipher
      // text, which only fails its own outcome.
      if (ciphers[i] == nullptr && cipher_lens[i] != 0) {
        throw CallError(VANTREL_E_INVALID_ARG,
                        "cipher buffer " + std::to_string(i) + " is NULL but its length is not 0");
      }
      inputs[i] = std::span<const std::uint8_t>(ciphers[i], cipher_lens[i]);
    }
    // This inner try surrounds only the batch itself, so its lack of memory gets the message
    // naming jobs. One raised earlier, while the key or the inputs are prepared, reaches Guard and
    // gets the plain message.
    try {
      *outcomes = OpenMany(c.services, inputs, k.Get(), jobs);
    } catch (const std::bad_alloc&) {
      throw engine::OutOfMemoryForJobs(jobs, "jobs");
    } catch (const std::system_error&) {
      // A lock or thread the system refused: the same lack of resources.
      throw engine::OutOfMemoryForJobs(jobs, "jobs");
    }
  });
}

void vantrel_free(void* buffer) {
  // Fits single outputs and batch results alike, because both come from malloc and a batch is one
  // block, its texts included.
  std::free(buffer);
}

}  // extern "C"
