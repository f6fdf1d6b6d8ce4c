#include <cstdio>
#include <iostream>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "viewer/open_pipeline.h"

namespace {
const CommandHelp kHelp = {
    "stepnc open FILE",
    "Reads FILE and writes every warning and error to FILE.log, closed by a\n"
    "banner that says whether the file could be opened. Exit status 0 when\n"
    "the file was opened, 1 when not.\n"};
}

int RunOpenCommand(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (IsHelpOption(argv[i])) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (argv[i][0] == '-' && argv[i][1] != 0) return UsageError(kHelp, "unknown option", argv[i]);
    if (path) return UsageError(kHelp, "too many arguments");
    path = argv[i];
  }
  if (!path) return UsageError(kHelp, "missing FILE");

  // Lives to the end of the process, which main() ends without destroying
  // it: freeing every instance one by one would take a good part of the open.
  static StepNcDocument document;
  // Standard output carries only results: later reports stay on stderr.
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  bool opened = document.OpenStepNcFile(path);
  std::cerr.flush();
  if (document.m_strLogPath.empty())
    std::fprintf(stderr, "%s \"%s\"\n", opened ? "Opened" : "Could not open", path);
  else
    std::fprintf(stderr, "%s \"%s\"; log: \"%s\"\n", opened ? "Opened" : "Could not open", path,
                 document.m_strLogPath.c_str());
  return opened ? 0 : 1;
}
