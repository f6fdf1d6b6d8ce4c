#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "cli/cli_open.h"
#include "cli/cli_util.h"
#include "cli/commands.h"
#include "viewer/tree_builder.h"

namespace {
const CommandHelp kHelp = {
    "stepnc tree [--log LOG] [--max-depth N] [--max-nodes N] FILE",
    "Opens FILE as 'stepnc open' does, log included, then prints the tree of\n"
    "its first project: one node per line, indented by two blanks per level.\n"
    "An instance shared by several others is shown under each of them, so a\n"
    "small file can have a very large tree; the options bound it. Exit status\n"
    "0 when the file was opened and its whole tree written, 1 when not.\n"
    "\n"
    "  --log LOG       write the log to LOG instead of FILE.log\n"
    "  --max-depth N   show N levels at most, the project's being the first;\n"
    "                  a tree cut there ends with a line saying so\n"
    "  --max-nodes N   stop after N nodes with a line saying so\n"};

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

// A bound is a whole number from 1; false for anything else.
bool ParseBound(const char* text, size_t* bound) {
  if (!text || !*text) return false;
  const char* end = text + std::strlen(text);
  const std::from_chars_result r = std::from_chars(text, end, *bound);
  return r.ec == std::errc() && r.ptr == end && *bound > 0;
}
}  // namespace

int RunTreeCommand(int argc, char** argv) {
  const char* path = nullptr;
  const char* logPath = nullptr;
  TreeLimits limits;
  ArgumentReader args(argc, argv);
  while (const char* arg = args.Next()) {
    if (args.IsOption() && IsHelpOption(arg)) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    const char* value = nullptr;
    if (args.TakeValue("--log", &logPath)) {
      if (!logPath || !*logPath) return UsageError(kHelp, "missing LOG after --log");
      continue;
    }
    bool bound = false;
    for (auto [name, limit] : {std::pair{"--max-depth", &limits.maxDepth}, std::pair{"--max-nodes", &limits.maxNodes}}) {
      if (!args.TakeValue(name, &value)) continue;
      if (!value) return UsageError(kHelp, "missing N after", name);
      if (!ParseBound(value, limit)) return UsageError(kHelp, "N must be a whole number from 1, not", value);
      bound = true;
      break;
    }
    if (bound) continue;
    if (args.IsOption()) return UsageError(kHelp, "unknown option", arg);
    if (path) return UsageError(kHelp, "too many arguments");
    path = arg;
  }
  if (!path) return UsageError(kHelp, "missing FILE");
  if (!*path) return UsageError(kHelp, "empty FILE");

  // Lives to the end of the process, which main() ends without destroying
  // it: freeing every instance one by one would take a good part of the open.
  static StepNcDocument document;
  // Reports made while the tree is built (a retried load) go to stderr.
  if (!OpenForCommand(document, path, logPath, false)) return 1;
  IndentedTextSink sink(stdout);
  const TreeWalkResult walk = BuildInstanceTree(document.m_pFileScope, sink, limits);
  // The last line of a cut tree says so, for whoever reads the output later.
  std::string cut;
  if (walk.cutAtNodes)
    cut = "cut after " + std::to_string(limits.maxNodes) + " nodes (--max-nodes)";
  else if (walk.cutAtDepth)
    cut = "cut below depth " + std::to_string(limits.maxDepth) + " (--max-depth)";
  if (!cut.empty()) std::fprintf(stdout, "... tree %s\n", cut.c_str());
  std::cerr.flush();
  // A tree cut short (a full disk, a closed pipe) must not pass for the tree.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "stepnc: could not write the tree of \"%s\"\n", path);
    return 1;
  }
  if (!cut.empty()) {
    std::fprintf(stderr, "stepnc: the tree of \"%s\" is %s\n", path, cut.c_str());
    return 1;
  }
  return 0;
}
