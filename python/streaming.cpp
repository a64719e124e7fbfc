/*
 * Decrypts or re-keys a whole CSV or line file from Python and returns a dict of counts and
 * failures. Each entry point builds a BatchSpec through StreamSpec, the CSV ones by way of
 * CsvStream, and hands it to RunStream, which checks the keys, opens the files, runs the engine
 * without the GIL and then settles the destination. During the batch, file calls go through
 * PythonSource and PythonSink, which take the GIL for each call and share one PythonFiles. That
 * object keeps the first Python error until RunStream raises it, after the files are closed and
 * the temporary is renamed or removed.
 */
#include "streaming.h"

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
#include "vantrel_version.h"

namespace vantrel::python {
namespace {

// A Python error raised inside a file's read or write, kept until the batch has ended and the GIL
// is held again by the caller.
struct PythonFailed : std::runtime_error {
  PythonFailed() : std::runtime_error("a Python file call failed") {}
};

// Shared by the source and the sink of one batch. failure_ has no lock of its own: Locked writes
// it under the GIL, and RunStream calls Failed and RaiseKept only after it has the GIL back.
class PythonFiles {
 public:
  // Runs call with the GIL held, from whichever batch thread; a Python error is kept.
  template <class Call>
  auto Locked(Call&& call) {
    // Declared outside the try, so the GIL is still held while the handler moves the Python error.
    // The PythonFailed that leaves carries no Python object and can cross code that runs without
    // the GIL.
    py::gil_scoped_acquire gil;
    try {
      return call();
    } catch (py::error_already_set& e) {
      // The first error wins; a later one from the same batch is dropped.
      if (!failure_) failure_.emplace(std::move(e));
      throw PythonFailed();
    }
  }
  bool Failed() const { return failure_.has_value(); }
  void RaiseKept() {
    if (failure_) {
      // Emptied before the throw, so the error is raised once and a second call does nothing.
      py::error_already_set e = std::move(*failure_);
      failure_.reset();
      throw e;
    }
  }

 private:
  std::optional<py::error_already_set> failure_;
};

class PythonSource final : public engine::ByteSource {
 public:
  PythonSource(py::object file, PythonFiles& files) : file_(std::move(file)), files_(files) {}
  std::size_t Read(std::span<char> buffer) override {
    return files_.Locked([&] {
      const py::object chunk = file_.attr("read")(buffer.size());
      char* data = nullptr;
      Py_ssize_t size = 0;
      // A file opened as text returns str and fails here, as does a read() that returns None.
      if (!PyBytes_Check(chunk.ptr()) || PyBytes_AsStringAndSize(chunk.ptr(), &data, &size) != 0) {
        PyErr_SetString(PyExc_TypeError, "the source must be a binary file (open it with 'rb')");
        throw py::error_already_set();
      }
      // Bounds the copy, should a file object return more than it was asked for. At the end of a
      // file read() gives b"" and n is 0.
      const std::size_t n = std::min(static_cast<std::size_t>(size), buffer.size());
      std::memcpy(buffer.data(), data, n);
      return n;
    });
  }
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }

 private:
  py::object file_;
  PythonFiles& files_;
};

class PythonSink final : public engine::ByteSink {
 public:
  PythonSink(py::object file, PythonFiles& files) : file_(std::move(file)), files_(files) {}
  void Write(std::string_view bytes) override {
    // py::bytes copies, so a Python object that keeps what it was given does not depend on the
    // engine's buffer.
    files_.Locked([&] { file_.attr("write")(py::bytes(bytes.data(), bytes.size())); });
  }

