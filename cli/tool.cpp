/*
 * Runs one command line and maps each way it can end to a message and an exit status. RunTool
 * calls Dispatch, which parses the arguments and then prints help or the version or runs the
 * command; errors come back as exceptions, and RunTool's handlers report them.
 */
#include "cli/tool.h"

#include <cstdio>
#include <new>

#include "cli/batch.h"
#include "cli/code_page.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/help.h"
#include "cli/options.h"
#include "common/raised_error.h"
#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/io_error.h"

namespace vantrel::cli {
namespace {

void Report(const std::string& message) {
  tool_io::WriteStandardError("vantrel: " + message + "\n");
}

int Dispatch(std::vector<std::string>& args) {
  Invocation invocation = ParseCommandLine(args);
  // Declared after invocation, so it is destroyed first, while the pass still exists, also when
  // RunCommand throws.
  const platform::WipeOnExit wipe_pass(invocation.options.pass);
  switch (invocation.kind) {
    case Invocation::Kind::kHelp:
      tool_io::WriteStandardOutput(HelpText(invocation.help_for));
      break;
    case Invocation::Kind::kVersion:
      tool_io::WriteStandardOutput(VersionText());
      break;
    case Invocation::Kind::kRun:
      RunCommand(invocation.options);
      break;
  }
  return kExitSuccess;
}

}  // namespace

int RunTool(std::vector<std::string>& args) {
  // Stands outside the try block, so the arguments outlive every handler and are wiped after it.
  const platform::WipeOnExit wipe_args(args);
  try {
    return Dispatch(args);
  } catch (const UsageError& e) {
    const std::string help =
        e.Command().empty() ? "vantrel --help" : "vantrel " + e.Command() + " --help";
    Report(std::string(e.what()) + "\nTry '" + help + "' for more information.");
  } catch (const InputError& e) {
    Report(e.what());
  } catch (const tool_io::IoError& e) {
    Report(e.what());
  } catch (const BatchFailed& e) {
    // Each failing value has been reported with its line.
    Report(e.what());
    return kExitCipherError;
  } catch (const RaisedError& e) {
    // The cast gives null for other raised errors; only a CipherOpenError adds its hint, on a
    // second line.
    const auto* refused = dynamic_cast<const CipherOpenError*>(&e);
    Report(DescribeRaisedError(e) + (refused ? "\n" + refused->Hint() : std::string()));
    return kExitCipherError;
  } catch (const std::bad_alloc&) {
    Report("out of memory");
  } catch (const std::exception& e) {
    // Nothing else is expected; still a message and a status rather than an abort.
    Report(e.what());
  }
  // Handlers without a return of their own end here.
  return kExitUsageOrInput;
}

}  // namespace vantrel::cli
