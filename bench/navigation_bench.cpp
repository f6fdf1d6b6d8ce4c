// navigation_bench: what moving around an opened file costs.
//   - the index of references: the time to build it and the bytes it holds
//     per reference (the index's own count of what it reserved, and the
//     growth of the process's resident memory while it is built);
//   - referenced-by: the time to list the referrers of an instance, for
//     instances spread over the file and for the most referred one;
//   - go to #id: the time to find the way to an instance's first node in
//     the tree, for instances spread over the file, the last one the walk
//     reaches among them.
// On the file given (the generated million instances by default, which has
// no project: nothing shows in its tree) and on a generated project of as
// many instances, where a workplan lists every workingstep and all of them
// share one workpiece.
//
//   navigation_bench [--file FILE] [--instances N] [--queries Q] [--work DIR]
//
// Figures are printed one per line: medians and maxima over the queries.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "project_file.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/instance_details.h"
#include "viewer/navigation.h"
#include "viewer/open_pipeline.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void Measure(const char* label, const std::string& file, const std::string& work, int queries) {
  StepNcDocument document;
  // The standard error stream stays pointed at it to the end of the process.
  static std::ostringstream quiet;
  document.SetStreamAfterOpen(quiet.rdbuf());
  document.ChooseLogPath(work + "/navigation_bench.log");
  if (!document.OpenStepNcFile(file.c_str())) {
    std::fprintf(stderr, "navigation_bench: could not open %s\n", file.c_str());
    std::exit(1);
  }
  const cct_FileScope& scope = *document.m_pFileScope;
  InstanceNavigation navigation(&scope);
  const long long rssBefore = StatusBytes("VmRSS:");
  auto start = Clock::now();
  const ReferenceIndex* index = navigation.References();
  const double build = Seconds(start);
  const long long rssAfter = StatusBytes("VmRSS:");
  const double count = static_cast<double>(std::max<size_t>(1, index->Count()));
  std::printf("%s: %lld instances, %zu references\n", label, static_cast<long long>(scope.Count()), index->Count());
  std::printf("%s: index built in %.1f ms\n", label, build * 1e3);
  std::printf("%s: index bytes per reference (reserved): %.2f\n", label, index->MemoryUsed() / count);
  std::printf("%s: index bytes per reference (resident growth): %.2f\n", label, (rssAfter - rssBefore) / count);

  // Instances spread evenly over the file, and the most referred one.
  std::vector<const cct_ScopeEntry*> targets;
  const int64_t n = scope.Count();
  for (int q = 0; q < queries; ++q) targets.push_back(scope.EntryAt((n - 1) * q / std::max(1, queries - 1)));
  const cct_ScopeEntry* most = nullptr;
  for (int64_t k = 0; k < n; ++k)
    if (!most || index->ReferencesTo(scope.EntryAt(k)).size() > index->ReferencesTo(most).size())
      most = scope.EntryAt(k);

  // Referenced-by as the viewer's list takes it: the referrers in a list
  // of its own, their texts made for the rows shown (the first 50).
  auto listReferrers = [&](const cct_ScopeEntry* target) {
    const ReferenceIndex::Range range = index->ReferencesTo(target);
    std::vector<ReferenceFrom> rows(range.begin(), range.end());
    std::vector<std::string> shown;
    for (size_t r = 0; r < rows.size() && r < 50; ++r) {
      const auto* source = static_cast<const cct_Instance*>(rows[r].source->instance);
      const char* attribute = source->AttributeName(rows[r].attribute);
      shown.push_back(ReferenceText(rows[r].source) + "." + (attribute ? attribute : "?"));
    }
    return rows.size();
  };
  std::vector<double> refs;
  for (const cct_ScopeEntry* target : targets) {
    start = Clock::now();
    listReferrers(target);
    refs.push_back(Seconds(start) * 1e3);
  }
  std::printf("%s: referenced-by, median %.3f ms, max %.3f ms over %d instances\n", label, Median(refs), Max(refs),
              queries);
  start = Clock::now();
  const size_t mostCount = listReferrers(most);
  std::printf("%s: referenced-by of #%s (%zu referrers): %.3f ms\n", label, most->name, mostCount,
              Seconds(start) * 1e3);

  std::vector<double> ways;
  size_t shown = 0, longest = 0;
  for (const cct_ScopeEntry* target : targets) {
    const cct_Instance* instance = navigation.InstanceNamed(target->name);
    start = Clock::now();
    const std::vector<const cct_Instance*> way = navigation.PathTo(instance);
    ways.push_back(Seconds(start) * 1e3);
    shown += !way.empty();
    longest = std::max(longest, way.size());
  }
  std::printf("%s: go to #id, median %.3f ms, max %.3f ms over %d instances (%zu in the tree, ways up to %zu)\n",
              label, Median(ways), Max(ways), queries, shown, longest);
  start = Clock::now();
  const size_t sharedWay = navigation.PathTo(navigation.InstanceNamed(most->name)).size();
  std::printf("%s: go to #%s: %.3f ms (way of %zu)\n", label, most->name, Seconds(start) * 1e3, sharedWay);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = "/work/baseline/files/bench1m.stp";
  long instances = 1000000;
  int queries = 101;
  std::string work = fs::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--file")) file = argv[i + 1];
    else if (!std::strcmp(argv[i], "--instances")) instances = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--queries")) queries = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
  }
  RegisterTypes();
  RegisterEntities();
  if (!file.empty() && fs::exists(file)) Measure("file", file, work, queries);
  if (instances > 0) {
    const std::string project = work + "/navigation_bench_project.stp";
    if (!WriteProjectFile(project, instances)) {
      std::fprintf(stderr, "navigation_bench: could not write %s\n", project.c_str());
      return 1;
    }
    Measure("project", project, work, queries);
    fs::remove(project);
  }
  fs::remove(work + "/navigation_bench.log");
  return 0;
}
