// Naming instances on the command line: "#12" or "12" (a shell takes an
// unquoted #12 for a comment, so the bare number is accepted too).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_util.h"

class cct_FileScope;
struct cct_ScopeEntry;

// The instance name of an operand, or false when it is not # and digits.
bool ParseInstanceOperand(const char* operand, std::string* name);
// The entry of the name when the file defines it, else null.
const cct_ScopeEntry* DefinedEntry(cct_FileScope* scope, const std::string& name);

// Reads "[--log LOG] FILE NAME..." for a command that opens FILE and looks
// at the instances named: -1 when read (names parsed, at least one), else
// the status to exit with (0 after --help, 2 after a usage error).
int ReadFileAndInstanceNames(int argc, char** argv, const CommandHelp& help, const char** path,
                             const char** logPath, std::vector<std::string>* names);
