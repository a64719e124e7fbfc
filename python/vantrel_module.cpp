// The Python module vantrel: encrypt, decrypt and decrypt_many over clsVantrel, in any supported
// Windows ANSI code page. The cipher work runs without the GIL; decrypt_many spreads the values
// over threads, each with its own cipher object, and converts them without the GIL as well.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "arguments.h"
#include "common/raised_error.h"
#include "common/types.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/batch.h"
#include "engine/cipher_pool.h"
#include "engine/code_page_messages.h"
#include "engine/key_rules.h"
#include "engine/limits.h"
#include "engine/many_keys.h"
#include "engine/utf8_values.h"
#include "platform/code_pages.h"
#include "platform/wipe.h"
#include "streaming.h"
#include "vantrel_version.h"

namespace py = pybind11;

namespace vantrel::python {
namespace {

py::str Encrypt(const py::handle& text, const py::handle& key, unsigned codepage, bool lossy,
                bool allow_empty_key) {
  const platform::Services services = ServicesFor(codepage);
  const engine::TextRules rules{allow_empty_key, lossy};
  const Text plain = PlainArgument(text, codepage, rules, std::nullopt);
  const KeyText key_text(key, engine::Command::kEncrypt, codepage, rules);
  return CallWithoutGil([&] {
    return engine::SealUnder(*services.ansi, codepage,
                             [&] { return clsVantrel(services).Encriptar(plain, key_text.Get()); });
  });
}

py::str Decrypt(const py::handle& cipher, const py::handle& key, unsigned codepage, bool lossy,
                bool allow_empty_key) {
  const platform::Services services = ServicesFor(codepage);
  const Text text = CipherArgument(cipher, *services.ansi);
  const KeyText key_text(key, engine::Command::kDecrypt, codepage, {allow_empty_key, lossy});
  return CallWithoutGil([&] {
    clsVantrel object(services);
    return engine::OpenText(object, *services.ansi, text, key_text.Get());
  });
}

// The errors and jobs arguments of decrypt_many and encrypt_many, checked; the thread count.
unsigned ManyThreads(std::optional<int> jobs, const std::string& errors) {
  if (errors != "raise" && errors != "none" && errors != "return") {
    throw py::value_error("errors must be \"raise\", \"none\" or \"return\", not \"" + errors +
                          "\"");
  }
  if (jobs && (*jobs < 1 || static_cast<unsigned>(*jobs) > engine::kMostJobs)) {
    throw py::value_error("jobs must be a number of threads from 1 to " +
                          std::to_string(engine::kMostJobs) + " (None: one per core)");
  }
  return jobs ? static_cast<unsigned>(*jobs) : 0;
}

// A str or bytes is one value, not a sequence of them; iterating it would open its characters.
void RefuseLoneValue(const py::iterable& values, const char* call, const char* single) {
  if (PyUnicode_Check(values.ptr()) || PyBytes_Check(values.ptr()) ||
      PyByteArray_Check(values.ptr())) {
    throw py::type_error(std::string(call) + " takes an iterable of values, not one " +
                         std::string(py::str(py::type::handle_of(values).attr("__name__"))) +
                         "; use " + single + " for one value");
  }
}

// A failed value's place: raised, None, or the VantrelError itself.
py::object FailedValue(const RaisedError& error, std::size_t i, const std::string& errors) {
  if (errors == "raise") RaiseVantrelError(error, i);
  return errors == "return" ? VantrelErrorOf(error, i) : py::none();
}

// Runs the cipher work of a many-value call without the GIL. Running out of memory or threads
// there raises VantrelError (0x8007000E) naming jobs=, as the C library returns it.
template <class Call>
void WithoutGil(unsigned jobs, Call&& call) {
  std::optional<RaisedError> short_of;
  {
    py::gil_scoped_release release;
    try {
      call();
    } catch (const std::bad_alloc&) {
      short_of = engine::OutOfMemoryForJobs(jobs, "jobs=");
    } catch (const std::system_error&) {
      short_of = engine::OutOfMemoryForJobs(jobs, "jobs=");
    }
  }
  if (short_of) RaiseVantrelError(*short_of, std::nullopt);
}

// A list of n results, filled in place: the list is new, so nothing else can see it yet.
py::list NewList(std::size_t n) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  if (list == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(list);
}

void SetItem(py::list& list, std::size_t i, py::object value) {
  PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), value.release().ptr());
}

