/*
 * Turns Python arguments into the engine's UTF-16 texts, results back into str, and engine
 * refusals into VantrelError. A wrong type ends in a TypeError and an unknown code page in a
 * ValueError, while a RaisedError from a rule check goes through RaiseVantrelError, which sets the
 * Python exception and unwinds with pybind11's own C++ one. Nearly all of it works on Python
 * objects, so the calling thread must hold the GIL.
 */
#include "arguments.h"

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
#include "vantrel_version.h"

namespace vantrel::python {

// Null until it is set at import; the error functions below call it without a check, so that must
// happen before the first refusal.
PyObject* g_error_class = nullptr;

// Raises VantrelError(number, description) with index set for a value of decrypt_many.
py::object VantrelErrorOf(const RaisedError& error, std::optional<std::size_t> index) {
  const std::string description = ToUtf8(error.Description());
  std::string message = description + " (error " + ErrorNumberText(error.Number()) + ")";
  // The prefix goes into the message only: index 3 and description "bad" give "value 3: bad (error
  // ...)", while the description attribute stays "bad".
  if (index) message = "value " + std::to_string(*index) + ": " + message;
  py::object instance = py::reinterpret_borrow<py::object>(g_error_class)(message);
  instance.attr("number") = py::int_(error.Number());
  instance.attr("description") = py::str(description);
  instance.attr("index") = index ? py::object(py::int_(*index)) : py::object(py::none());
  return instance;
}

[[noreturn]] void RaiseVantrelError(const RaisedError& error, std::optional<std::size_t> index) {
  const py::object instance = VantrelErrorOf(error, index);
  // PyErr_SetObject takes its own reference, so instance may go as the stack unwinds.
  // error_already_set picks up the error set here and must be built after it.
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
      // U+1F600 takes two units (D83D DE00), so the text can outgrow length; the 8 extra units
      // cover eight such characters without a reallocation.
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
  // PyUnicode_FromKindAndData would keep the halves of a pair as two characters, so only a text
  // without surrogates takes that short way; an empty text does too.
  bool plain = true;
  for (char16_t c : text) plain = plain && !IsSurrogate(c);
  if (plain) {
    PyObject* str = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, text.data(),
                                              static_cast<Py_ssize_t>(text.size()));
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
  }
  // A fixed order of -1 (little-endian) makes the decoder keep a leading U+FEFF as a character;
  // with 0 it would drop it as a byte order mark.
  int little_endian = -1;
  PyObject* str = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                        static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass",
                                        &little_endian);
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

// A plain text that the code page can represent (or any, with lossy).
Text PlainArgument(const py::handle& value, unsigned codepage, const engine::TextRules& rules,
                   std::optional<std::size_t> index) {
  // Outside the try: a wrong type is a TypeError without an index, and only a rule's refusal
  // becomes a VantrelError that carries it.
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
    // The view points into the Python object's own storage, so nothing is copied before ToText
    // reads it.
    const std::string_view bytes = value.cast<std::string_view>();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return page.ToText(std::span<const std::uint8_t>(data, bytes.size()));
  }
  if (PyMemoryView_Check(value.ptr())) {
    // A contiguous copy, whatever the view's shape or strides.
    const py::bytes copy =
        py::reinterpret_steal<py::bytes>(PyObject_CallMethod(value.ptr(), "tobytes", nullptr));
    if (!copy) throw py::error_already_set();
    // tobytes gives a bytes object, so this goes one level deep, and copy outlives the call that
    // reads it.
    return CipherArgument(copy, page);
  }
  if (!PyUnicode_Check(value.ptr())) {
    throw py::type_error("a cipher text must be str, bytes or memoryview, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  return TextOf(value.ptr());
}

}  // namespace vantrel::python
