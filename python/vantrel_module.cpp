// The Python module vantrel: encrypt, decrypt and decrypt_many over clsVantrel, in any supported
// Windows ANSI code page. The cipher work runs without the GIL; decrypt_many spreads the values
// over threads, each with its own cipher object.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/cipher_pool.h"
#include "engine/key_rules.h"
#include "engine/limits.h"
#include "engine/many_keys.h"
#include "platform/code_pages.h"
#include "platform/wipe.h"

namespace py = pybind11;

namespace vantrel::python {
namespace {

// The exception class, made once when the module is imported.
PyObject* g_error_class = nullptr;

// Raises VantrelError(number, description) with index set for a value of decrypt_many.
py::object VantrelErrorOf(const RaisedError& error, std::optional<std::size_t> index) {
  const std::string description = ToUtf8(error.Description());
  std::string message = description + " (error " + ErrorNumberText(error.Number()) + ")";
  if (index) message = "value " + std::to_string(*index) + ": " + message;
  py::object instance = py::reinterpret_borrow<py::object>(g_error_class)(message);
  instance.attr("number") = py::int_(error.Number());
  instance.attr("description") = py::str(description);
  instance.attr("index") = index ? py::object(py::int_(*index)) : py::object(py::none());
  return instance;
}

[[noreturn]] void RaiseVantrelError(const RaisedError& error, std::optional<std::size_t> index) {
  const py::object instance = VantrelErrorOf(error, index);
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
  return CallWithoutGil([&] { return clsVantrel(services).Encriptar(plain, key_text.Get()); });
}

py::str Decrypt(const py::handle& cipher, const py::handle& key, unsigned codepage, bool lossy,
                bool allow_empty_key) {
  const platform::Services services = ServicesFor(codepage);
  const Text text = CipherArgument(cipher, *services.ansi);
  const KeyText key_text(key, engine::Command::kDecrypt, codepage, {allow_empty_key, lossy});
  return CallWithoutGil([&] { return clsVantrel(services).Desencriptar(text, key_text.Get()); });
}

// DecryptParallel or EncryptParallel over the values, the GIL released while they run.
py::list RunMany(const py::iterable& values, const py::handle& key, unsigned codepage,
                 std::optional<int> jobs, const std::string& errors, bool lossy,
                 bool allow_empty_key, bool strict_keys, bool decrypt) {
  if (errors != "raise" && errors != "none" && errors != "return") {
    throw py::value_error("errors must be \"raise\", \"none\" or \"return\", not \"" + errors +
                          "\"");
  }
  // A str or bytes is one value, not a sequence of them; iterating it would open its characters.
  if (PyUnicode_Check(values.ptr()) || PyBytes_Check(values.ptr()) ||
      PyByteArray_Check(values.ptr())) {
    throw py::type_error(std::string(decrypt ? "decrypt_many" : "encrypt_many") +
                         " takes an iterable of values, not one " +
                         std::string(py::str(py::type::handle_of(values).attr("__name__"))) +
                         "; use " + (decrypt ? "decrypt" : "encrypt") + " for one value");
  }
  if (jobs && (*jobs < 1 || static_cast<unsigned>(*jobs) > engine::kMostJobs)) {
    throw py::value_error("jobs must be a number of threads from 1 to " +
                          std::to_string(engine::kMostJobs) + " (None: one per core)");
  }
  const platform::Services services = ServicesFor(codepage);
  const engine::TextRules rules{allow_empty_key, lossy};
  // A list (or tuple) of keys is tried in its order on decrypt.
  const bool key_list = PyList_Check(key.ptr()) || PyTuple_Check(key.ptr());
  if (key_list && !decrypt) throw py::type_error("encrypt_many seals under one key, not a list");
  if (!key_list && strict_keys) throw py::value_error("strict_keys needs a list of keys");
  std::vector<std::unique_ptr<KeyText>> key_texts;
  const py::list given =
      key_list ? py::list(py::reinterpret_borrow<py::object>(key)) : py::list(py::make_tuple(key));
  for (const py::handle& one : given) {
    key_texts.push_back(std::make_unique<KeyText>(
        one, decrypt ? engine::Command::kDecrypt : engine::Command::kEncrypt, codepage, rules));
  }
  if (key_texts.empty()) throw py::value_error("key is an empty list");
  // None is no value (a NULL): it comes back as None and is not given to the cipher.
  std::vector<Text> texts;
  std::vector<bool> is_none;
  if (PyObject_HasAttrString(values.ptr(), "__len__")) texts.reserve(py::len(values));
  for (const py::handle& value : values) {
    is_none.push_back(value.is_none());
    if (value.is_none()) continue;
    texts.push_back(decrypt ? CipherArgument(value, *services.ansi)
                            : PlainArgument(value, codepage, rules, is_none.size() - 1));
  }
  std::vector<ValueOutcome> outcomes;
  {
    py::gil_scoped_release release;
    const unsigned threads = jobs ? static_cast<unsigned>(*jobs) : 0;
    if (key_texts.size() > 1 || key_list) {
      std::vector<Text> keys;
      for (const auto& k : key_texts) keys.push_back(k->Get());
      std::vector<int> key_of;
      outcomes = engine::DecryptUnderKeys(texts, keys, strict_keys, services, threads, key_of);
      for (Text& k : keys) platform::WipeString(k);
    } else {
      const Text& one = key_texts[0]->Get();
      outcomes = decrypt ? engine::DecryptParallel(texts, one, services, threads)
                         : engine::EncryptParallel(texts, one, services, threads);
    }
  }
  py::list result(is_none.size());
  for (std::size_t i = 0, k = 0; i < is_none.size(); ++i) {
    if (is_none[i]) {
      result[i] = py::none();
      continue;
    }
    const ValueOutcome& outcome = outcomes[k++];
    if (outcome.error) {
      if (errors == "raise") RaiseVantrelError(*outcome.error, i);
      result[i] = errors == "return" ? VantrelErrorOf(*outcome.error, i) : py::none();
    } else {
      result[i] = StrOf(outcome.text);
    }
  }
  return result;
}

py::list DecryptMany(const py::iterable& ciphers, const py::handle& key, unsigned codepage,
                     std::optional<int> jobs, const std::string& errors, bool lossy,
                     bool allow_empty_key, bool strict_keys) {
  return RunMany(ciphers, key, codepage, jobs, errors, lossy, allow_empty_key, strict_keys, true);
}

py::list EncryptMany(const py::iterable& texts, const py::handle& key, unsigned codepage,
                     std::optional<int> jobs, const std::string& errors, bool lossy,
                     bool allow_empty_key) {
  return RunMany(texts, key, codepage, jobs, errors, lossy, allow_empty_key, false, false);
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
}
