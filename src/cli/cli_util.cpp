#include "cli/cli_util.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

void PrintCommandHelp(const CommandHelp& help, FILE* out) {
  std::fprintf(out, "usage: %s\n\n%s", help.usage, help.description);
}

int UsageError(const CommandHelp& help, const char* problem, const char* detail) {
  if (detail)
    std::fprintf(stderr, "stepnc: %s '%s'\n", problem, detail);
  else
    std::fprintf(stderr, "stepnc: %s\n", problem);
  std::fprintf(stderr, "usage: %s\n", help.usage);
  return 2;
}

bool IsHelpOption(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

void EndProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
