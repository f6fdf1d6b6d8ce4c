// The tree builder on whole exchange files, read by the open pipeline
// against the compiled schema.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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
 public:
  explicit OpenedCopy(const fs::path& source) {
    RegisterTypes();
    RegisterEntities();
    char pattern[] = "/tmp/stepnc-tree-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? fs::path(pattern) : fs::temp_directory_path();
    path_ = dir_ / source.filename();
    fs::copy_file(source, path_, fs::copy_options::overwrite_existing);
    document.SetStreamAfterOpen(std::cerr.rdbuf());
    opened = document.OpenStepNcFile(path_.c_str());
  }
  ~OpenedCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  StepNcDocument document;
  bool opened = false;

 private:
  fs::path dir_;
  fs::path path_;
};

const char* const kProjectTree = R"(*#5=project
  its_id: Element ist nicht gesetzt!
  main_workplan
    *#6=workplan
      its_id: plan
      its_elements
        *#10=machining_workingstep
          its_id: ws1
          its_secplane
            *#40=plane
              name: sec
              position
                *#41=axis2_placement_3d
                  name: a
                  location
                    *#20=cartesian_point
                      name: c
                      coordinates
                        coordinates [1]: 1.0000
                        coordinates [2]: 2.5000
                        coordinates [3]: -3.0000
                  axis
                  ref_direction
          its_feature
            *#12=region
              its_id: f1
              its_workpiece
                *#7=workpiece
                  its_id: shared
                  its_material
                  global_tolerance: 0.0500
                  its_rawpiece
                    *#7=workpiece
                  its_geometry
                  its_bounding_geometry: Type? "bounding_geometry_select"
                  clamping_positions
                    *#20=cartesian_point
                      name: c
                      coordinates
                        coordinates [1]: 1.0000
                        coordinates [2]: 2.5000
                        coordinates [3]: -3.0000
              its_operations
              feature_placement
          its_operation
          its_effect
        *#11=machining_workingstep
          its_id: ws2
          its_secplane
            *#40=plane
              name: sec
              position
                *#41=axis2_placement_3d
                  name: a
                  location
                    *#20=cartesian_point
                      name: c
                      coordinates
                        coordinates [1]: 1.0000
                        coordinates [2]: 2.5000
                        coordinates [3]: -3.0000
                  axis
                  ref_direction
          its_feature
            *#13=region
              its_id: f2
              its_workpiece
                *#7=workpiece
                  its_id: shared
                  its_material
                  global_tolerance: 0.0500
                  its_rawpiece
                    *#7=workpiece
                  its_geometry
                  its_bounding_geometry: Type? "bounding_geometry_select"
                  clamping_positions
                    *#20=cartesian_point
                      name: c
                      coordinates
                        coordinates [1]: 1.0000
                        coordinates [2]: 2.5000
                        coordinates [3]: -3.0000
              its_operations
              feature_placement
          its_operation
          its_effect
      its_channel
      its_setup
      its_effect
  its_workpieces
    *#8=workpiece
      its_id: second
      its_material
      global_tolerance: Element ist nicht gesetzt!
      its_rawpiece
      its_geometry
      its_bounding_geometry: Element ist nicht gesetzt!
      clamping_positions
    *#7=workpiece
      its_id: shared
      its_material
      global_tolerance: 0.0500
      its_rawpiece
        *#7=workpiece
      its_geometry
      its_bounding_geometry: Type? "bounding_geometry_select"
      clamping_positions
        *#20=cartesian_point
          name: c
          coordinates
            coordinates [1]: 1.0000
            coordinates [2]: 2.5000
            coordinates [3]: -3.0000
  its_owner
  its_release
  its_status
)";

// The fixture holds, in this order, an entity the schema does not know,
// project #5 with an unset its_id, and a second project #9 that is not
// shown. Workpiece #7 is its own raw piece and is shared by both
// workingsteps and the project.
TEST(TreeFromFile, FirstProjectWithSharingAndACycle) {
  OpenedCopy file(fs::path(STEPNC_FIXTURES) / "tree_project.stp");
  ASSERT_TRUE(file.opened);
  RecordingSink sink;
  BuildInstanceTree(file.document.m_pFileScope, sink);
  EXPECT_TRUE(sink.TreeOrder());
  EXPECT_EQ(sink.Dump(), kProjectTree);
}

TEST(TreeFromFile, FileWithoutProjectGivesAnEmptyTree) {
  OpenedCopy file(fs::path(STEPNC_FIXTURES) / "tree_no_project.stp");
  ASSERT_TRUE(file.opened);
  RecordingSink sink;
  BuildInstanceTree(file.document.m_pFileScope, sink);
  EXPECT_TRUE(sink.nodes.empty());
}

// Names whose instance failed to load are loaded once more whenever the
// tree meets them, and report again; kept out of the test's output.
class QuietReports {
 public:
  QuietReports() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~QuietReports() { std::cerr.rdbuf(saved_); }
  QuietReports(const QuietReports&) = delete;
  QuietReports& operator=(const QuietReports&) = delete;

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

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
      QuietReports quiet;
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
