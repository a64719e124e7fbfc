#pragma once
// The vantrel tool as a function: arguments in, exit status out, messages on standard error.
#include <string>
#include <vector>

namespace vantrel::cli {

// args are the UTF-8 arguments after the program name; they are wiped before returning, since
// one of them may hold a key text.
int RunTool(std::vector<std::string>& args);

}  // namespace vantrel::cli