py::list EncryptMany(const py::iterable& values, const py::handle& key, unsigned codepage,
                     std::optional<int> jobs, const std::string& errors, bool lossy,
                     bool allow_empty_key) {
  const unsigned threads = ManyThreads(jobs, errors);
  RefuseLoneValue(values, "encrypt_many", "encrypt");
  if (PyList_Check(key.ptr()) || PyTuple_Check(key.ptr())) {
    throw py::type_error("encrypt_many seals under one key, not a list");
  }
  const platform::Services services = ServicesFor(codepage);
  const engine::TextRules rules{allow_empty_key, lossy};
  const KeyText key_text(key, engine::Command::kEncrypt, codepage, rules);
  // None is no value (a NULL): it comes back as None and is not sealed.
  std::vector<Text> texts;
  std::vector<bool> is_none;
  if (PyObject_HasAttrString(values.ptr(), "__len__")) texts.reserve(py::len(values));
  for (const py::handle& value : values) {
    is_none.push_back(value.is_none());
    if (!value.is_none())
      texts.push_back(PlainArgument(value, codepage, rules, is_none.size() - 1));
  }
  std::vector<ValueOutcome> outcomes;
  WithoutGil(threads,
             [&] { outcomes = engine::EncryptParallel(texts, key_text.Get(), services, threads); });
  py::list result = NewList(is_none.size());
  for (std::size_t i = 0, k = 0; i < is_none.size(); ++i) {
    if (is_none[i]) {
      SetItem(result, i, py::none());
      continue;
    }
    const ValueOutcome& outcome = outcomes[k++];
    SetItem(
        result, i,
        outcome.error ? FailedValue(*outcome.error, i, errors) : py::object(StrOf(outcome.text)));
  }
  return result;
}

// The cipher values of decrypt_many as given, read without the GIL: bytes and str in place (they
// cannot change while the call holds them), a bytearray or memoryview copied (they can).
struct HeldCiphers {
  std::vector<py::object> objects;
  std::deque<std::string> copies;
  // Per value: its bytes, or nothing for a str (or None).
  std::vector<std::optional<std::span<const std::uint8_t>>> bytes;
  std::vector<bool> is_none;
  // Some str holds characters above U+00FF.
  bool wide_str = false;
};

void Hold(HeldCiphers& held, PyObject* v) {
  // Held first: nothing below can then let it go.
  held.objects.push_back(py::reinterpret_borrow<py::object>(v));
  held.is_none.push_back(v == Py_None);
  if (PyBytes_Check(v)) {
    held.bytes.emplace_back(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(v)),
                                      static_cast<std::size_t>(PyBytes_GET_SIZE(v))));
  } else if (PyUnicode_Check(v)) {
    held.wide_str = held.wide_str || PyUnicode_KIND(v) != PyUnicode_1BYTE_KIND;
    held.bytes.emplace_back(std::nullopt);
  } else if (PyByteArray_Check(v)) {
    const std::string& copy = held.copies.emplace_back(
        PyByteArray_AS_STRING(v), static_cast<std::size_t>(PyByteArray_GET_SIZE(v)));
    held.bytes.emplace_back(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()));
  } else if (PyMemoryView_Check(v)) {
    const py::bytes bytes =
        py::reinterpret_steal<py::bytes>(PyObject_CallMethod(v, "tobytes", nullptr));
    if (!bytes) throw py::error_already_set();
    const std::string& copy = held.copies.emplace_back(std::string(bytes));
    held.bytes.emplace_back(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()));
  } else if (v == Py_None) {
    held.bytes.emplace_back(std::nullopt);
  } else {
    throw py::type_error("a cipher text must be str, bytes or memoryview, not " +
                         std::string(py::str(py::type::handle_of(py::handle(v)).attr("__name__"))));
  }
}

