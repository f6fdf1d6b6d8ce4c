/*
 * Runs the scanner alone over one file, without the parser, and prints one line per token. The
 * argument loop settles the path and the mode; the file then becomes the scanner's current input
 * and tokens are pulled until token 0. A cct_GenericException from opening or scanning ends the
 * listing with exit status 1.
 */
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "part21/scanner.h"
#include "part21/token_text.h"
#include "runtime/diagnostics.h"
#include "runtime/input_file.h"

namespace {

const CommandHelp kHelp = {
    "stepnc tokens [--scan] FILE",
    "Lists the scanner's tokens of FILE, one per line: the token's name and,\n"
    "where the token carries a value, a blank and the value; END closes the\n"
    "list. Values are built as when instances are evaluated; with --scan as\n"
    "in the first pass over a file (parameter lists swallowed whole, EQUALS\n"
    "with its offset and line). Reports go to stderr.\n"
    "\n"
    "  --scan   scan mode\n"};

}  // namespace

int RunTokensCommand(int argc, char** argv) {
  const char* path = nullptr;
  int mode = cct_EVALUATE;
  ArgumentReader args(argc, argv);
  while (const char* arg = args.Next()) {
    if (args.IsOption() && IsHelpOption(arg)) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (args.IsOption() && std::strcmp(arg, "--scan") == 0) {
      mode = cct_SCAN;
      continue;
    }
    if (args.IsOption()) return UsageError(kHelp, "unknown option", arg);
    if (path) return UsageError(kHelp, "too many arguments");
    path = arg;
  }
  if (!path) return UsageError(kHelp, "missing FILE");
  if (!*path) return UsageError(kHelp, "empty FILE");

  // Tells a failure to open from one raised while scanning; the system's reason is printed only
  // for the former.
  bool opened = false;
  try {
    cct_InputFile file(path);
    opened = true;
    file.parseMode = mode;
    // NextToken takes no argument and works on this current file, so it is set before the first
    // call.
    cct_CurrentInputFile = &file;
    for (;;) {
      int token = NextToken();
      std::string line = TakeTokenText(token, mode);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
      // Tested after the writing, so that the end token still gets its line.
      if (token == 0) break;
    }
  } catch (const cct_GenericException&) {
    // The tokens listed before the failure go out ahead of the report.
    std::fflush(stdout);
    std::cerr << "\n";
    // The report names the file but not the system's reason.
    if (!opened && cct_LastInputError())
      std::cerr << "Could not open \"" << path << "\": " << std::strerror(cct_LastInputError()) << "\n";
    return 1;
  }
  return 0;
}
