// The Python module vantrel: encrypt, decrypt and decrypt_many over clsVantrel, in any supported
// Windows ANSI code page. The cipher work runs without the GIL; decrypt_many spreads the values
// over threads, each with its own cipher object, and converts them without the GIL as well.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  {
    py::gil_scoped_release release;
    outcomes = engine::EncryptParallel(texts, key_text.Get(), services, threads);
  }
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

// The cipher values of decrypt_many as given, read without the GIL: bytes in place (they cannot
// change while the call holds them), a bytearray copied (it can), a str's characters in place.
struct HeldCiphers {
  std::vector<py::object> objects;
  std::deque<std::string> copies;
  // Per value: its bytes, or nothing for a str (or None).
  std::vector<std::optional<std::span<const std::uint8_t>>> bytes;
  std::vector<bool> is_none;
};

HeldCiphers HoldCiphers(const py::iterable& values) {
  HeldCiphers held;
  if (PyObject_HasAttrString(values.ptr(), "__len__")) {
    held.objects.reserve(py::len(values));
    held.bytes.reserve(held.objects.capacity());
  }
  for (const py::handle& value : values) {
    PyObject* v = value.ptr();
    if (PyBytes_Check(v)) {
      held.bytes.emplace_back(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(v)),
                                        static_cast<std::size_t>(PyBytes_GET_SIZE(v))));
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
    } else if (PyUnicode_Check(v) || v == Py_None) {
      held.bytes.emplace_back(std::nullopt);
    } else {
      throw py::type_error("a cipher text must be str, bytes or memoryview, not " +
                           std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    held.is_none.push_back(v == Py_None);
    held.objects.push_back(py::reinterpret_borrow<py::object>(value));
  }
  return held;
}

// The character of each byte of a single-byte code page, for making a str of plain bytes.
struct ByteCharacters {
  explicit ByteCharacters(const platform::AnsiCodePage& page) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      const Text text = page.ToText(std::span<const std::uint8_t>(&byte, 1));
      one_each = one_each && text.size() == 1 && !IsSurrogate(text[0]);
      unit[b] = text.empty() ? u'\0' : text[0];
    }
  }
  std::array<char16_t, 256> unit{};
  // Every byte is one character of the Basic Multilingual Plane, so a str of n plain bytes has n
  // characters; a page where this fails takes the path through texts.
  bool one_each = true;
};

// The largest character of a plain text of the code page, as PyUnicode_New wants it.
Py_UCS4 LargestCharacter(const ByteCharacters& chars, std::string_view bytes) {
  Py_UCS4 largest = 0;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    largest = std::max<Py_UCS4>(largest, b < 0x80 ? b : chars.unit[b]);
  }
  return largest;
}

// Writes the characters of bytes into str, made by PyUnicode_New for them and seen by no one else
// yet, so the GIL is not needed.
void FillStr(PyObject* str, const ByteCharacters& chars, std::string_view bytes) {
  void* data = PyUnicode_DATA(str);
  if (PyUnicode_KIND(str) == PyUnicode_1BYTE_KIND) {
    auto* put = static_cast<Py_UCS1*>(data);
    for (const char c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      *put++ = static_cast<Py_UCS1>(b < 0x80 ? b : chars.unit[b]);
    }
  } else {
    auto* put = static_cast<Py_UCS2*>(data);
    for (const char c : bytes) *put++ = chars.unit[static_cast<std::uint8_t>(c)];
  }
}

// Decrypts every value without the GIL. Under a single-byte code page the cipher buffers (bytes)
// take the engine's byte path, and their str results are made empty under the GIL and filled
// without it; cipher texts (str), and every value under a double-byte page, go through the
// cipher's texts.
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
  if (page.IsSingleByte()) chars.emplace(page);
  // Several keys go through texts, where the engine tries them in turn.
  if (chars && (!chars->one_each || key_list)) chars.reset();

  // Where each value's result is: in opened (the byte path) or in outcomes, at its place there.
  std::vector<std::size_t> place(n);
  std::vector<bool> in_bytes(n);
  // The byte path's largest character of each plain text.
  std::vector<Py_UCS4> largest;
  engine::Utf8Outcomes opened;
  std::vector<ValueOutcome> outcomes;
  {
    py::gil_scoped_release release;
    std::vector<std::span<const std::uint8_t>> buffers;
    std::vector<Text> texts;
    for (std::size_t i = 0; i < n; ++i) {
      if (held.is_none[i]) continue;
      in_bytes[i] = chars && held.bytes[i].has_value();
      if (in_bytes[i]) {
        place[i] = buffers.size();
        buffers.push_back(*held.bytes[i]);
      } else {
        place[i] = texts.size();
        texts.push_back(held.bytes[i] ? page.ToText(*held.bytes[i])
                                      : TextOf(held.objects[i].ptr()));
      }
    }
    if (!buffers.empty()) {
      opened = engine::OpenManyToUtf8(services, buffers, key_text.Get(), threads, true);
      largest.resize(buffers.size());
      for (std::size_t k = 0; k < buffers.size(); ++k) {
        if (opened.Error(k) == 0) largest[k] = LargestCharacter(*chars, opened.Text(k));
      }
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
  }

  py::list result = NewList(n);
  std::vector<std::pair<PyObject*, std::size_t>> to_fill;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = place[i];
    if (held.is_none[i]) {
      SetItem(result, i, py::none());
    } else if (in_bytes[i] && opened.Error(k) != 0) {
      const std::string_view description = opened.Text(k);
      SetItem(result, i,
              FailedValue(RaisedError(opened.Error(k), FromUtf8(description).value_or(Text())), i,
                          errors));
    } else if (in_bytes[i]) {
      PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(opened.Text(k).size()), largest[k]);
      if (str == nullptr) throw py::error_already_set();
      to_fill.emplace_back(str, k);
      SetItem(result, i, py::reinterpret_steal<py::object>(str));
    } else if (outcomes[k].error) {
      SetItem(result, i, FailedValue(*outcomes[k].error, i, errors));
    } else {
      SetItem(result, i, StrOf(outcomes[k].text));
    }
  }
  if (!to_fill.empty()) {
    // The list is not yet returned, so its new strs are this call's alone.
    py::gil_scoped_release release;
    for (const auto& [str, k] : to_fill) FillStr(str, *chars, opened.Text(k));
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