HeldCiphers HoldCiphers(const py::iterable& values) {
  HeldCiphers held;
  PyObject* given = values.ptr();
  // A list or tuple is read by index, without an iterator's call a value; the size is read again
  // each time, as the list is the caller's.
  if (PyList_Check(given) || PyTuple_Check(given)) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(given);
    held.objects.reserve(static_cast<std::size_t>(n));
    held.bytes.reserve(static_cast<std::size_t>(n));
    held.is_none.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(given); ++i) {
      Hold(held, PySequence_Fast_GET_ITEM(given, i));
    }
    return held;
  }
  if (PyObject_HasAttrString(given, "__len__")) {
    held.objects.reserve(py::len(values));
    held.bytes.reserve(held.objects.capacity());
  }
  for (const py::handle& value : values) Hold(held, value.ptr());
  return held;
}

// The characters of a single-byte code page and their bytes, for making a str of plain bytes and
// taking a str cipher text's bytes without a text in between.
struct ByteCharacters {
  ByteCharacters(const platform::AnsiCodePage& page, bool wide) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      const Text text = page.ToText(std::span<const std::uint8_t>(&byte, 1));
      one_each = one_each && text.size() == 1 && !IsSurrogate(text[0]);
      unit[b] = text.empty() ? u'\0' : text[0];
      latin1_as_is = latin1_as_is && (unit[b] > 0xFF || unit[b] == b);
    }
    if (!one_each) return;
    if (wide) wide_byte.assign(0x10000, 0);
    for (unsigned b = 0; b < 256; ++b) {
      // Only where the code page's own conversion gives this byte back for the character.
      const char16_t c = unit[b];
      if (page.ToBytes(Text(1, c)) != ByteBuffer{static_cast<std::uint8_t>(b)}) continue;
      if (c <= 0xFF && narrow_byte[c] == 0) narrow_byte[c] = static_cast<std::uint16_t>(b + 1);
      if (wide && wide_byte[c] == 0) wide_byte[c] = static_cast<std::uint16_t>(b + 1);
    }
  }
  std::array<char16_t, 256> unit{};
  // Every byte is one character of the Basic Multilingual Plane, so a str of n plain bytes has n
  // characters; a page where this fails takes the path through texts.
  bool one_each = true;
  // Each byte whose character is below U+0100 is that character, so such a str is its bytes.
  bool latin1_as_is = true;
  // Byte + 1 of each character the code page gives as one byte, 0 for the others: for the
  // characters below U+0100, and for all of them when a str holds wider ones.
  std::array<std::uint16_t, 256> narrow_byte{};
  std::vector<std::uint16_t> wide_byte;
};

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// A character as large as the largest of a plain text of the code page, as PyUnicode_New wants
// it: only its kind counts, so ASCII stands as 0x7F, and the search ends at the first character
// of two bytes, the widest a page of one character a byte has.
Py_UCS4 LargestCharacter(const ByteCharacters& chars, std::span<const std::uint8_t> bytes) {
  Py_UCS4 largest = 0;
  std::size_t i = 0;
  for (; bytes.size() - i >= 8 && largest <= 0xFF; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + i, 8);
    largest = std::max<Py_UCS4>(largest, 0x7F);
    for (std::uint64_t high = v & kHighBits; high != 0; high &= high - 1) {
      const std::uint8_t b = bytes[i + static_cast<std::size_t>(std::countr_zero(high) / 8)];
      largest = std::max<Py_UCS4>(largest, chars.unit[b]);
    }
  }
  for (; i < bytes.size() && largest <= 0xFF; ++i) {
    largest = std::max<Py_UCS4>(largest, chars.unit[bytes[i]]);
  }
  return largest;
}

// Writes the characters of bytes into str, made by PyUnicode_New for them and seen by no one else
// yet, so the GIL is not needed.
void FillStr(PyObject* str, const ByteCharacters& chars, std::span<const std::uint8_t> bytes) {
  void* data = PyUnicode_DATA(str);
  if (PyUnicode_KIND(str) == PyUnicode_1BYTE_KIND && chars.latin1_as_is) {
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  } else if (PyUnicode_KIND(str) == PyUnicode_1BYTE_KIND) {
    auto* put = static_cast<Py_UCS1*>(data);
    for (const std::uint8_t b : bytes) *put++ = static_cast<Py_UCS1>(chars.unit[b]);
  } else {
    auto* put = static_cast<Py_UCS2*>(data);
    std::size_t i = 0;
    // ASCII words widen as they are; the others by the table.
    for (; bytes.size() - i >= 8; i += 8, put += 8) {
      std::uint64_t v;
      std::memcpy(&v, bytes.data() + i, 8);
      if ((v & kHighBits) == 0) {
        for (std::size_t j = 0; j < 8; ++j) put[j] = bytes[i + j];
      } else {
        for (std::size_t j = 0; j < 8; ++j) put[j] = chars.unit[bytes[i + j]];
      }
    }
    for (; i < bytes.size(); ++i) *put++ = chars.unit[bytes[i]];
  }
}

