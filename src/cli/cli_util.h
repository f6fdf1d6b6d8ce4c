// What the driver's sub-commands share: option parsing and usage errors.
#pragma once

#include <cstdio>

struct CommandHelp {
  const char* usage;        // "stepnc tokens [--scan] FILE"
  const char* description;  // the lines after the usage
};

void PrintCommandHelp(const CommandHelp& help, FILE* out);
// Writes "stepnc: <problem>" and the usage to stderr; returns 2.
int UsageError(const CommandHelp& help, const char* problem, const char* detail = nullptr);
bool IsHelpOption(const char* arg);
// Flushes every output stream and ends the process at once, leaving the
// documents of a command undestroyed.
[[noreturn]] void EndProcess(int status);
