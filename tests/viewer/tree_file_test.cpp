// The tree builder on whole exchange files, read by the open pipeline
// against the compiled schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "opened_copy.h"
#include "recording_sink.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace fs = std::filesystem;

namespace {

// The fixture holds, in this order, an entity the schema does not know,
// project #5 with an unset its_id, and a second project #9 that is not
// shown. Workpiece #7 is its own raw piece and is shared by both
// workingsteps and the project. tree_project.tree is the tree as the
// driver prints it, without the bold marks.
TEST(TreeFromFile, FirstProjectWithSharingAndACycle) {
  OpenedCopy file(fs::path(STEPNC_FIXTURES) / "tree_project.stp");
  ASSERT_TRUE(file.opened);
  RecordingSink sink;
  BuildInstanceTree(file.document.m_pFileScope, sink);
  EXPECT_TRUE(sink.TreeOrder());
  std::string plain;
  for (const RecordingSink::Node& n : sink.nodes) {
    EXPECT_EQ(n.bold, n.text[0] == '#') << n.text;
    plain += std::string(2 * n.depth, ' ') + n.text + "\n";
  }
  EXPECT_EQ(plain, ReadWholeFile(std::string(STEPNC_FIXTURES) + "/tree_project.tree"));
}

TEST(TreeFromFile, FileWithoutProjectGivesAnEmptyTree) {
  OpenedCopy file(fs::path(STEPNC_FIXTURES) / "tree_no_project.stp");
  ASSERT_TRUE(file.opened);
  RecordingSink sink;
  BuildInstanceTree(file.document.m_pFileScope, sink);
  EXPECT_TRUE(sink.nodes.empty());
}

// The fixture gives the restricted area of a set-up and the elements of a
// compound feature as selects around a select of the instance, each
// instance defined after the one that selects it. They read as if the
// instance were given directly: the log stays empty, and the tree is that
// of the same file without the wrapping selects.
TEST(TreeFromFile, SelectsGivenAsSelectsReadAsTheirMembers) {
  const fs::path fixture = fs::path(STEPNC_FIXTURES) / "nested_selects.stp";
  std::string plain = ReadWholeFile(fixture.string());
  const std::pair<std::string, std::string> unwrapped[] = {
      {"RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#42))", "#42"},
      {"(COMPOUND_FEATURE_SELECT(#10),COMPOUND_FEATURE_SELECT(#51))", "(#10,#51)"},
  };
  for (const auto& [wrapped, direct] : unwrapped) {
    const size_t at = plain.find(wrapped);
    ASSERT_NE(at, std::string::npos) << wrapped;
    plain.replace(at, wrapped.size(), direct);
  }
  ScratchDir dir;
  std::vector<std::string> trees;
  for (const fs::path& source : {fixture, fs::path(dir.Write("plain.stp", plain))}) {
    SCOPED_TRACE(source.filename().string());
    OpenedCopy file(source);
    ASSERT_TRUE(file.opened);
    const std::string path = file.document.m_strLogPath.substr(0, file.document.m_strLogPath.size() - 4);
    EXPECT_EQ(ReadWholeFile(file.document.m_strLogPath), LogHeaderText(path.c_str()) + LogBannerText(path.c_str(), true));
    RecordingSink sink;
    BuildInstanceTree(file.document.m_pFileScope, sink);
    std::string tree;
    for (const RecordingSink::Node& n : sink.nodes) tree += std::string(2 * n.depth, ' ') + n.text + "\n";
    trees.push_back(tree);
  }
  EXPECT_TRUE(trees[0].starts_with("#1=project\n")) << trees[0];
  EXPECT_EQ(trees[0], trees[1]);
}

// A bounded walk is the whole walk with the nodes beyond its bounds left
// out, and tells what it left out; the tree view's one-level expansion
// knows no bounds.
TEST(TreeFromFile, BoundedWalkIsTheWholeWalkCut) {
  for (const char* fixture : {"tree_project.stp", "tree_shared_levels.stp"}) {
    SCOPED_TRACE(fixture);
    OpenedCopy file(fs::path(STEPNC_FIXTURES) / fixture);
    ASSERT_TRUE(file.opened);
    const cct_FileScope* scope = file.document.m_pFileScope;
    RecordingSink whole;
    BuildInstanceTree(scope, whole);
    const size_t all = whole.nodes.size();
    for (size_t depth = 0; depth <= 24; ++depth) {
      std::vector<std::string> shallow;  // the whole walk down to depth
      for (const RecordingSink::Node& n : whole.nodes)
        if (depth == 0 || static_cast<size_t>(n.depth) < depth)
          shallow.push_back(std::string(2 * n.depth, ' ') + n.text);
      for (size_t nodes : {size_t{0}, size_t{1}, size_t{7}, all - 1, all}) {
        SCOPED_TRACE("depth " + std::to_string(depth) + ", nodes " + std::to_string(nodes));
        RecordingSink cut;
        const TreeWalkResult result = BuildInstanceTree(scope, cut, {depth, nodes});
        std::vector<std::string> expected = shallow;
        if (nodes != 0 && expected.size() > nodes) expected.resize(nodes);
        std::vector<std::string> got;
        for (const RecordingSink::Node& n : cut.nodes) got.push_back(std::string(2 * n.depth, ' ') + n.text);
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(cut.TreeOrder());
        EXPECT_EQ(result.nodes, expected.size());
        EXPECT_EQ(result.cutAtNodes, nodes != 0 && shallow.size() > nodes);
        if (nodes == 0) {
          EXPECT_EQ(result.cutAtDepth, shallow.size() < all);
        }
      }
    }
  }
}

// Counts the nodes and their deepest level, and keeps nothing.
class CountingSink : public TreeNodeSink {
 public:
  TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string&) override {
    const TreeNodeHandle depth = parent ? depths_[parent - 1] + 1 : 0;
    depths_.push_back(depth);
    deepest = std::max(deepest, depth);
    return depths_.size();
  }
  void SetNodeBold(TreeNodeHandle) override {}
  size_t nodes() const { return depths_.size(); }
  TreeNodeHandle deepest = 0;

