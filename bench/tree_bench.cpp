// tree_bench: the tree builder's cost per emitted node on a file with deep
// sharing: many workingsteps whose features all refer to one workpiece,
// which rests on a long chain of raw pieces, each with its clamping points.
// Every workingstep repeats the whole chain, so the tree is far larger than
// the file.
//
//   tree_bench [--workingsteps N] [--depth D] [--points K] [FILE]
//
// Without FILE the file is generated in /tmp (and its log beside it) and
// removed afterwards. Reports nodes per second for the full walk and for
// expanding every node one level at a time, as the tree view does, and the
// peak memory before and after: the walk streams to its sink, so the peak
// must not grow with the number of nodes.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace {

bool WriteSharedFile(const char* path, long workingsteps, long depth, long points) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  const long pieces = 10, firstPoint = pieces + depth, firstStep = firstPoint + points;
  std::fprintf(out,
               "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('tree benchmark'),'2;1');\n"
               "FILE_NAME('tree_bench','2026-12-18T12:00:00',(''),(''),'tree_bench','','');\n"
               "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n");
  std::fprintf(out, "#1=PROJECT('tree bench',#2,(#%ld),$,$,$);\n#2=WORKPLAN('plan',(", pieces);
  for (long w = 0; w < workingsteps; ++w) std::fprintf(out, "%s#%ld", w ? "," : "", firstStep + 2 * w);
  std::fprintf(out,
               "),$,$,$);\n#3=PLANE('security plane',#4);\n#4=AXIS2_PLACEMENT_3D('origin',#5,#6,#7);\n"
               "#5=CARTESIAN_POINT('o',(0.0,0.0,0.0));\n#6=DIRECTION('axis',(0.0,0.0,1.0));\n"
               "#7=DIRECTION('reference',(1.0,0.0,0.0));\n");
  std::string clamping;
  for (long i = 0; i < points; ++i) {
    clamping += i ? ",#" : "#";
    clamping += std::to_string(firstPoint + i);
  }
  for (long k = 0; k < depth; ++k) {
    const std::string raw = k + 1 < depth ? std::string("#").append(std::to_string(pieces + k + 1)) : "$";
    std::fprintf(out, "#%ld=WORKPIECE('piece %ld',$,0.01,%s,$,$,(%s));\n", pieces + k, k, raw.c_str(),
                 clamping.c_str());
  }
  for (long i = 0; i < points; ++i)
    std::fprintf(out, "#%ld=CARTESIAN_POINT('p%ld',(%.2f,%.2f,3.0));\n", firstPoint + i, i, i * 0.5, i * -0.25);
  for (long w = 0; w < workingsteps; ++w) {
    const long s = firstStep + 2 * w;
    std::fprintf(out, "#%ld=MACHINING_WORKINGSTEP('ws %ld',#3,#%ld,$,$);\n#%ld=REGION('f %ld',#%ld,(),#4);\n", s, w,
                 s + 1, s + 1, w, pieces);
  }
  std::fprintf(out, "ENDSEC;\nEND-ISO-10303-21;\n");
  return std::fclose(out) == 0;
}

// Counts, and touches the text as a real sink would.
class CountingSink : public TreeNodeSink {
 public:
  TreeNodeHandle InsertNode(TreeNodeHandle, const std::string& text) override {
    bytes += text.size();
    return ++nodes;
  }
  void SetNodeBold(TreeNodeHandle) override { ++bold; }
  long nodes = 0, bold = 0;
  size_t bytes = 0;
};

void ExpandEveryNode(const TreeChildNode& node, std::vector<const cct_Instance*>& ancestors, TreeNodeSink& sink) {
  if (!node.expandable) return;
  const std::vector<TreeChildNode> children = AddChildNodes(node.instance, node.node, sink, ancestors);
  ancestors.push_back(node.instance);
  for (const TreeChildNode& child : children) ExpandEveryNode(child, ancestors, sink);
  ancestors.pop_back();
}

}  // namespace

int main(int argc, char** argv) {
  long workingsteps = 1000, depth = 50, points = 20;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--workingsteps") == 0) {
      workingsteps = std::atol(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--depth") == 0) {
      depth = std::atol(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--points") == 0) {
      points = std::atol(argv[++i]);
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: tree_bench [--workingsteps N] [--depth D] [--points K] [FILE]\n");
      return 2;
    } else {
      file = argv[i];
    }
  }
  if (workingsteps < 1 || depth < 1 || points < 0) {
    std::fprintf(stderr, "tree_bench: N and D must be at least 1, K at least 0\n");
    return 2;
  }

  std::string path;
  if (file) {
    path = file;
  } else {
    path = "/tmp/tree_bench_" + std::to_string(getpid()) + ".stp";
    if (!WriteSharedFile(path.c_str(), workingsteps, depth, points)) {
      std::fprintf(stderr, "tree_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("generated %s: %ld workingsteps sharing a chain of %ld workpieces with %ld points each\n",
                path.c_str(), workingsteps, depth, points);
  }

  RegisterTypes();
  RegisterEntities();
  StepNcDocument document;
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  auto start = std::chrono::steady_clock::now();
  const bool opened = document.OpenStepNcFile(path.c_str());
  std::printf("open: %.3f s, %s\n", Seconds(start), opened ? "opened" : "failed");
  const long peakAfterOpen = PeakRssKb();
  int status = opened ? 0 : 1;

  if (opened) {
    double best = 0;
    CountingSink walked;
    for (int run = 0; run < 3; ++run) {
      CountingSink sink;
      start = std::chrono::steady_clock::now();
      BuildInstanceTree(document.m_pFileScope, sink);
      const double t = Seconds(start);
      if (run == 0 || t < best) best = t;
      walked = sink;
    }
    std::printf("full walk: %ld nodes (%ld bold, %zu text bytes) in %.3f s: %.2f million nodes/s\n", walked.nodes,
                walked.bold, walked.bytes, best, walked.nodes / best / 1e6);

    CountingSink expanded;
    start = std::chrono::steady_clock::now();
    std::vector<const cct_Instance*> ancestors;
    if (const cct_Type* root = FindProjectInstance(document.m_pFileScope))
      ExpandEveryNode(AddInstanceNodeOnly(root, 0, expanded), ancestors, expanded);
    const double t = Seconds(start);
    std::printf("one level at a time: %ld nodes in %.3f s: %.2f million nodes/s\n", expanded.nodes, t,
                expanded.nodes / t / 1e6);
    if (expanded.nodes != walked.nodes) {
      std::fprintf(stderr, "tree_bench: the two walks emitted different trees\n");
      status = 1;
    }
    std::printf("peak memory: %ld KB after the open, %ld KB after the walks\n", peakAfterOpen, PeakRssKb());
  }

  if (!file) {
    std::remove(path.c_str());
    std::remove((path + ".log").c_str());
  }
  return status;
}
