// Runs one of the build's programs as a shell would, for the tests that
// check what people see: exit status, standard output, standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "../support/scratch.h"

struct ProgramRun {
  int status;  // -1 when the program did not exit normally
  std::string out, err;
};

// The command line's output goes to files in dir, read back afterwards.
inline ProgramRun RunProgram(const std::string& commandLine, const ScratchDir& dir) {
  const std::string out = dir.Path("stdout.txt"), err = dir.Path("stderr.txt");
  const int raw = std::system((commandLine + " > '" + out + "' 2> '" + err + "'").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(out), ReadWholeFile(err)};
}
