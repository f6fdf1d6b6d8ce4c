// Naming instances on the command line: "#12" or "12" (a shell takes an
// unquoted #12 for a comment, so the bare number is accepted too).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_util.h"

class cct_FileScope;
struct cct_ScopeEntry;

// The instance name of an operand, or false when it is not # and digits.
bool ParseInstanceOperand(const char* operand, std::string* name);
// The entry of the name when the file defines it, else null.
const cct_ScopeEntry* DefinedEntry(cct_FileScope* scope, const std::string& name);

// What a command that opens one FILE is given: "[--log LOG] FILE" and,
// for a command that looks at instances, "NAME...".
struct FileArguments {
  const char* path = nullptr;
  const char* logPath = nullptr;
  std::vector<std::string> names;
};
// An option of the command's own: kNotMine, kTaken, or the status to exit
// with.
constexpr int kNotMine = -1, kTaken = -2;
using OptionReader = std::function<int(ArgumentReader& args, const char* arg)>;

// Reads the arguments: -1 when read (with names parsed, at least one, when
// wantNames), else the status to exit with (0 after --help, 2 after a usage
// error).
int ReadFileArguments(int argc, char** argv, const CommandHelp& help, bool wantNames, FileArguments* out,
                      const OptionReader& ownOption = {});
