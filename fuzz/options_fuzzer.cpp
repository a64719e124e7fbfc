// The option parser on any arguments: it returns an invocation or raises a usage error, and its
// message never depends on the text of a --pass value, which may be a key text: the same
// arguments with every --pass text changed must give the same message.
//
// Input: the arguments, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/options.h"
#include "fuzz/fuzz_check.h"

namespace {

std::optional<std::string> UsageMessage(std::vector<std::string> args) {
  try {
    vantrel::cli::ParseCommandLine(args);
  } catch (const vantrel::cli::UsageError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Changes every byte of a --pass value after its source name ("pass:", "env:", ...), so the
// parse sees the same kind of source of the same length.
void ChangeText(std::string& arg, std::size_t from) {
  const std::size_t colon = arg.find(':', from);
  for (std::size_t i = colon == std::string::npos ? from : colon + 1; i < arg.size(); ++i) {
    arg[i] = arg[i] == 'x' ? 'y' : 'x';
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (args.size() < 32) args.push_back(current);

  // An argument that the option before it may take as its value is left as it is
  // (--format --pass=x gives --format the value "--pass=x").
  std::vector<std::string> changed = args;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& before = args[i - 1];
    const bool may_be_a_value =
        before.rfind("--", 0) == 0 && before.find('=') == std::string::npos && before != "--";
    if (args[i].rfind("--pass=", 0) == 0 && !may_be_a_value) ChangeText(changed[i], 7);
    // An option after --pass is no value of it: the parser refuses it as a missing value.
    if (args[i] == "--pass" && i + 1 < args.size() && !may_be_a_value &&
        args[i + 1].rfind("--", 0) != 0) {
      ChangeText(changed[i + 1], 0);
      ++i;
    }
  }
  FUZZ_CHECK(UsageMessage(args) == UsageMessage(changed));
  return 0;
}
