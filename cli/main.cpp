// The vantrel command-line tool: encrypts and decrypts texts with clsVantrel.
#include "cli/tool.h"
#include "tool_io/console.h"
#ifdef VANTREL_REGISTRATION_COMMANDS
#include "cli/register_command.h"
#endif

int main(int argc, char** argv) {
  // Before anything reads a key text into memory.
  vantrel::tool_io::KeepMemoryPrivate();
  vantrel::tool_io::PrepareStandardStreams();
  vantrel::tool_io::EndProcessOnCrash();
  std::vector<std::string> args = vantrel::tool_io::CommandLineArguments(argc, argv);
#ifdef VANTREL_REGISTRATION_COMMANDS
  if (const auto status = vantrel::cli::RunRegistrationCommand(args)) return *status;
#endif
  return vantrel::cli::RunTool(args);
}
