// The search for an instance's first node against the full walk of the
// tree builder: for every instance of a file, the path the search gives,
// with and without the index to narrow it, is the path of the first node
// the walk emits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "opened_copy.h"
#include "recording_sink.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/first_occurrence.h"
#include "viewer/navigation.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace fs = std::filesystem;

namespace {

using NamePath = std::vector<std::string>;

// "#12=workplan" -> "12"
std::string NameOfNode(const std::string& text) { return text.substr(1, text.find('=') - 1); }

// For each instance the walk shows, the names on the way to its first
// node, root first.
std::map<std::string, NamePath> FirstNodesOfTheWalk(const RecordingSink& sink) {
  std::map<std::string, NamePath> first;
  for (size_t i = 0; i < sink.nodes.size(); ++i) {
    if (!sink.nodes[i].bold) continue;
    const std::string name = NameOfNode(sink.nodes[i].text);
    if (first.count(name)) continue;
    NamePath path;
    for (TreeNodeHandle at = i + 1; at; at = sink.nodes[at - 1].parent)
      if (sink.nodes[at - 1].bold) path.insert(path.begin(), NameOfNode(sink.nodes[at - 1].text));
    first[name] = path;
  }
  return first;
}

NamePath NamesOf(const std::vector<const cct_Instance*>& path) {
  NamePath names;
  for (const cct_Instance* instance : path) names.push_back(instance->InstanceName());
  return names;
}

// Compares the search with the walk for every instance of the file. A walk
// cut at its node budget still decides every instance it reached.
void ExpectFirstNodesOfTheWalk(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  OpenedCopy copy(file);
  ASSERT_TRUE(copy.opened);
  RecordingSink sink;
  const TreeWalkResult walk = BuildInstanceTree(copy.document.m_pFileScope, sink, {0, 400000});
  const std::map<std::string, NamePath> first = FirstNodesOfTheWalk(sink);
  cct_Scope::Iterator it;
  copy.document.m_pFileScope->Begin(it);
  InstanceNavigation navigation(copy.document.m_pFileScope);
  int compared = 0;
  while (const cct_ScopeEntry* entry = copy.document.m_pFileScope->List(it)) {
    if (!entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) continue;
    const auto* instance = static_cast<const cct_Instance*>(entry->instance);
    const auto found = first.find(entry->name);
    if (found == first.end() && walk.cutAtNodes) continue;
    const NamePath expected = found == first.end() ? NamePath{} : found->second;
    EXPECT_EQ(NamesOf(PathToFirstOccurrence(copy.document.m_pFileScope, instance)), expected) << "#" << entry->name;
    // Walking only what the index says may lead there finds the same way.
    EXPECT_EQ(NamesOf(navigation.PathTo(instance)), expected) << "#" << entry->name << " through the index";
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace

// tree_project.stp shares a workpiece between the project and two
// workingsteps and has a cycle; tree_shared_levels.stp repeats each of ten
// levels twice, a tree of two thousand nodes over eleven instances.
TEST(FirstOccurrence, FollowsTheWalkOnSharedAndCyclicFixtures) {
  for (const char* name : {"tree_project.stp", "tree_shared_levels.stp", "show_values.stp"})
    ExpectFirstNodesOfTheWalk(fs::path(STEPNC_FIXTURES) / name);
  ExpectFirstNodesOfTheWalk(fs::path(STEPNC_EXAMPLES) / "pocket_and_holes.stp");
}

TEST(FirstOccurrence, FollowsTheWalkOnTheSampleFiles) {
  const fs::path corpus(STEPNC_CORPUS);
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no sample files at " << corpus;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".stp") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) ExpectFirstNodesOfTheWalk(file);
}

TEST(FirstOccurrence, NothingForANullTargetOrAFileWithoutProject) {
  OpenedCopy copy(fs::path(STEPNC_FIXTURES) / "tree_no_project.stp");
  ASSERT_TRUE(copy.opened);
  EXPECT_TRUE(PathToFirstOccurrence(copy.document.m_pFileScope, nullptr).empty());
  cct_Scope::Iterator it;
  copy.document.m_pFileScope->Begin(it);
  while (const cct_ScopeEntry* entry = copy.document.m_pFileScope->List(it)) {
    if (!entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) continue;
    EXPECT_TRUE(
        PathToFirstOccurrence(copy.document.m_pFileScope, static_cast<const cct_Instance*>(entry->instance)).empty());
  }
}
