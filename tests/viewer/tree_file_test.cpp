// The tree builder on whole exchange files, read by the open pipeline
// against the compiled schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "recording_sink.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace fs = std::filesystem;

namespace {

// A copy of the file in a private directory, since the open writes its log
// beside the file it reads.
class OpenedCopy {
  ScratchDir dir_;  // first: it outlives the document reading from it

 public:
  explicit OpenedCopy(const fs::path& source) {
    RegisterTypes();
    RegisterEntities();
    const std::string path = dir_.Path(source.filename().string());
    fs::copy_file(source, path);
    document.SetStreamAfterOpen(std::cerr.rdbuf());
    opened = document.OpenStepNcFile(path.c_str());
  }

  StepNcDocument document;
  bool opened = false;
};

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
