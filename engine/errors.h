#pragma once
// The engine's own failures, apart from the cipher's RaisedError: an input that cannot be used as
// it is, and a batch in which values failed.
#include <stdexcept>
#include <string>

namespace vantrel::engine {

// The input (plain text, cipher text or key text) cannot be used as it is.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

// Values of the batch failed. Each failure has been reported with where it was; the message sums
// them up.
class BatchFailed : public std::runtime_error {
 public:
  explicit BatchFailed(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vantrel::engine
