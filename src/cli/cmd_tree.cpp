#include <cstdio>
#include <iostream>
#include <string>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace {
const CommandHelp kHelp = {
    "stepnc tree FILE",
    "Opens FILE as 'stepnc open' does, log included, then prints the tree of\n"
    "its first project: one node per line, indented by two blanks per level.\n"
    "Exit status 0 when the file was opened and its tree written, 1 when not.\n"};

// Prints each node as it arrives, which is the tree's own order: the builder
// emits every node after its parent and its parent's earlier descendants.
// So a node needs no more than its depth, and a handle is the depth + 1;
// the tree itself is never held, however large sharing makes it.
class IndentedTextSink : public TreeNodeSink {
 public:
  explicit IndentedTextSink(FILE* out) : out_(out) {}

  TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string& text) override {
    line_.assign(2 * parent, ' ');
    line_ += text;
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
    return parent + 1;
  }
  void SetNodeBold(TreeNodeHandle) override {}

 private:
  FILE* out_;
  std::string line_;
};
}  // namespace

int RunTreeCommand(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsHelpOption(arg)) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (arg[0] == '-' && arg[1] != 0) return UsageError(kHelp, "unknown option", arg);
    if (path) return UsageError(kHelp, "too many arguments");
    path = arg;
  }
  if (!path) return UsageError(kHelp, "missing FILE");

  // Lives to the end of the process, which main() ends without destroying
  // it: freeing every instance one by one would take a good part of the open.
  static StepNcDocument document;
  // Standard output carries the tree alone; reports made while the tree is
  // built (a retried load) go to stderr.
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  if (!document.OpenStepNcFile(path)) {
    std::cerr.flush();
    if (document.m_strLogPath.empty())
      std::fprintf(stderr, "Could not open \"%s\"\n", path);
    else
      std::fprintf(stderr, "Could not open \"%s\"; log: \"%s\"\n", path, document.m_strLogPath.c_str());
    return 1;
  }
  IndentedTextSink sink(stdout);
  BuildInstanceTree(document.m_pFileScope, sink);
  std::cerr.flush();
  // A tree cut short (a full disk, a closed pipe) must not pass for the tree.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "stepnc: could not write the tree of \"%s\"\n", path);
    return 1;
  }
  return 0;
}
