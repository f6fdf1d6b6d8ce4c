#include "cli/cli_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "runtime/memory.h"
#include "viewer/open_pipeline.h"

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

namespace {
int g_loadedOnThreads = 0;
}  // namespace

void LoadedOnThreads(int threads) { g_loadedOnThreads = threads; }

void EndProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  // PERF: bench/compare/run.sh, `stepnc open --threads 8` of the
  // million-instance file: the system frees what the process holds as it
  // ends, 22 ms on one thread; given back on eight threads first, the open
  // ends 7 ms sooner (0.175 -> 0.168 s). Memory.AnEndingProcessGivesIts
  // MemoryBackOnThreads holds an ending process to ending as before, and the
  // command tests end every command through here.
  cct_GiveBackMappedMemory(g_loadedOnThreads > 0 ? g_loadedOnThreads : StepNcDocument::DefaultOpenThreads());
  std::_Exit(status);
}

const char* ArgumentReader::Next() {
  while (next_ < argc_) {
    const char* arg = argv_[next_++];
    if (!optionsEnded_ && std::strcmp(arg, "--") == 0) {
      optionsEnded_ = true;
      continue;
    }
    current_ = arg;
    isOption_ = !optionsEnded_ && arg[0] == '-' && arg[1] != 0;
    return arg;
  }
  current_ = nullptr;
  isOption_ = false;
  return nullptr;
}

bool ArgumentReader::TakeValue(const char* name, const char** value) {
  if (!isOption_) return false;
  const size_t length = std::strlen(name);
  if (std::strncmp(current_, name, length) != 0) return false;
  // For the name "--log", "--log=a" gives "a", while "--logs" matches neither this test nor the
  // end-of-text test below.
  if (current_[length] == '=') {
    *value = current_ + length + 1;
    return true;
  }
  if (current_[length] != 0) return false;
  *value = next_ < argc_ ? argv_[next_++] : nullptr;
  return true;
}

bool ParseCount(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (!*text || *end || errno || n < 0 || n > 1000000) return false;
  value = static_cast<int>(n);
  return true;
}
