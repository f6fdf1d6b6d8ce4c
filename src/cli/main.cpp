// stepnc: opens, scans and shows STEP-NC exchange files from the command line.
#include <cstdio>
#include <cstring>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "schema/schema.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// PrintUsage lists the commands in this order. Each summary repeats the command's name and is
// padded by hand so that the description starts after 25 characters: "tokens [--scan] FILE" has 20
// and takes 5 blanks.
const Command kCommands[] = {
    {"open", RunOpenCommand, "open [--log LOG] FILE    read FILE and write its log to FILE.log"},
    {"tokens", RunTokensCommand, "tokens [--scan] FILE     list the scanner's tokens of FILE"},
    {"schema", RunSchemaCommand, "schema [NAME]            list the compiled schema, or describe one type or entity"},
    {"tree", RunTreeCommand, "tree [OPTIONS...] FILE   open FILE and print the tree of its first project"},
    {"write", RunWriteCommand, "write [OPTIONS...] FILE  open FILE and write what was read as an exchange file"},
    {"check", RunCheckCommand, "check FILE|FOLDER...     check files and print their findings (text, json or sarif)"},
    {"info", RunInfoCommand, "info FILE                header, schema and instance counts of FILE, from one scan"},
    {"show", RunShowCommand, "show FILE #ID...         instances of FILE with every attribute decoded"},
    {"plan", RunPlanCommand, "plan [OPTIONS...] FILE   the workingsteps of FILE as a machinist reads them"},
    {"refs", RunRefsCommand, "refs FILE #ID            the instances of FILE that refer to #ID"},
};

void PrintUsage(FILE* out) {
  std::fputs("usage: stepnc COMMAND [ARGS...]\n\ncommands:\n", out);
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.summary);
  std::fputs("\nRun 'stepnc COMMAND --help' for the options of one command,\n"
             "'stepnc --version' for the version.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before any command runs, since evaluating a file creates its entities by
  // keyword.
  RegisterTypes();
  RegisterEntities();

  if (argc < 2) {
    std::fputs("stepnc: missing command\n", stderr);
    PrintUsage(stderr);
    return 2;
  }
  const char* name = argv[1];
  // Help that was asked for goes to stdout with status 0; the same text after a wrong call goes to
  // stderr with status 2.
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(name, "--version") == 0) {
    // STEPNC_VERSION must be a string literal, as it is joined to the text at compile time.
    std::puts("stepnc " STEPNC_VERSION);
    return 0;
  }
  // For "stepnc tree --max-depth 3 a.stp" argc is 5, and the command gets 3 arguments starting at
  // --max-depth. The loop relies on EndProcess not returning: otherwise a command that ran would
  // be reported as unknown.
  for (const Command& c : kCommands)
    if (std::strcmp(name, c.name) == 0) EndProcess(c.run(argc - 2, argv + 2));
  std::fprintf(stderr, "stepnc: unknown command '%s'\n", name);
  PrintUsage(stderr);
  return 2;
}
