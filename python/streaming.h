#pragma once
// decrypt_csv, decrypt_lines, rekey_csv and rekey_lines: a file streamed through the engine's
// batch from Python, paths or binary files, with the tool's options and its summary.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace vantrel::python {

namespace py = pybind11;

py::dict DecryptCsv(const py::object& src, const py::object& dst, const py::object& columns,
                    const py::handle& keys, unsigned codepage, const std::string& format,
                    bool no_header, std::optional<std::string> null, const std::string& delimiter,
                    std::optional<py::object> id_column, const std::string& on_error,
                    bool strict_keys, const std::string& input_encoding, std::optional<int> jobs,
                    bool lossy, bool allow_empty_key);
// Opens each value under keys and seals it under new_key, in the same cipher form; the plain
// texts stay in memory.
py::dict RekeyCsv(const py::object& src, const py::object& dst, const py::object& columns,
                  const py::handle& keys, const py::handle& new_key, unsigned codepage,
                  const std::string& format, bool no_header, std::optional<std::string> null,
                  const std::string& delimiter, std::optional<py::object> id_column,
                  const std::string& on_error, bool strict_keys, const std::string& input_encoding,
                  std::optional<int> jobs, bool lossy, bool allow_empty_key);
py::dict DecryptLines(const py::object& src, const py::object& dst, const py::handle& keys,
                      unsigned codepage, const std::string& format, const std::string& plain_format,
                      const std::string& on_error, bool strict_keys,
                      const std::string& input_encoding, std::optional<int> jobs, bool lossy,
                      bool allow_empty_key);
py::dict RekeyLines(const py::object& src, const py::object& dst, const py::handle& keys,
                    const py::handle& new_key, unsigned codepage, const std::string& format,
                    const std::string& on_error, bool strict_keys,
                    const std::string& input_encoding, std::optional<int> jobs, bool lossy,
                    bool allow_empty_key);

}  // namespace vantrel::python
