/*
 * Checks the command line of the open command, loads one file and turns the outcome into the exit
 * status. The loop takes each argument in turn, so options and FILE may come in any order, and
 * nothing is opened until the whole line has passed. The thread count must reach the document
 * before OpenForCommand, which does the loading.
 */
#include <cstdio>

#include "cli/cli_open.h"
#include "cli/cli_util.h"
#include "cli/commands.h"

namespace {
const CommandHelp kHelp = {
    "stepnc open [--log LOG] [--threads N] FILE",
    "Reads FILE and writes every warning and error to FILE.log, closed by a\n"
    "banner that says whether the file could be opened. Exit status 0 when\n"
    "the file was opened and its log written, 1 when not.\n"
    "\n"
    "  --log LOG   write the log to LOG instead; needed where FILE names a\n"
    "              stream or device (/dev/stdin, a process substitution),\n"
    "              which has no directory to hold a log beside it\n"
    "  --threads N threads that load the instances (default: the cores, at\n"
    "              most 16); the log is the same for any N\n"};
}

int RunOpenCommand(int argc, char** argv) {
  const char* path = nullptr;
  const char* logPath = nullptr;
  const char* threads = nullptr;
  // Stays 0 without --threads. A given count below 1 is refused further down, so 0 can only mean
  // that none was asked for.
  int threadCount = 0;
  ArgumentReader args(argc, argv);
  while (const char* arg = args.Next()) {
    if (args.IsOption() && IsHelpOption(arg)) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (args.TakeValue("--log", &logPath)) {
      if (!logPath || !*logPath) return UsageError(kHelp, "missing LOG after --log");
      continue;
    }
    if (args.TakeValue("--threads", &threads)) {
      if (!threads || !ParseCount(threads, threadCount) || threadCount < 1)
        return UsageError(kHelp, "--threads wants a count from 1", threads);
      continue;
    }
    if (args.IsOption()) return UsageError(kHelp, "unknown option", arg);
    if (path) return UsageError(kHelp, "too many arguments");
    path = arg;
  }
  if (!path) return UsageError(kHelp, "missing FILE");
  // An argument given as "" sets path to a string of no length, which the null check above lets
  // through.
  if (!*path) return UsageError(kHelp, "empty FILE");

  // Lives to the end of the process, which main() ends without destroying
  // it: freeing every instance one by one would take a good part of the open.
  static StepNcDocument document;
  document.SetThreads(threadCount);
  LoadedOnThreads(threadCount);
  return OpenForCommand(document, path, logPath, true) ? 0 : 1;
}
