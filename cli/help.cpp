/*
 * Builds the --help and --version texts as strings and leaves printing them to the caller. The
 * tool's own help is one text with room for extra command lines. The help of a command is joined
 * from an opening part, the key options shared by all three commands, that command's format and
 * file options, and the batch options from BatchHelpText. The parts are joined with nothing
 * between them, so each must end with its own line end and the order of joining is the order on
 * screen.
 */
#include "cli/help.h"

#include "cli/batch_options.h"
#include "vantrel_version.h"

namespace vantrel::cli {
namespace {

// HelpText searches this text for the whole rekey line of the command list, so a change to that
// line, even to its spacing, must be made there too. The exit statuses repeat the kExit constants
// of cli/errors.h.
constexpr const char* kToolHelp =
    R"(Usage: vantrel encrypt [options] [TEXT]
       vantrel decrypt [options] [CIPHER]
       vantrel rekey --lines|--csv --pass OLD --new-pass NEW [options]
       vantrel --help | --version

Encrypts texts under a key text, and opens the cipher texts again. The cipher texts are exactly
those of the Vantrel component: a COM client opens what vantrel encrypt writes, and vantrel
decrypt opens what a COM client made, under the ANSI code page of the system it ran on
(--codepage; 1252 by default).

Commands:
  encrypt   seal a plain text into a cipher text
  decrypt   open a cipher text back into its plain text
  rekey     open many cipher texts and seal them again under a new key

Run 'vantrel encrypt --help' or 'vantrel decrypt --help' for the options.

Exit status: 0 success, 1 the cipher raised an error, 2 a usage, input or file error.
)";

// Describes what ReadKeyText accepts. There an empty key text is allowed with --empty-key, or on
// decrypt when --pass is exactly "pass:"; so decrypt --pass pass: needs no further option, while
// encrypt --pass pass: does.
constexpr const char* kKeyOptions =
    R"(  --pass SOURCE    where the key text comes from (UTF-8):
                     pass:TEXT  the key text itself; other users may see it in the
                                process list, so prefer the other sources
                     env:VAR    the value of the environment variable VAR
                     file:PATH  the first line of the file PATH, without its line end
                     fd:N       the first line read from the open file descriptor N
                   'pass:' alone is the empty key text. Without --pass the key text is
                   asked for on the terminal, without echo; that needs standard input to
                   be a terminal that does not carry the input.
  --empty-key      accept an empty key text (encrypt refuses one otherwise, decrypt
                   takes one only from 'pass:' alone): anyone can open what it seals
  --lossy          accept characters that the code page cannot represent (in the text
                   or the key text); the cipher turns each of them into '?' or a best fit
  --codepage N     convert the key text, the plain text and the cipher text as a Windows
                   system whose ANSI code page is N: 1252 (the default), 874, 1250 to
                   1258, 932, 936, 949 or 950; a cipher text opens only under the code
                   page of the system that made it
)";

// The parser turns a lone '-' into --in -, but after '--' it is the one-character text "-".
constexpr const char* kEncryptHelp =
    R"(Usage: vantrel encrypt [options] [TEXT]

Seals the plain text TEXT into a cipher text. Without TEXT (or with '-') the plain text is
read from --in FILE or from standard input, byte for byte: a final newline is part of it.
The plain text is UTF-8; every character must exist in the code page (see --codepage and
--lossy).

Options:
)";

// The two "one line" forms end in a newline that the tool adds; text and raw get none, since an
// added byte would become part of the cipher text.
constexpr const char* kEncryptFormat =
    R"(  --format FORMAT  how the cipher text is written:
                     base64  (default) the cipher bytes in the code page, base64, one line
                     hex     the same bytes in lower-case hexadecimal, one line
                     text    the cipher text's characters as UTF-8, nothing added
                     raw     the cipher bytes in the code page as they are, for files
  --in FILE        read the plain text from FILE ('-': standard input)
  --out FILE       write the cipher text to FILE, replacing it only when all went well
                   ('-': standard output, the default)
  -h, --help       show this help
)";

constexpr const char* kDecryptHelp =
    R"(Usage: vantrel decrypt [options] [CIPHER]

Opens the cipher text CIPHER and writes its plain text as UTF-8, exactly, with no newline
added. Without CIPHER (or with '-') the cipher text is read from --in FILE or from
standard input.

Options:
)";

// Ends inside its option list, so the key options that follow continue the same list. The parser
// takes --new-pass for rekey alone, which is why it stands here and not among the shared options.
constexpr const char* kRekeyHelp =
    R"(Usage: vantrel rekey --lines|--csv --pass OLD [--pass OLD2 ...] --new-pass NEW [options]

Opens each value under the --pass keys, in the order given, as decrypt does, and seals it
again under the --new-pass key in the same cipher form. The plain texts are only ever in
memory. Empty values stay as they were read; a value that does not open fails as on decrypt.

Options:
  --new-pass SOURCE
                   where the new key text comes from, as for --pass
)";

constexpr const char* kRekeyFormat =
    R"(  --format FORMAT  the cipher form read and written: base64 (default), hex, json, or text
                   with --csv
  --in FILE        read the values from FILE ('-': standard input)
  --out FILE       write the result to FILE, replacing it only when all went well
                   ('-': standard output, the default)
  -h, --help       show this help
)";

// Raw input is copied byte for byte, so a newline after it would count as cipher data, unlike with
// base64 or hex.
constexpr const char* kDecryptFormat =
    R"(  --format FORMAT  how the cipher text is read:
                     base64  (default) the cipher bytes in the code page, base64;
                             white space around it is ignored
                     hex     the same bytes in hexadecimal; white space around it is ignored
                     text    the cipher text's characters as UTF-8, taken exactly
                     raw     the cipher bytes in the code page, taken exactly
  --in FILE        read the cipher text from FILE ('-': standard input)
  --out FILE       write the plain text to FILE, replacing it only when all went well
                   ('-': standard output, the default)
  -h, --help       show this help
)";

}  // namespace

// Without a command the result is the tool's help with extra_commands added; with one,
// extra_commands is ignored.
std::string HelpText(std::optional<Command> command, std::string_view extra_commands) {
  if (!command) {
    std::string help = kToolHelp;
    // Must match its line in kToolHelp exactly, line end included, so that the insertion point is
    // the start of the next line.
    const std::string_view last =
        "  rekey     open many cipher texts and seal them again under a new key\n";
    // The search result is not checked: if the line were missing, npos plus its length would wrap
    // round to a small offset and the extra commands would land among the usage lines. Each extra
    // line needs its own line end; an empty extra_commands changes nothing.
    help.insert(help.find(last) + last.size(), extra_commands);
    return help;
  }
  if (*command == Command::kEncrypt) {
    // The first part is made a std::string because two const char pointers cannot be added.
    return std::string(kEncryptHelp) + kKeyOptions + kEncryptFormat + BatchHelpText();
  }
  if (*command == Command::kRekey) {
    return std::string(kRekeyHelp) + kKeyOptions + kRekeyFormat + BatchHelpText();
  }
  // Reached for decrypt and for any command without a branch above, so a new command would show
  // decrypt's help until it gets its own.
  return std::string(kDecryptHelp) + kKeyOptions + kDecryptFormat + BatchHelpText();
}

std::string VersionText() {
  // The literals are joined at compile time, so VANTREL_VERSION_LINE has to be a string literal,
  // not a variable.
  return "vantrel " VANTREL_VERSION_LINE "\n";
}

}  // namespace vantrel::cli
