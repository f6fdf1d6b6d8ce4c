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
// A count from 0 to 1000000 written in decimal, nothing else.
bool ParseCount(const char* text, int& value);
// Flushes every output stream and ends the process at once, leaving the
// documents of a command undestroyed; the memory they hold goes back to
// the system on as many threads as the command loaded on.
[[noreturn]] void EndProcess(int status);
// The threads a command was asked to load on (0: the default).
void LoadedOnThreads(int threads);

// A sub-command's arguments one at a time, options told from operands as
// everywhere: "--" ends the options and is itself passed over, and "-"
// alone, like everything after "--", is an operand.
class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // The next argument, or null after the last.
  const char* Next();
  bool IsOption() const { return isOption_; }
  // True when the current argument is the option name, which takes a value
  // as "NAME VALUE" or "NAME=VALUE"; *value is then the value, or null when
  // it is missing.
  bool TakeValue(const char* name, const char** value);

 private:
  int argc_;
  char** argv_;
  int next_ = 0;
  const char* current_ = nullptr;
  bool isOption_ = false;
  bool optionsEnded_ = false;
};
