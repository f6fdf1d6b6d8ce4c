// Fuzz target: the whole open of a file as the driver runs it. The input is
// written to a file of the process's own and opened through the pipeline
// (header, scan, every instance loaded and checked, the log beside the
// input), the tree of its project is built into a sink that only counts,
// and the scope is written back sorted; what is written must open again
// and write the same bytes when the open reported nothing. The log must end with the banner of the result and hold an
// error when the open failed; the log and the tree must not depend on whether the scan takes
// plain definitions at once or leaves every one to the parser, nor on how
// many bytes the input file hands out at once; a difference aborts the
// run, as a crash would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "part21/parser_actions.h"
#include "runtime/input_file.h"
#include "part21/step_file.h"
#include "runtime/scope.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace {

constexpr size_t kMaxTreeNodes = 100000;

// Keeps nothing of the tree but its size and a hash over every node's
// text, level and boldness, in the order the nodes arrive. A handle is the
// node's level + 1.
class CountingSink : public TreeNodeSink {
 public:
  TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string& text) override {
    ++nodes;
    Mix(parent);
    for (unsigned char c : text) Mix(c);
    return parent + 1;
  }
  void SetNodeBold(TreeNodeHandle node) override { Mix(~node); }

  uint64_t nodes = 0;
  uint64_t hash = 1469598103934665603ull;

 private:
  void Mix(uint64_t v) { hash = (hash ^ v) * 1099511628211ull; }
};

std::string ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Opened {
  std::string trace;    // the log, the tree's size and hash, the scope written
  std::string written;  // the scope written sorted, when the file opened
};

Opened Open(const char* path, bool quickScan) {
  p21_SetScanFastPath(quickScan);
  Opened result;
  {
    StepNcDocument document;
    document.SetStreamAfterOpen(&fuzz::Discard());
    const bool opened = document.OpenStepNcFile(path);
    result.trace = ReadLog(document.m_strLogPath);
    // The log closes with the banner of the result, and an open never
    // fails without saying why.
    if (!result.trace.ends_with(LogBannerText(path, opened)) ||
        (!opened && result.trace.find("\nError: ") == std::string::npos)) {
      std::fprintf(stderr, "stepnc fuzz: the open %s with this log:\n%s\n", opened ? "succeeded" : "failed",
                   result.trace.c_str());
      std::abort();
    }
    if (opened) {
      // Shared subtrees repeat, so a small input can have a tree of any
      // size; the walk stops where the driver's --max-nodes would.
      CountingSink sink;
      TreeLimits limits;
      limits.maxNodes = kMaxTreeNodes;
      const TreeWalkResult walk = BuildInstanceTree(document.m_pFileScope, sink, limits);
      result.trace += "\ntree: " + std::to_string(sink.nodes) + " nodes, hash " + std::to_string(sink.hash) +
                      (walk.cutAtNodes ? ", cut" : "");
      // Whatever an open keeps must write, as `stepnc write --sorted` does.
      std::ostringstream os;
      document.m_pReader->WriteP21(os, 1, 0);
      result.written = os.str();
      result.trace += "\nwritten" + std::string(os ? "" : " (failed)") + ":\n" + result.written;
    }
  }
  p21_SetScanFastPath(true);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpReading();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::Scratch().Write(data, size);
  const Opened quick = Open(path, true);
  cct_InputFile::SetReadWindow(fuzz::SmallWindow(data, size));
  const Opened parsed = Open(path, false);
  cct_InputFile::SetReadWindow(0);
  fuzz::MustAgree("the open differs without the scan's quick path, in small windows", quick.trace, parsed.trace);
  // What is written opens again and writes the same bytes, where the open
  // reported nothing: what a report mended (a list element that could not
  // be taken, say) need not survive a second reading.
  const bool reported = quick.trace.find("\nError: ") != std::string::npos ||
                        quick.trace.find("\nWarning: ") != std::string::npos;
  if (!quick.written.empty() && !reported) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(quick.written.data());
    const Opened again = Open(fuzz::Scratch().Write(bytes, quick.written.size()), true);
    fuzz::MustAgree("what was written writes otherwise when opened again", quick.written, again.written);
  }
  fuzz::Scratch().Remove();
  return 0;
}
