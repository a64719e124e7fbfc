#pragma once
// Where the tool's result goes: --out through a temporary file that Commit puts in place, so a
// failure leaves the old file as it was, or standard output as the result comes.
#include <optional>
#include <string>
#include <string_view>

#include "tool_io/console.h"
#include "tool_io/files.h"

namespace vantrel::cli {

// True when path, an --in or --out, means the standard stream: not given, or "-".
inline bool IsStandardStream(const std::optional<std::string>& path) {
  return !path || *path == "-";
}

// The output of --out (or standard output), written in parts. Each member raises IoError.
class Output {
 public:
  explicit Output(const std::optional<std::string>& out) {
    if (!IsStandardStream(out)) file_.emplace(*out);
  }
  // True when the output goes to a file, which stays as it was until Commit.
  bool ToFile() const { return file_.has_value(); }
  void Write(std::string_view bytes) {
    if (file_) {
      file_->Write(bytes);
    } else {
      tool_io::WriteStandardOutput(bytes);
    }
  }
  void Commit() {
    if (file_) file_->Commit();
  }

 private:
  std::optional<tool_io::AtomicFile> file_;
};

}  // namespace vantrel::cli
