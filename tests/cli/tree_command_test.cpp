// stepnc tree run as a user does: the open with its log, then the tree on
// standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/scratch.h"
#include "viewer/open_pipeline.h"

namespace {

class TreeCommandTest : public ::testing::Test {
 protected:
  // The exit status; standard output and error land in out and err, unless
  // standard output goes to the device given.
  int Tree(const std::string& args, const char* device = nullptr) {
    const std::string outPath = device ? device : dir_.Path("out");
    const std::string command =
        std::string(STEPNC_BIN) + "/stepnc tree " + args + " >" + outPath + " 2>" + dir_.Path("err") + " </dev/null";
    const int raw = std::system(command.c_str());
    out = device ? "" : ReadWholeFile(outPath);
    err = ReadWholeFile(dir_.Path("err"));
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Fixture(const char* name) {
    const std::string path = dir_.Path(name);
    std::filesystem::copy_file(std::string(STEPNC_FIXTURES) + "/" + name, path);
    return path;
  }
  std::string Log(const std::string& path) { return ReadWholeFile(path + ".log"); }

  ScratchDir dir_;
  std::string out, err;
};

TEST_F(TreeCommandTest, PrintsTheTreeIndentedAfterWritingTheLog) {
  const std::string path = Fixture("tree_project.stp");
  EXPECT_EQ(Tree(path), 0);
  EXPECT_EQ(out, ReadWholeFile(std::string(STEPNC_FIXTURES) + "/tree_project.tree"));
  EXPECT_EQ(err, "");
  const std::string log = Log(path);
  EXPECT_TRUE(log.starts_with(LogHeaderText(path.c_str()))) << log;
  EXPECT_NE(log.find("The entity 'gear_box' is not defined"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(LogBannerText(path.c_str(), true))) << log;
}

TEST_F(TreeCommandTest, FileWithoutProjectPrintsNothing) {
  EXPECT_EQ(Tree(Fixture("tree_no_project.stp")), 0);
  EXPECT_EQ(out, "");
}

TEST_F(TreeCommandTest, FailedOpenPrintsNoTree) {
  const std::string path = dir_.Write("broken.stp", "ISO-10303-21;\nHEADER;\nFILE_NAME(;\nENDSEC;\n");
  EXPECT_EQ(Tree(path), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Could not open \"" + path + "\"; log: \"" + path + ".log\"\n");
  EXPECT_TRUE(Log(path).ends_with(LogBannerText(path.c_str(), false)));
}

TEST_F(TreeCommandTest, TreeThatCannotBeWrittenFails) {
  const std::string path = Fixture("tree_project.stp");
  EXPECT_EQ(Tree(path, "/dev/full"), 1);
  EXPECT_EQ(err, "stepnc: could not write the tree of \"" + path + "\"\n");
}

TEST_F(TreeCommandTest, UsageErrors) {
  EXPECT_EQ(Tree(""), 2);
  EXPECT_EQ(err, "stepnc: missing FILE\nusage: stepnc tree FILE\n");
  EXPECT_EQ(Tree("a.stp b.stp"), 2);
  EXPECT_EQ(err, "stepnc: too many arguments\nusage: stepnc tree FILE\n");
  EXPECT_EQ(Tree("--depth a.stp"), 2);
  EXPECT_EQ(err, "stepnc: unknown option '--depth'\nusage: stepnc tree FILE\n");
}

}  // namespace