 private:
  std::vector<TreeNodeHandle> depths_;
};

// A chain of workpieces, each the raw piece of the one before, read from a
// real file: neither the open nor the walk goes down it on the call stack.
TEST(TreeFromFile, LongChainInAFileIsWalkedWhole) {
  constexpr long kChain = 100000;
  ScratchDir dir;
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('c','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n#1=PROJECT('p',#2,(#3),$,$,$);\n#2=WORKPLAN('w',(),$,$,$);\n";
  for (long k = 3; k < kChain + 3; ++k)
    text += "#" + std::to_string(k) + "=WORKPIECE('w',$,$," + (k + 1 < kChain + 3 ? "#" + std::to_string(k + 1) : "$") +
            ",$,$,());\n";
  text += "ENDSEC;\nEND-ISO-10303-21;\n";
  OpenedCopy file(dir.Write("chain.stp", text));
  ASSERT_TRUE(file.opened);
  CountingSink sink;
  BuildInstanceTree(file.document.m_pFileScope, sink);
  // The project, its six attributes, the workplan with its five, and each
  // workpiece with its seven.
  EXPECT_EQ(sink.nodes(), 13u + 8u * kChain);
  EXPECT_EQ(sink.deepest, 2u * kChain + 1);
}

// On every real file: the tree in the order the driver prints it, and the
// same tree built one level at a time for the tree view.
TEST(TreeFromFile, RealFilesGiveTheSameTreeWalkedOrExpanded) {
  if (!fs::is_directory(STEPNC_CORPUS)) GTEST_SKIP() << "no sample files in " << STEPNC_CORPUS;
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(STEPNC_CORPUS)) {
    if (entry.path().extension() != ".stp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    OpenedCopy file(entry.path());
    if (!file.opened) continue;
    ++files;
    RecordingSink walked, expanded;
    {
      // Names whose instance failed to load are loaded once more whenever
      // the tree meets them, and report again.
      CapturedReports quiet;
      BuildInstanceTree(file.document.m_pFileScope, walked);
      ExpandEveryNode(FindProjectInstance(file.document.m_pFileScope), expanded);
    }
    EXPECT_TRUE(walked.TreeOrder());
    ASSERT_FALSE(walked.nodes.empty());
    EXPECT_TRUE(walked.nodes[0].text.ends_with("=project")) << walked.nodes[0].text;
    EXPECT_EQ(walked.TreeLines(), expanded.TreeLines());
  }
  EXPECT_GT(files, 0);
}

}  // namespace