// The values of decrypt_many that take the byte path, as the engine reads them: bytes as they
// are, a str's characters as the code page's bytes, read on the pool's threads without the GIL.
class HeldSource final : public engine::CipherSource {
 public:
  HeldSource(const HeldCiphers& held, const ByteCharacters& chars,
             const platform::AnsiCodePage& page, std::vector<std::size_t> values)
      : held_(held), chars_(chars), page_(page), values_(std::move(values)) {}
  std::size_t size() const override { return values_.size(); }
  std::size_t SizeHint(std::size_t k) const override {
    const std::size_t i = values_[k];
    return held_.bytes[i] ? held_.bytes[i]->size()
                          : static_cast<std::size_t>(PyUnicode_GET_LENGTH(held_.objects[i].ptr()));
  }
  void Append(std::size_t k, ByteBuffer& out) const override {
    const std::size_t i = values_[k];
    if (held_.bytes[i]) {
      out.insert(out.end(), held_.bytes[i]->begin(), held_.bytes[i]->end());
    } else if (!AppendCharacterBytes(held_.objects[i].ptr(), out)) {
      // A character the code page has no byte of its own for: its conversion decides.
      const ByteBuffer bytes = page_.ToBytes(TextOf(held_.objects[i].ptr()));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  }

 private:
  // The bytes of a str whose every character has one; false, with out as it was, otherwise.
  bool AppendCharacterBytes(PyObject* str, ByteBuffer& out) const {
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    const std::size_t start = out.size();
    out.resize(start + length);
    std::uint8_t* put = out.data() + start;
    // Byte + 1 of each character, so one OR over them all shows a character without one.
    std::uint16_t missing = 0;
    bool all = true;
    if (PyUnicode_KIND(str) == PyUnicode_1BYTE_KIND) {
      const auto* in = static_cast<const Py_UCS1*>(PyUnicode_DATA(str));
      for (std::size_t j = 0; j < length; ++j) {
        const std::uint16_t b = chars_.narrow_byte[in[j]];
        missing |= static_cast<std::uint16_t>(b == 0);
        put[j] = static_cast<std::uint8_t>(b - 1);
      }
    } else if (PyUnicode_KIND(str) == PyUnicode_2BYTE_KIND && !chars_.wide_byte.empty()) {
      const auto* in = static_cast<const Py_UCS2*>(PyUnicode_DATA(str));
      const std::uint16_t* wide = chars_.wide_byte.data();
      for (std::size_t j = 0; j < length; ++j) {
        const std::uint16_t b = wide[in[j]];
        missing |= static_cast<std::uint16_t>(b == 0);
        put[j] = static_cast<std::uint8_t>(b - 1);
      }
    } else {
      all = false;
    }
    all = all && missing == 0;
    if (!all) out.resize(start);
    return all;
  }

  const HeldCiphers& held_;
  const ByteCharacters& chars_;
  const platform::AnsiCodePage& page_;
  std::vector<std::size_t> values_;
};

// The byte path's results: each plain text's str made under the GIL once every value is open
// and measured, and filled without it on the pool's threads; the failures with their
// descriptions. Made and destroyed with the GIL held.
class StrResults final : public engine::PlainDestination {
 public:
  StrResults(const ByteCharacters& chars, std::size_t count)
      : chars_(chars), errors_(count), largest_(count), lengths_(count), strs_(count) {}
  ~StrResults() {
    for (PyObject* str : strs_) Py_XDECREF(str);
  }
  StrResults(const StrResults&) = delete;
  StrResults& operator=(const StrResults&) = delete;

