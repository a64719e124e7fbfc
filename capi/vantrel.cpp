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
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/cipher_pool.h"
#include "platform/ansi.h"
#include "platform/code_pages.h"
#include "platform/services.h"
#include "platform/wipe.h"
#include "vantrel_version.h"

struct vantrel_ctx {
  vantrel_ctx(unsigned page, vantrel::platform::Services services)
      : codepage(page), services(services), object(services) {}

  unsigned codepage;
  vantrel::platform::Services services;
  vantrel::clsVantrel object;
  std::string message;
};

namespace vantrel::capi {
namespace {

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

void RequireData(const void* data, std::size_t length, const char* what) {
  if (data == nullptr && length != 0) {
    throw CallError(VANTREL_E_INVALID_ARG, std::string(what) + " is NULL but its length is not 0");
  }
}

void RequireOutputs(const void* buffer, const void* length) {
  if (buffer == nullptr || length == nullptr) {
    throw CallError(VANTREL_E_INVALID_ARG, "an output pointer is NULL");
  }
}

std::string CodePageName(const vantrel_ctx& ctx) {
  return "code page " + std::to_string(ctx.codepage);
}

// Refuses a text that the code page would change: the component would keep a substitute such
// as '?' in place of the lost characters, and the text would not come back.
void RequireRepresentable(const vantrel_ctx& ctx, const Text& text, const char* what) {
  const platform::AnsiCodePage& ansi = *ctx.services.ansi;
  ByteBuffer bytes = ansi.ToBytes(text);
  Text back = ansi.ToText(bytes);
  const bool same = back == text;
  // The text may be a key text: its converted copies are wiped, not just freed.
  platform::SecureWipe(bytes.data(), bytes.size());
  platform::WipeString(back);
  if (!same) {
    throw CallError(VANTREL_E_NO_MAPPING, std::string(what) + " holds a character that " +
                                              CodePageName(ctx) + " cannot represent");
  }
}

Text FromUtf8Input(const vantrel_ctx& ctx, const char* data, std::size_t length, const char* what) {
  RequireData(data, length, what);
  std::size_t bad = 0;
  std::optional<Text> text = FromUtf8(std::string_view(data, length), &bad);
  if (!text) {
    throw CallError(VANTREL_E_NO_MAPPING,
                    std::string(what) + " is not valid UTF-8: the byte at offset " +
                        std::to_string(bad) + " (counting from 0) does not fit");
  }
  RequireRepresentable(ctx, *text, what);
  return std::move(*text);
}

Text FromUtf16Input(const vantrel_ctx& ctx, const std::uint16_t* data, std::size_t length,
                    const char* what, bool check_representable) {
  RequireData(data, length, what);
  Text text(length, u'\0');
  std::copy(data, data + length, text.begin());
  if (check_representable) RequireRepresentable(ctx, text, what);
  return text;
}

// A malloc'ed copy with a terminating zero, so vantrel_free is free().
template <class Char, class Out>
void Hand(const Char* data, std::size_t length, Out** out, std::size_t* out_length) {
  void* buffer = std::malloc((length + 1) * sizeof(Char));
  if (buffer == nullptr) throw std::bad_alloc();
  if (length != 0) std::memcpy(buffer, data, length * sizeof(Char));
  static_cast<Char*>(buffer)[length] = Char{};
  *out = static_cast<Out*>(buffer);
  *out_length = length;
}

// Runs one entry: the message is cleared on success and describes the failure otherwise.
template <class Body>
std::int32_t Guard(vantrel_ctx* ctx, Body&& body) {
  if (ctx == nullptr) return VANTREL_E_INVALID_ARG;
  try {
    ctx->message.clear();
    body(*ctx);
    return 0;
  } catch (const CallError& e) {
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

// A key text given to the component; its copy is wiped when the call ends.
class KeyText {
 public:
  explicit KeyText(Text text) : text_(std::move(text)) {}
  ~KeyText() { platform::WipeString(text_); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  const Text& Get() const { return text_; }

 private:
  Text text_;
};

// Opens values [first, first + count) on one object by the byte-level path, each buffer in place,
// and puts each value's UTF-8 plain text or error description and number at its index. Under a
// double-byte code page a buffer is read as Desencriptar reads a cipher text, as characters of the
// code page first, and bytes to characters and back is not always the same bytes there.
void OpenBuffers(clsVantrel& object, const platform::AnsiCodePage& ansi,
                 std::span<ByteBuffer> buffers, const Text& key, std::size_t first,
                 std::vector<std::string>& texts, std::vector<std::int32_t>& numbers) {
  if (!ansi.IsSingleByte()) {
    for (ByteBuffer& buffer : buffers) buffer = ansi.ToBytes(ansi.ToText(buffer));
  }
  std::vector<std::optional<RaisedError>> errors;
  object.DesencriptarBytesMany(buffers, key, errors);
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    std::optional<RaisedError> error = errors[k];
    if (!error) {
      try {
        texts[first + k] = ToUtf8(ansi.ToText(buffers[k]));
      } catch (const RaisedError& e) {
        error = e;
      }
    }
    if (error) {
      texts[first + k] = ToUtf8(error->Description());
      numbers[first + k] = static_cast<std::int32_t>(error->Number());
    }
    // The plain bytes are no longer needed here; free them as the chunk goes.
    ByteBuffer().swap(buffers[k]);
  }
}

}  // namespace
}  // namespace vantrel::capi

using vantrel::ByteBuffer;
using vantrel::engine::CipherPool;
using vantrel::clsVantrel;
using vantrel::Text;
namespace platform = vantrel::platform;
using namespace vantrel::capi;

extern "C" {

const char* vantrel_version(void) {
  return VANTREL_VERSION;
}

vantrel_ctx* vantrel_ctx_new(unsigned codepage) {
  if (codepage == 0) codepage = vantrel::platform::kDefaultCodePage;
  try {
    if (vantrel::platform::FindCodePage(codepage) == nullptr) return nullptr;
    return new vantrel_ctx(codepage, vantrel::platform::CodePageServices(codepage));
  } catch (...) {
    // Out of memory while the code page's tables or the context were made.
    return nullptr;
  }
}

void vantrel_ctx_free(vantrel_ctx* ctx) {
  delete ctx;
}

unsigned vantrel_ctx_codepage(const vantrel_ctx* ctx) {
  return ctx == nullptr ? 0 : ctx->codepage;
}

const char* vantrel_ctx_message(const vantrel_ctx* ctx) {
  return ctx == nullptr ? "the context is NULL" : ctx->message.c_str();
}

int32_t vantrel_encrypt(vantrel_ctx* ctx, const char* plain, size_t plain_len, const char* key,
                        size_t key_len, unsigned char** cipher, size_t* cipher_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(cipher, cipher_len);
    const Text text = FromUtf8Input(c, plain, plain_len, "the plain text");
    const KeyText k(FromUtf8Input(c, key, key_len, "the key text"));
    const vantrel::ByteBuffer bytes = c.services.ansi->ToBytes(c.object.Encriptar(text, k.Get()));
    Hand(bytes.data(), bytes.size(), cipher, cipher_len);
  });
}

int32_t vantrel_decrypt(vantrel_ctx* ctx, const unsigned char* cipher, size_t cipher_len,
                        const char* key, size_t key_len, char** plain, size_t* plain_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(plain, plain_len);
    RequireData(cipher, cipher_len, "the cipher buffer");
    const KeyText k(FromUtf8Input(c, key, key_len, "the key text"));
    // The buffer is opened by the path the batch call takes, so both give the same.
    std::vector<ByteBuffer> buffer(1, ByteBuffer(cipher, cipher + cipher_len));
    std::vector<std::string> out(1);
    std::vector<std::int32_t> number(1, 0);
    OpenBuffers(c.object, *c.services.ansi, buffer, k.Get(), 0, out, number);
    if (number[0] != 0) throw CallError(number[0], out[0]);
    Hand(out[0].data(), out[0].size(), plain, plain_len);
  });
}

