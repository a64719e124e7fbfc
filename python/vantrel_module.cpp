// The Python module vantrel: encrypt, decrypt and decrypt_many over clsVantrel, in any supported
// Windows ANSI code page. The cipher work runs without the GIL; decrypt_many spreads the values
// over threads, each with its own cipher object, and converts them without the GIL as well.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/cipher_pool.h"
#include "engine/code_page_messages.h"
#include "engine/key_rules.h"
#include "engine/limits.h"
#include "engine/utf8_values.h"
#include "platform/code_pages.h"
#include "platform/wipe.h"

namespace py = pybind11;

namespace vantrel::python {
namespace {

// The exception class, made once when the module is imported.
PyObject* g_error_class = nullptr;

// Raises VantrelError(number, description) with index set for a value of decrypt_many.
[[noreturn]] void RaiseVantrelError(const RaisedError& error, std::optional<std::size_t> index) {
  const std::string description = ToUtf8(error.Description());
  std::string message = description + " (error " + ErrorNumberText(error.Number()) + ")";
  if (index) message = "value " + std::to_string(*index) + ": " + message;
  py::object instance = py::reinterpret_borrow<py::object>(g_error_class)(message);
  instance.attr("number") = py::int_(error.Number());
  instance.attr("description") = py::str(description);
  instance.attr("index") = index ? py::object(py::int_(*index)) : py::object(py::none());
  PyErr_SetObject(g_error_class, instance.ptr());
  throw py::error_already_set();
}

// A str as UTF-16, lone surrogates included, without a temporary object for the common kinds.
Text TextOf(PyObject* str) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const void* data = PyUnicode_DATA(str);
  Text text;
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND: {
      const auto* units = static_cast<const Py_UCS1*>(data);
      text.assign(units, units + length);
      break;
    }
    case PyUnicode_2BYTE_KIND: {
      const auto* units = static_cast<const Py_UCS2*>(data);
      text.assign(units, units + length);
      break;
    }
    default: {
      const auto* points = static_cast<const Py_UCS4*>(data);
      text.reserve(static_cast<std::size_t>(length) + 8);
      for (Py_ssize_t i = 0; i < length; ++i) {
        AppendUtf16(points[i], text);
      }
    }
  }
  return text;
}

Text TextArgument(const py::handle& value, const char* what) {
  if (!PyUnicode_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be str, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  return TextOf(value.ptr());
}

// UTF-16 back to a str; a surrogate pair becomes one character, a lone surrogate stays as it is.
py::str StrOf(const Text& text) {
  bool plain = true;
  for (char16_t c : text) plain = plain && !IsSurrogate(c);
  if (plain) {
    return py::reinterpret_steal<py::str>(PyUnicode_FromKindAndData(
        PyUnicode_2BYTE_KIND, text.data(), static_cast<Py_ssize_t>(text.size())));
  }
  int little_endian = -1;
  PyObject* str = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                        static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass",
                                        &little_endian);
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

// How the messages name the opt-ins in Python.
constexpr engine::OptInNames kOptIns{"pass allow_empty_key=True", "pass lossy=True", "codepage="};

// A key text checked by the engine's rules, wiped when the call ends. A refusal raises
// VantrelError with the rule's number, as the C library returns it.
class KeyText {
 public:
  KeyText(const py::handle& key, engine::Command command, unsigned codepage,
          const engine::TextRules& rules) {
    Text given = TextArgument(key, "key");
    platform::WipeOnExit wipe_given(given);
    try {
      text_ = engine::CheckedKeyText(given, command, codepage, rules, kOptIns);
    } catch (const RaisedError& e) {
      RaiseVantrelError(e, std::nullopt);
    }
  }
  ~KeyText() { platform::WipeString(text_); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  const Text& Get() const { return text_; }

 private:
  Text text_;
};

// A plain text that the code page can represent (or any, with lossy).
Text PlainArgument(const py::handle& value, unsigned codepage, const engine::TextRules& rules,
                   std::optional<std::size_t> index) {
  Text text = TextArgument(value, "text");
  try {
    engine::CheckPlainText(text, codepage, rules, kOptIns);
  } catch (const RaisedError& e) {
    RaiseVantrelError(e, index);
  }
  return text;
}

platform::Services ServicesFor(unsigned codepage) {
  if (platform::FindCodePage(codepage) == nullptr) {
    throw py::value_error("unsupported codepage " + std::to_string(codepage) + "; use one of " +
                          platform::SupportedCodePageList());
  }
  return platform::CodePageServices(codepage);
}

// A cipher text given as str (its characters) or as bytes (the cipher buffer in the code page).
Text CipherArgument(const py::handle& value, const platform::AnsiCodePage& page) {
  if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr())) {
    const std::string_view bytes = value.cast<std::string_view>();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return page.ToText(std::span<const std::uint8_t>(data, bytes.size()));
  }
  if (!PyUnicode_Check(value.ptr())) {
    throw py::type_error("a cipher text must be str or bytes, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  return TextOf(value.ptr());
}

// Runs one cipher call without the GIL and gives its text as a str; a RaisedError it raises
// becomes a VantrelError once the GIL is held again.
template <class Call>
py::str CallWithoutGil(Call&& call) {
  Text result;
  std::optional<RaisedError> failure;
  {
    py::gil_scoped_release release;
    try {
      result = call();
    } catch (const RaisedError& e) {
      failure = e;
    }
  }
  if (failure) RaiseVantrelError(*failure, std::nullopt);
  return StrOf(result);
}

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
  if (errors != "raise" && errors != "none") {
    throw py::value_error("errors must be \"raise\" or \"none\", not \"" + errors + "\"");
  }
  if (jobs && (*jobs < 1 || static_cast<unsigned>(*jobs) > engine::kMostJobs)) {
    throw py::value_error("jobs must be a number of threads from 1 to " +
                          std::to_string(engine::kMostJobs) + " (None: one per core)");
  }
  return jobs ? static_cast<unsigned>(*jobs) : 0;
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
  const platform::Services services = ServicesFor(codepage);
  const engine::TextRules rules{allow_empty_key, lossy};
  const KeyText key_text(key, engine::Command::kEncrypt, codepage, rules);
  std::vector<Text> texts;
  if (PyObject_HasAttrString(values.ptr(), "__len__")) texts.reserve(py::len(values));
  for (const py::handle& value : values) {
    texts.push_back(PlainArgument(value, codepage, rules, texts.size()));
  }
  std::vector<ValueOutcome> outcomes;
  {
    py::gil_scoped_release release;
    outcomes = engine::EncryptParallel(texts, key_text.Get(), services, threads);
  }
  py::list result = NewList(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].error) {
      if (errors == "raise") RaiseVantrelError(*outcomes[i].error, i);
      SetItem(result, i, py::none());
    } else {
      SetItem(result, i, StrOf(outcomes[i].text));
    }
  }
  return result;
}

