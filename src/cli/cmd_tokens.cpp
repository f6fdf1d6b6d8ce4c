#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "part21/scanner.h"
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

void PrintToken(int token, int mode) {
  const char* name = TokenName(token);
  const bool evaluating = mode == cct_EVALUATE;
  char* owned = nullptr;
  switch (token) {
    case ENTITY_NAME:
      owned = TokenValue.text;
      std::printf("%s %s\n", name, owned ? owned : "");
      break;
    case KEYWORD:
      std::printf("%s %s\n", name, TokenValue.text ? TokenValue.text : "");
      break;
    case INTEGER:
    case LOGICAL:
      std::printf("%s %d\n", name, static_cast<int>(TokenValue.integer));
      break;
    case REAL:
      std::printf("%s %g\n", name, TokenValue.real);
      break;
    case ENUM:
    case STRING:
    case BINARY:
    case USER_DEFINED_KEYWORD:
      if (evaluating) {
        owned = TokenValue.text;
        std::printf("%s %s\n", name, owned ? owned : "");
      } else {
        std::printf("%s\n", name);
      }
      break;
    case EQUALS:
      if (!evaluating && TokenValue.position) {
        DefinitionPosition* p = TokenValue.position;
        std::printf("%s offset=%lld line=%d\n", name, static_cast<long long>(p->offset), static_cast<int>(p->line));
        std::free(p);
      } else {
        std::printf("%s\n", name);
      }
      break;
    default:
      std::printf("%s\n", name);
  }
  std::free(owned);
}

}  // namespace

int RunTokensCommand(int argc, char** argv) {
  const char* path = nullptr;
  int mode = cct_EVALUATE;
  for (int i = 0; i < argc; ++i) {
    if (IsHelpOption(argv[i])) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--scan") == 0) {
      mode = cct_SCAN;
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1] != 0) return UsageError(kHelp, "unknown option", argv[i]);
    if (path) return UsageError(kHelp, "too many arguments");
    path = argv[i];
  }
  if (!path) return UsageError(kHelp, "missing FILE");

  try {
    cct_InputFile file(path);
    file.parseMode = mode;
    cct_CurrentInputFile = &file;
    for (;;) {
      int token = NextToken();
      PrintToken(token, mode);
      if (token == 0) break;
    }
  } catch (const cct_GenericException&) {
    std::fflush(stdout);
    std::cerr << "\n";
    return 1;
  }
  return 0;
}