int32_t vantrel_encrypt16(vantrel_ctx* ctx, const uint16_t* plain, size_t plain_len,
                          const uint16_t* key, size_t key_len, uint16_t** cipher,
                          size_t* cipher_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(cipher, cipher_len);
    const Text text = FromUtf16Input(c, plain, plain_len, "the plain text", true);
    const KeyText k(FromUtf16Input(c, key, key_len, "the key text", true));
    const Text out = c.object.Encriptar(text, k.Get());
    Hand(out.data(), out.size(), cipher, cipher_len);
  });
}

int32_t vantrel_decrypt16(vantrel_ctx* ctx, const uint16_t* cipher, size_t cipher_len,
                          const uint16_t* key, size_t key_len, uint16_t** plain,
                          size_t* plain_len) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    RequireOutputs(plain, plain_len);
    // A cipher text is taken as it is, whatever it holds, as Desencriptar takes it.
    const Text text = FromUtf16Input(c, cipher, cipher_len, "the cipher text", false);
    const KeyText k(FromUtf16Input(c, key, key_len, "the key text", true));
    const Text out = c.object.Desencriptar(text, k.Get());
    Hand(out.data(), out.size(), plain, plain_len);
  });
}

int32_t vantrel_decrypt_many(vantrel_ctx* ctx, const unsigned char* const* ciphers,
                             const size_t* cipher_lens, size_t count, const char* key,
                             size_t key_len, unsigned jobs, vantrel_outcome** outcomes) {
  return Guard(ctx, [&](vantrel_ctx& c) {
    if (outcomes == nullptr) throw CallError(VANTREL_E_INVALID_ARG, "the output pointer is NULL");
    RequireData(ciphers, count, "the cipher buffers");
    RequireData(cipher_lens, count, "the cipher lengths");
    const KeyText k(FromUtf8Input(c, key, key_len, "the key text"));

    for (std::size_t i = 0; i < count; ++i) {
      if (ciphers[i] == nullptr && cipher_lens[i] != 0) {
        throw CallError(VANTREL_E_INVALID_ARG,
                        "cipher buffer " + std::to_string(i) + " is NULL but its length is not 0");
      }
    }
    // Each chunk copies its own values, on the thread that opens them.
    std::vector<ByteBuffer> buffers(count);
    const std::span<ByteBuffer> all(buffers);
    const auto copy_in = [&](std::span<ByteBuffer> part, std::size_t first) {
      for (std::size_t j = 0; j < part.size(); ++j) {
        part[j].assign(ciphers[first + j], ciphers[first + j] + cipher_lens[first + j]);
      }
      return part;
    };
    std::vector<std::string> opened(count);
    std::vector<std::int32_t> numbers(count, 0);
    const platform::AnsiCodePage& ansi = *c.services.ansi;
    if (jobs != 1 && count > 1 && !k.Get().empty()) {
      // The context's own object opens the first value, so it holds the key afterwards exactly
      // as the single calls would leave it; the pool's objects, one per thread, open the rest.
      OpenBuffers(c.object, ansi, copy_in(all.first(1), 0), k.Get(), 0, opened, numbers);
      CipherPool pool(c.services, vantrel::engine::ThreadsFor(count - 1, jobs));
      vantrel::engine::ForEachChunk(pool, 1, count - 1,
                            [&](clsVantrel& object, std::size_t first, std::size_t n) {
                              OpenBuffers(object, ansi, copy_in(all.subspan(first, n), first),
                                          k.Get(), first, opened, numbers);
                            });
    } else {
      // An empty key text means the context's remembered key, which only its own object has.
      OpenBuffers(c.object, ansi, copy_in(all, 0), k.Get(), 0, opened, numbers);
    }

    // One allocation: the outcome array, then every text with its terminating zero.
    std::size_t bytes = count * sizeof(vantrel_outcome);
    for (const std::string& o : opened) bytes += o.size() + 1;
    auto* block = static_cast<vantrel_outcome*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    if (block == nullptr) throw std::bad_alloc();
    char* text = reinterpret_cast<char*>(block + count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t error = numbers[i];
      std::memcpy(text, opened[i].data(), opened[i].size());
      text[opened[i].size()] = '\0';
      block[i] = vantrel_outcome{error, text, opened[i].size()};
      text += opened[i].size() + 1;
    }
    *outcomes = block;
  });
}

void vantrel_free(void* buffer) {
  std::free(buffer);
}

}  // extern "C"
