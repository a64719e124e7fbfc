#pragma once
// The process's console side: its arguments, its environment, its three standard streams and the
// terminal. Every text crossing this interface is UTF-8; every stream is read and written as
// bytes, with no newline translation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_io/io_error.h"

namespace vantrel::tool_io {

// Sets the standard streams to binary, so bytes pass through unchanged; call once at start.
void PrepareStandardStreams();

// Makes a crash in any thread end the process at once with a line on standard error and a
// non-zero status: on Windows the exception's own code, which a debugger attached by the system
// could otherwise replace with 0. Natively the signal already ends the process so. Call once at
// start.
void EndProcessOnCrash();

// The program's arguments after the program name, as UTF-8. On Windows they come from the wide
// command line, so characters outside the ANSI code page survive. Natively the strings of argv
// are wiped, since one may be a key text; the caller wipes the copies.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The value of an environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// True when standard input is an interactive terminal (a console on Windows).
bool StandardInputIsTerminal();

// Reads standard input to its end. Raises IoError when reading fails.
std::string ReadStandardInput();

// Writes all bytes to standard output and flushes. Raises IoError when writing fails.
void WriteStandardOutput(std::string_view bytes);

// Writes a UTF-8 message to standard error; failures are ignored, there is nowhere to report them.
void WriteStandardError(std::string_view utf8);

// True when the process has a terminal to ask on (its controlling terminal, /dev/tty; the
// console, CONIN$, on Windows), whatever its standard streams are.
bool TerminalAvailable();

// Shows prompt on the terminal and reads one line from it with echo off, so a key text can be
// asked for while standard input and output carry data; the line end is not part of the result.
// Returns nothing at end of input. Raises IoError when the terminal cannot be opened, set or
// read. The caller wipes the result.
std::optional<std::string> ReadHiddenLine(std::string_view prompt);

// Keeps the process's memory, which holds key texts, out of core dumps and away from debuggers
// of the same user; call once at start.
void KeepMemoryPrivate();

}  // namespace vantrel::tool_io
