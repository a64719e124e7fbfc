#pragma once
// The command-line tool's own failures. Each kind maps to one exit status; a RaisedError from
// the cipher maps to kExitCipherError, and an IoError of the platform layer counts as bad input.
#include <stdexcept>
#include <string>

#include "engine/errors.h"

namespace vantrel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitCipherError = 1;
inline constexpr int kExitUsageOrInput = 2;

// The command line is wrong; the message is followed by a hint to --help.
class UsageError : public std::runtime_error {
 public:
  // command is "encrypt", "decrypt" or empty, to point at the right help.
  UsageError(const std::string& message, std::string command = {})
      : std::runtime_error(message), command_(std::move(command)) {}
  const std::string& Command() const { return command_; }

 private:
  std::string command_;
};

// The tool speaks the engine's names (its forms, rules and errors) as its own.
using namespace vantrel::engine;

}  // namespace vantrel::cli