  void Measure(std::size_t k, std::uint32_t error, std::span<const std::uint8_t> text) override {
    errors_[k] = error;
    if (error == 0) {
      largest_[k] = LargestCharacter(chars_, text);
      lengths_[k] = text.size();
      return;
    }
    const std::string description(reinterpret_cast<const char*>(text.data()), text.size());
    const std::lock_guard hold(lock_);
    descriptions_.emplace(k, description);
  }
  // Each chunk's strs are made as soon as it is open, while the pool opens the next ones.
  bool Place(std::size_t first, std::size_t count) override {
    py::gil_scoped_acquire gil;
    for (std::size_t k = first; k < first + count; ++k) {
      if (errors_[k] != 0) continue;
      strs_[k] = PyUnicode_New(static_cast<Py_ssize_t>(lengths_[k]), largest_[k]);
      if (strs_[k] == nullptr) {
        // An out-of-memory VantrelError once the GIL is taken back: no Python error crosses the
        // engine.
        PyErr_Clear();
        throw std::bad_alloc();
      }
    }
    return true;
  }
  void Reserve() override {}
  void Write(std::size_t k, std::uint32_t error, std::span<const std::uint8_t> text) override {
    if (error == 0) FillStr(strs_[k], chars_, text);
  }

  std::uint32_t Error(std::size_t k) const { return errors_[k]; }
  RaisedError Failure(std::size_t k) const {
    return RaisedError(errors_[k], FromUtf8(descriptions_.at(k)).value_or(Text()));
  }
  py::object Take(std::size_t k) {
    return py::reinterpret_steal<py::object>(std::exchange(strs_[k], nullptr));
  }

 private:
  const ByteCharacters& chars_;
  std::vector<std::uint32_t> errors_;
  std::vector<Py_UCS4> largest_;
  std::vector<std::size_t> lengths_;
  std::vector<PyObject*> strs_;
  std::mutex lock_;
  std::map<std::size_t, std::string> descriptions_;
};

// Decrypts every value without the GIL. Under a single-byte code page with one key the values
// take the engine's byte path, str cipher texts by their characters' bytes, and their results
// are made under the GIL and filled without it; under a double-byte page, or with several keys,
// they go through the cipher's texts.
py::list DecryptMany(const py::iterable& ciphers, const py::handle& key, unsigned codepage,
                     std::optional<int> jobs, const std::string& errors, bool lossy,
                     bool allow_empty_key, bool strict_keys) {
  const unsigned threads = ManyThreads(jobs, errors);
  RefuseLoneValue(ciphers, "decrypt_many", "decrypt");
  const platform::Services services = ServicesFor(codepage);
  // A list (or tuple) of keys is tried in its order.
  const bool key_list = PyList_Check(key.ptr()) || PyTuple_Check(key.ptr());
  if (!key_list && strict_keys) throw py::value_error("strict_keys needs a list of keys");
  std::vector<std::unique_ptr<KeyText>> key_texts;
  const py::list given =
      key_list ? py::list(py::reinterpret_borrow<py::object>(key)) : py::list(py::make_tuple(key));
  for (const py::handle& one : given) {
    key_texts.push_back(std::make_unique<KeyText>(one, engine::Command::kDecrypt, codepage,
                                                  engine::TextRules{allow_empty_key, lossy}));
  }
  if (key_texts.empty()) throw py::value_error("key is an empty list");
  const KeyText& key_text = *key_texts[0];
  const HeldCiphers held = HoldCiphers(ciphers);
  const std::size_t n = held.bytes.size();
  const platform::AnsiCodePage& page = *services.ansi;
  std::optional<ByteCharacters> chars;
  // Several keys go through texts, where the engine tries them in turn.
  if (page.IsSingleByte() && !key_list) chars.emplace(page, held.wide_str);
  if (chars && !chars->one_each) chars.reset();

  // Where each value's result is: on the byte path or in outcomes, at its place there.
  std::vector<std::size_t> place(n);
  std::vector<std::size_t> by_bytes;
  std::vector<std::size_t> by_text;
  for (std::size_t i = 0; i < n; ++i) {
    if (held.is_none[i]) continue;
    std::vector<std::size_t>& path = chars ? by_bytes : by_text;
    place[i] = path.size();
    path.push_back(i);
  }
  std::optional<StrResults> opened;
  if (chars) opened.emplace(*chars, by_bytes.size());
  std::vector<ValueOutcome> outcomes;
  WithoutGil(threads, [&] {
    if (!by_bytes.empty()) {
      const HeldSource source(held, *chars, page, by_bytes);
      engine::OpenManyPlainBytes(services, source, key_text.Get(), threads, *opened);
    }
    std::vector<Text> texts;
    texts.reserve(by_text.size());
    for (const std::size_t i : by_text) {
      texts.push_back(held.bytes[i] ? page.ToText(*held.bytes[i]) : TextOf(held.objects[i].ptr()));
    }
    if (!texts.empty() && key_list) {
      std::vector<Text> keys;
      for (const auto& k : key_texts) keys.push_back(k->Get());
      std::vector<int> key_of;
      outcomes = engine::DecryptUnderKeys(texts, keys, strict_keys, services, threads, key_of);
      for (Text& k : keys) platform::WipeString(k);
    } else if (!texts.empty()) {
      outcomes = engine::DecryptParallel(texts, key_text.Get(), services, threads);
    }
  });

  py::list result = NewList(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = place[i];
    if (held.is_none[i]) {
      SetItem(result, i, py::none());
    } else if (chars && opened->Error(k) != 0) {
      SetItem(result, i, FailedValue(opened->Failure(k), i, errors));
    } else if (chars) {
      SetItem(result, i, opened->Take(k));
    } else if (outcomes[k].error) {
      SetItem(result, i, FailedValue(*outcomes[k].error, i, errors));
    } else {
      SetItem(result, i, StrOf(outcomes[k].text));
    }
  }
  return result;
}

}  // namespace
}  // namespace vantrel::python