 private:
  py::object file_;
  PythonFiles& files_;
};

// Keeps the failures in the order reported, for SummaryOf and for the message of a stopped batch.
class CollectedReport final : public engine::BatchReport {
 public:
  void Failure(const engine::BatchFailure& failure) override { failures.push_back(failure); }
  void Progress(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  std::vector<engine::BatchFailure> failures;
};

// An int is no path here, although Python's open would take it as a descriptor; it is used as a
// file object and fails at its first read or write.
bool IsPath(const py::handle& value) {
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
         py::isinstance(value, py::module_::import("os").attr("PathLike"));
}

engine::InputEncoding InputEncodingOf(const std::string& name) {
  if (const auto encoding = engine::InputEncodingNamed(name)) return *encoding;
  throw py::value_error("input_encoding must be \"utf-8\", \"utf-16le\" or \"ansi\"");
}

engine::CipherFormat CipherFormatOf(const std::string& name) {
  // A stream's values are lines or fields of text, which raw bytes are not.
  const auto format = engine::CipherFormatNamed(name);
  if (format && *format != engine::CipherFormat::kRaw) return *format;
  throw py::value_error("format must be \"base64\", \"hex\", \"text\" or \"json\"");
}

engine::OnError OnErrorOf(const std::string& name) {
  if (const auto on_error = engine::OnErrorNamed(name)) return *on_error;
  throw py::value_error("on_error must be \"stop\", \"blank\" or \"keep\"");
}

py::dict SummaryOf(const engine::BatchResult& result, const CollectedReport& report) {
  py::list columns;
  for (const engine::ColumnSummary& c : result.columns) {
    py::dict column;
    column["name"] = c.name;
    column["values"] = c.values;
    column["opened"] = py::cast(c.opened);
    column["empty"] = c.empty;
    column["failed"] = c.failed;
    columns.append(column);
  }
  py::list failures;
  for (const engine::BatchFailure& f : report.failures) {
    py::dict failure;
    failure["record"] = f.record;
    failure["line"] = f.line;
    failure["column"] = f.column;
    failure["id"] = f.id;
    failure["number"] = f.number;
    failure["description"] = f.description;
    failures.append(failure);
  }
  py::dict summary;
  summary["records"] = result.records;
  summary["values"] = result.values;
  summary["failed"] = result.failures;
  summary["columns"] = columns;
  summary["failures"] = failures;
  return summary;
}

// The batch from src to dst (paths or binary files), re-keyed under new_key when given. A
// destination path is written through a temporary file beside it that replaces it only when the
// batch is whole.
py::dict RunStream(engine::BatchSpec spec, const py::object& src, const py::object& dst,
                   const py::handle& keys, unsigned codepage,
                   std::optional<py::handle> new_key = std::nullopt) {
  // An unsupported code page is refused before any file is opened.
  static_cast<void>(ServicesFor(codepage));
  spec.codepage = codepage;
  // A single key becomes a list of one, so a str is never walked character by character.
  const bool key_list = PyList_Check(keys.ptr()) || PyTuple_Check(keys.ptr());
  const py::list given = key_list ? py::list(py::reinterpret_borrow<py::object>(keys))
                                  : py::list(py::make_tuple(keys));
  std::vector<std::unique_ptr<KeyText>> key_texts;
  for (const py::handle& one : given) {
    key_texts.push_back(
        std::make_unique<KeyText>(one, engine::Command::kDecrypt, codepage, spec.key_rules));
  }
  if (key_texts.empty()) throw py::value_error("keys is an empty list");
  std::vector<Text> key_list_texts;
  for (const auto& k : key_texts) key_list_texts.push_back(k->Get());
  // Guards the copies made for the engine. Declared after the vector, it is destroyed first, and
  // so wipes them on a return and on an exception alike.
  platform::WipeOnExit wipe_keys(key_list_texts);
  std::optional<KeyText> new_key_text;
  if (new_key) {
    if (PyList_Check(new_key->ptr()) || PyTuple_Check(new_key->ptr())) {
      throw py::type_error("new_key is one key, not a list");
    }
    // The old keys were checked for decrypting; this one is checked for encrypting, since the
    // values are sealed again under it.
    new_key_text.emplace(*new_key, engine::Command::kEncrypt, codepage, spec.key_rules);
    spec.command = engine::Command::kRekey;
  }

  const py::module_ io = py::module_::import("io");
  const py::module_ os = py::module_::import("os");
  const bool src_path = IsPath(src);
  const bool dst_path = IsPath(dst);
  // The source opens first, so a missing one raises before any temporary file exists.
  const py::object in = src_path ? io.attr("open")(src, "rb") : src;
  std::optional<py::object> temporary;
  // fsdecode turns bytes and PathLike into str so that the suffix can be added: b"out.csv" gives
  // "out.csv.vantrel-partial". Staying in the same directory lets os.replace work as a plain
  // rename.
  if (dst_path) temporary = os.attr("fsdecode")(dst) + py::str(".vantrel-partial");
  const py::object out = dst_path ? io.attr("open")(*temporary, "wb") : dst;
  // Closes only what was opened here; a file object passed in stays open for its owner.
  const auto close = [&] {
    if (src_path) in.attr("close")();
    if (dst_path) out.attr("close")();
  };

  PythonFiles files;
  PythonSource source(in, files);
  PythonSink sink(out, files);
  CollectedReport report;
  engine::BatchResult result;
  std::optional<std::string> refused;
  try {
    // If this thread kept the GIL, a batch thread would wait for it in Locked while this one waits
    // for the batch. Unwinding takes it back before the outer handler calls close.
    py::gil_scoped_release release;
    try {
      result = new_key_text ? engine::RunRekey(spec, key_list_texts, new_key_text->Get(), source,
                                               sink, report)
                            : engine::RunBatch(spec, key_list_texts, source, sink, report);
    } catch (const PythonFailed&) {
    } catch (const std::exception& e) {
      refused = e.what();
    }
  } catch (...) {
    close();
    throw;
  }
  // Must come before the rename: closing flushes buffered bytes, and Windows does not replace a
  // file that is still open.
  close();
  // Failed values alone do not spoil the output; a Python error, an engine exception or an early
  // stop does.
  const bool whole = !files.Failed() && !refused && !result.stopped;
  if (dst_path) {
    if (whole) {
      os.attr("replace")(*temporary, dst);
    } else {
      os.attr("remove")(*temporary);
    }
  }
  // Raised ahead of the other two outcomes, and only now, so that the temporary is already gone.
  files.RaiseKept();
  if (refused) throw py::value_error(*refused);
  if (result.stopped) {
    const engine::BatchFailure& last = report.failures.back();
    // Records count from 1 in the text and from 0 in index: a stop at record 5 gives index 4 and a
    // message that starts "value 4: stopped at record 5, line".
    RaiseVantrelError(
        RaisedError(last.number,
                    FromUtf8("stopped at record " + std::to_string(result.stop_record) + ", line " +
                             std::to_string(result.stop_line) + ": " + last.description)
                        .value_or(Text())),
        static_cast<std::size_t>(result.stop_record - 1));
  }
  return SummaryOf(result, report);
}

// Sets the options that CSV and lines share. It runs before RunStream, so a bad option is refused
// before any file is opened. The command starts as decrypt; RunStream changes it when a new key is
// given.
engine::BatchSpec StreamSpec(engine::BatchMode mode, const std::string& format,
                             const std::string& plain_format, const std::string& on_error,
                             bool strict_keys, const std::string& input_encoding,
                             std::optional<int> jobs, bool lossy, bool allow_empty_key) {
  engine::BatchSpec spec;
  spec.command = engine::Command::kDecrypt;
  spec.mode = mode;
  spec.cipher = CipherFormatOf(format);
  const auto plain = engine::PlainFormatNamed(plain_format);
  if (!plain) throw py::value_error("plain_format must be \"raw\" or \"json\"");
  spec.plain = *plain;
  spec.on_error = OnErrorOf(on_error);
  spec.strict_keys = strict_keys;
  spec.input_encoding = InputEncodingOf(input_encoding);
  if (jobs && (*jobs < 1 || static_cast<unsigned>(*jobs) > engine::kMostJobs)) {
    throw py::value_error("jobs must be a number of threads from 1 to " +
                          std::to_string(engine::kMostJobs) +
                          " (None: one per core, one fewer from 8 cores)");
  }
  spec.jobs = jobs ? static_cast<unsigned>(*jobs) : 0;
  spec.lossy = lossy;
  spec.key_rules = {allow_empty_key, lossy};
  spec.opt_in_names = kOptIns;
  return spec;
}

py::dict CsvStream(const py::object& src, const py::object& dst, const py::object& columns,
                   const py::handle& keys, std::optional<py::handle> new_key, unsigned codepage,
                   const std::string& format, bool no_header, std::optional<std::string> null,
                   const std::string& delimiter, std::optional<py::object> id_column,
                   const std::string& on_error, bool strict_keys, const std::string& input_encoding,
                   std::optional<int> jobs, bool lossy, bool allow_empty_key) {
  engine::BatchSpec spec = StreamSpec(engine::BatchMode::kCsv, format, "raw", on_error, strict_keys,
                                      input_encoding, jobs, lossy, allow_empty_key);
  // An int becomes its decimal text, 3 giving "3", so the spec holds positions and names alike as
  // strings.
  const auto name = [](const py::handle& c) {
    return PyLong_Check(c.ptr()) ? std::to_string(c.cast<long long>()) : c.cast<std::string>();
  };
  // A single str must not reach the loop, which would take "name" as the columns n, a, m and e.
  if (PyUnicode_Check(columns.ptr()) || PyLong_Check(columns.ptr())) {
    spec.columns.push_back(name(columns));
  } else {
    for (const py::handle& c : columns) spec.columns.push_back(name(c));
  }
  spec.no_header = no_header;
  spec.null_marker = std::move(null);
  // pybind11 hands a str over as UTF-8, so the size counts bytes: a comma or a tab passes, an
  // empty string or a character outside ASCII does not.
  if (delimiter.size() != 1) throw py::value_error("delimiter must be one character");
  spec.delimiter = delimiter[0];
  if (id_column) spec.id_column = name(*id_column);
  return RunStream(std::move(spec), src, dst, keys, codepage, new_key);
}

}  // namespace

py::dict DecryptCsv(const py::object& src, const py::object& dst, const py::object& columns,
                    const py::handle& keys, unsigned codepage, const std::string& format,
                    bool no_header, std::optional<std::string> null, const std::string& delimiter,
                    std::optional<py::object> id_column, const std::string& on_error,
                    bool strict_keys, const std::string& input_encoding, std::optional<int> jobs,
                    bool lossy, bool allow_empty_key) {
  return CsvStream(src, dst, columns, keys, std::nullopt, codepage, format, no_header,
                   std::move(null), delimiter, std::move(id_column), on_error, strict_keys,
                   input_encoding, jobs, lossy, allow_empty_key);
}

py::dict RekeyCsv(const py::object& src, const py::object& dst, const py::object& columns,
                  const py::handle& keys, const py::handle& new_key, unsigned codepage,
                  const std::string& format, bool no_header, std::optional<std::string> null,
                  const std::string& delimiter, std::optional<py::object> id_column,
                  const std::string& on_error, bool strict_keys, const std::string& input_encoding,
                  std::optional<int> jobs, bool lossy, bool allow_empty_key) {
  // The optional is filled whatever the caller passed, so None as new_key ends in a TypeError, not
  // in a plain decryption.
  return CsvStream(src, dst, columns, keys, new_key, codepage, format, no_header, std::move(null),
                   delimiter, std::move(id_column), on_error, strict_keys, input_encoding, jobs,
                   lossy, allow_empty_key);
}

py::dict DecryptLines(const py::object& src, const py::object& dst, const py::handle& keys,
                      unsigned codepage, const std::string& format, const std::string& plain_format,
                      const std::string& on_error, bool strict_keys,
                      const std::string& input_encoding, std::optional<int> jobs, bool lossy,
                      bool allow_empty_key) {
  engine::BatchSpec spec = StreamSpec(engine::BatchMode::kLines, format, plain_format, on_error,
                                      strict_keys, input_encoding, jobs, lossy, allow_empty_key);
  return RunStream(std::move(spec), src, dst, keys, codepage);
}

py::dict RekeyLines(const py::object& src, const py::object& dst, const py::handle& keys,
                    const py::handle& new_key, unsigned codepage, const std::string& format,
                    const std::string& on_error, bool strict_keys,
                    const std::string& input_encoding, std::optional<int> jobs, bool lossy,
                    bool allow_empty_key) {
  // No plain format can be chosen for a re-key; the field is fixed to "raw", as it is for CSV.
  engine::BatchSpec spec = StreamSpec(engine::BatchMode::kLines, format, "raw", on_error,
                                      strict_keys, input_encoding, jobs, lossy, allow_empty_key);
  return RunStream(std::move(spec), src, dst, keys, codepage, new_key);
}

}  // namespace vantrel::python
