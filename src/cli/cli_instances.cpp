// Instance names given to the driver's sub-commands.
#include "cli/cli_instances.h"

#include "runtime/scope.h"

// Digits are kept exactly as typed: "#12" and "12" both give "12", and "007" stays "007". *name is
// written only on success.
bool ParseInstanceOperand(const char* operand, std::string* name) {
  std::string text = operand;
  if (text.starts_with("#")) text.erase(0, 1);
  // Only one leading # is removed, so "#", "" and "##12" are refused here.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *name = text;
  return true;
}

const cct_ScopeEntry* DefinedEntry(cct_FileScope* scope, const std::string& name) {
  if (!scope) return nullptr;
  // Names are compared as texts, so #5 and #05 are two instances.
  const cct_ScopeEntry* entry = scope->Lookup(name.c_str(), 0);
  // An entry may exist for a name the file does not define; its filePosition is 0, and it is
  // answered like a missing one.
  return entry && entry->filePosition != 0 ? entry : nullptr;
}

int ReadFileArguments(int argc, char** argv, const CommandHelp& help, bool wantNames, FileArguments* out,
                      const OptionReader& ownOption) {
  ArgumentReader args(argc, argv);
  while (const char* arg = args.Next()) {
    if (args.IsOption() && IsHelpOption(arg)) {
      PrintCommandHelp(help, stdout);
      return 0;
    }
    if (args.TakeValue("--log", &out->logPath)) {
      // The value is null when --log comes last and empty for "--log=".
      if (!out->logPath || !*out->logPath) return UsageError(help, "missing LOG after --log");
      continue;
    }
    if (args.IsOption()) {
      // The command's own handler may take a value through args, moving the reader on. An empty
      // OptionReader is tested first because calling one throws.
      const int own = ownOption ? ownOption(args, arg) : kNotMine;
      if (own == kTaken) continue;
      return own == kNotMine ? UsageError(help, "unknown option", arg) : own;
    }
    if (!out->path) {
      out->path = arg;
      continue;
    }
    // The first operand became the path, so each later one must be a name.
    if (!wantNames) return UsageError(help, "too many arguments");
    std::string name;
    if (!ParseInstanceOperand(arg, &name)) return UsageError(help, "not an instance name", arg);
    out->names.push_back(name);
  }
  if (!out->path) return UsageError(help, "missing FILE");
  if (!*out->path) return UsageError(help, "empty FILE");
  if (wantNames && out->names.empty()) return UsageError(help, "missing #ID");
  return -1;
}
