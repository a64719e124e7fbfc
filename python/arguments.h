#pragma once
// The Python module's arguments and results: str and bytes to the engine's texts and back, the
// key rules with Python's wording, and VantrelError.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>

#include "common/raised_error.h"
#include "common/types.h"
#include "engine/key_rules.h"
#include "platform/ansi.h"
#include "platform/services.h"
#include "platform/wipe.h"

namespace vantrel::python {

namespace py = pybind11;

// The exception class VantrelError, made once when the module is imported.
extern PyObject* g_error_class;

// VantrelError(number, description) with index set for a value of the many-value calls.
py::object VantrelErrorOf(const RaisedError& error, std::optional<std::size_t> index);
[[noreturn]] void RaiseVantrelError(const RaisedError& error, std::optional<std::size_t> index);

// A str as UTF-16, lone surrogates included, without a temporary object for the common kinds.
Text TextOf(PyObject* str);
// A str argument as UTF-16; TypeError naming what for anything else.
Text TextArgument(const py::handle& value, const char* what);
// UTF-16 back to a str; a surrogate pair becomes one character, a lone surrogate stays as it is.
py::str StrOf(const Text& text);

// How the messages name the opt-ins in Python.
inline constexpr engine::OptInNames kOptIns{"pass allow_empty_key=True", "pass lossy=True",
                                            "codepage="};

// A key text checked by the engine's rules, wiped when the call ends. A refusal raises
// VantrelError with the rule's number, as the C library returns it.
class KeyText : public engine::CheckedKey {
 public:
  KeyText(const py::handle& key, engine::Command command, unsigned codepage,
          const engine::TextRules& rules) try
      : engine
    ::CheckedKey(TextArgument(key, "key"), command, codepage, rules, kOptIns) {}
  catch (const RaisedError& e) {
    RaiseVantrelError(e, std::nullopt);
  }
};

// A plain text that the code page can represent (or any, with lossy); VantrelError otherwise.
Text PlainArgument(const py::handle& value, unsigned codepage, const engine::TextRules& rules,
                   std::optional<std::size_t> index);
// The services of a supported code page; ValueError listing them otherwise.
platform::Services ServicesFor(unsigned codepage);
// A cipher text given as str (its characters) or as bytes (the cipher buffer in the code page).
Text CipherArgument(const py::handle& value, const platform::AnsiCodePage& page);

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
}  // namespace vantrel::python
