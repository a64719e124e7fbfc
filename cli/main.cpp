// The vantrel command-line tool: encrypts and decrypts texts with clsVantrel.
#include "cli/tool.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // Before anything reads a key text into memory.
  vantrel::platform::KeepMemoryPrivate();
  vantrel::platform::PrepareStandardStreams();
  std::vector<std::string> args = vantrel::platform::CommandLineArguments(argc, argv);
  return vantrel::cli::RunTool(args);
}