// The cipher values of decrypt_many as given, read without the GIL: bytes in place (they cannot
// change while the call holds them), a bytearray copied (it can), a str's characters in place.
struct HeldCiphers {
  std::vector<py::object> objects;
  std::deque<std::string> copies;
  // Per value: its bytes, or nothing for a str.
  std::vector<std::optional<std::span<const std::uint8_t>>> bytes;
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
    } else if (PyUnicode_Check(v)) {
      held.bytes.emplace_back(std::nullopt);
    } else {
      throw py::type_error("a cipher text must be str or bytes, not " +
                           std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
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
                     bool allow_empty_key) {
  const unsigned threads = ManyThreads(jobs, errors);
  const platform::Services services = ServicesFor(codepage);
  const KeyText key_text(key, engine::Command::kDecrypt, codepage, {allow_empty_key, lossy});
  const HeldCiphers held = HoldCiphers(ciphers);
  const std::size_t n = held.bytes.size();
  const platform::AnsiCodePage& page = *services.ansi;
  std::optional<ByteCharacters> chars;
  if (page.IsSingleByte()) chars.emplace(page);
  if (chars && !chars->one_each) chars.reset();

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
    if (!texts.empty())
      outcomes = engine::DecryptParallel(texts, key_text.Get(), services, threads);
  }

  py::list result = NewList(n);
  std::vector<std::pair<PyObject*, std::size_t>> to_fill;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = place[i];
    if (in_bytes[i] && opened.Error(k) != 0) {
      if (errors == "raise") {
        const std::string_view description = opened.Text(k);
        RaiseVantrelError(RaisedError(opened.Error(k), FromUtf8(description).value_or(Text())), i);
      }
      SetItem(result, i, py::none());
    } else if (in_bytes[i]) {
      PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(opened.Text(k).size()), largest[k]);
      if (str == nullptr) throw py::error_already_set();
      to_fill.emplace_back(str, k);
      SetItem(result, i, py::reinterpret_steal<py::object>(str));
    } else if (outcomes[k].error) {
      if (errors == "raise") RaiseVantrelError(*outcomes[k].error, i);
      SetItem(result, i, py::none());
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
        py::arg("allow_empty_key") = false,
        "Decrypts every cipher text (str or bytes) on jobs threads (None: every core), without the "
        "GIL; returns the plain texts in input order. errors=\"raise\" raises VantrelError for the "
        "first value that fails (its index in .index); errors=\"none\" puts None in its place.");
  m.def("encrypt_many", &EncryptMany, py::arg("texts"), py::arg("key"),
        py::arg("codepage") = platform::kDefaultCodePage, py::arg("jobs") = py::none(),
        py::arg("errors") = "raise", py::kw_only(), py::arg("lossy") = false,
        py::arg("allow_empty_key") = false,
        "The cipher texts of every text, as decrypt_many opens them: in input order, on jobs "
        "threads, without the GIL.");
}