PYBIND11_MODULE(vantrel, m) {
  using namespace vantrel::python;
  namespace platform = vantrel::platform;
  m.doc() =
      "Encrypts and decrypts texts exactly as the Vantrel component does, under any supported "
      "Windows ANSI code page.";
  g_error_class = PyErr_NewExceptionWithDoc(
      "vantrel.VantrelError",
      "An error the cipher raised: number (e.g. 0x80040000), description, and for decrypt_many "
      "the index of the value.",
      nullptr, nullptr);
  if (g_error_class == nullptr) throw py::error_already_set();
  m.add_object("VantrelError", py::handle(g_error_class));
  m.attr("__version__") = VANTREL_VERSION;
  m.attr("DEFAULT_CODEPAGE") = platform::kDefaultCodePage;
  m.attr("CODEPAGES") = py::tuple(py::cast(std::vector<unsigned>(
      platform::SupportedCodePages().begin(), platform::SupportedCodePages().end())));

  m.def("encrypt", &Encrypt, py::arg("text"), py::arg("key"),
        py::arg("codepage") = platform::kDefaultCodePage, py::kw_only(), py::arg("lossy") = false,
        py::arg("allow_empty_key") = false,
        "The cipher text (str) of text under key, as a client of the DLL on a system with this "
        "ANSI code page gets it. Raises VantrelError. A text or key holding a character that the "
        "code page cannot represent is refused (0x80070459) unless lossy=True, which stores '?' "
        "or a best fit as the DLL does; the empty key (or one of U+0000 only) is refused "
        "(0x80070057) unless allow_empty_key=True.");
  m.def("decrypt", &Decrypt, py::arg("cipher"), py::arg("key"),
        py::arg("codepage") = platform::kDefaultCodePage, py::kw_only(), py::arg("lossy") = false,
        py::arg("allow_empty_key") = false,
        "The plain text of a cipher text, given as str (its characters) or bytes (the cipher "
        "buffer in the code page). Raises VantrelError. The key follows encrypt's rules.");
  m.def("decrypt_many", &DecryptMany, py::arg("ciphers"), py::arg("key"),
        py::arg("codepage") = platform::kDefaultCodePage, py::arg("jobs") = py::none(),
        py::arg("errors") = "raise", py::kw_only(), py::arg("lossy") = false,
        py::arg("allow_empty_key") = false, py::arg("strict_keys") = false,
        "Decrypts every cipher text (str or bytes) on jobs threads (None: every core), without the "
        "GIL; returns the plain texts in input order. errors=\"raise\" raises VantrelError for the "
        "first value that fails (its index in .index); errors=\"none\" puts None in its place, "
        "errors=\"return\" the VantrelError (number, description, index). A None value comes "
        "back as None. key may be a list of keys, each value opening under the first that "
        "opens it; strict_keys=True tries every key and fails a value that opens under two.");
  m.def("encrypt_many", &EncryptMany, py::arg("texts"), py::arg("key"),
        py::arg("codepage") = platform::kDefaultCodePage, py::arg("jobs") = py::none(),
        py::arg("errors") = "raise", py::kw_only(), py::arg("lossy") = false,
        py::arg("allow_empty_key") = false,
        "The cipher texts of every text, as decrypt_many opens them: in input order, on jobs "
        "threads, without the GIL.");
  m.def("decrypt_csv", &DecryptCsv, py::arg("src"), py::arg("dst"), py::arg("columns"),
        py::arg("keys"), py::kw_only(), py::arg("codepage") = platform::kDefaultCodePage,
        py::arg("format") = "base64", py::arg("no_header") = false, py::arg("null") = py::none(),
        py::arg("delimiter") = ",", py::arg("id_column") = py::none(), py::arg("on_error") = "stop",
        py::arg("strict_keys") = false, py::arg("input_encoding") = "utf-8",
        py::arg("jobs") = py::none(), py::arg("lossy") = false, py::arg("allow_empty_key") = false,
        "Opens the columns of a CSV file from src to dst (paths, or binary files), streaming, as "
        "vantrel decrypt --csv does: keys (one or a list), null, delimiter, id_column, on_error "
        "(stop, blank, keep), strict_keys, input_encoding. Returns the summary: records, values, "
        "failed, columns (name, values, opened per key, empty, failed) and failures (record, "
        "line, column, id, number, description). A stop raises VantrelError; a dst path is then "
        "left as it was.");
  m.def("decrypt_lines", &DecryptLines, py::arg("src"), py::arg("dst"), py::arg("keys"),
        py::kw_only(), py::arg("codepage") = platform::kDefaultCodePage,
        py::arg("format") = "base64", py::arg("plain_format") = "raw", py::arg("on_error") = "stop",
        py::arg("strict_keys") = false, py::arg("input_encoding") = "utf-8",
        py::arg("jobs") = py::none(), py::arg("lossy") = false, py::arg("allow_empty_key") = false,
        "Opens one cipher text a line from src to dst, streaming, as vantrel decrypt --lines "
        "does; the same summary as decrypt_csv.");
  m.def("rekey_csv", &RekeyCsv, py::arg("src"), py::arg("dst"), py::arg("columns"), py::arg("keys"),
        py::arg("new_key"), py::kw_only(), py::arg("codepage") = platform::kDefaultCodePage,
        py::arg("format") = "base64", py::arg("no_header") = false, py::arg("null") = py::none(),
        py::arg("delimiter") = ",", py::arg("id_column") = py::none(), py::arg("on_error") = "stop",
        py::arg("strict_keys") = false, py::arg("input_encoding") = "utf-8",
        py::arg("jobs") = py::none(), py::arg("lossy") = false, py::arg("allow_empty_key") = false,
        "Re-keys the columns of a CSV file as vantrel rekey --csv does: each value opens under "
        "keys as in decrypt_csv and is sealed under new_key in the same format; the plain texts "
        "stay in memory. The same options and summary as decrypt_csv.");
  m.def("rekey_lines", &RekeyLines, py::arg("src"), py::arg("dst"), py::arg("keys"),
        py::arg("new_key"), py::kw_only(), py::arg("codepage") = platform::kDefaultCodePage,
        py::arg("format") = "base64", py::arg("on_error") = "stop", py::arg("strict_keys") = false,
        py::arg("input_encoding") = "utf-8", py::arg("jobs") = py::none(), py::arg("lossy") = false,
        py::arg("allow_empty_key") = false,
        "Re-keys one cipher text a line as vantrel rekey --lines does; the summary of "
        "decrypt_lines.");
}
