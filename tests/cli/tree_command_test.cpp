// stepnc tree run as a user does: the open with its log, then the tree on
// standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/scratch.h"
#include "viewer/open_pipeline.h"

namespace {

// Runs stepnc tree through the shell and checks three results together: the printed tree, the
// messages on standard error and the log written beside the input. Fixture copies an input into
// the scratch directory, Tree runs the command and refills out and err, and Log reads the log
// back. The expected log header and banner come from the viewer's own LogHeaderText and
// LogBannerText, so their wording is not fixed here. The last test derives its expected cut trees
// from one uncut run.
class TreeCommandTest : public ::testing::Test {
 protected:
  // The exit status; standard output and error land in out and err, unless
  // standard output goes to the device given.
  int Tree(const std::string& args, const char* device = nullptr) {
    const std::string outPath = device ? device : dir_.Path("out");
    const std::string command =
        std::string(STEPNC_BIN) + "/stepnc tree " + args + " >" + outPath + " 2>" + dir_.Path("err") + " </dev/null";
    const int raw = std::system(command.c_str());
    // A device is not read back: /dev/full, the one used here, yields zero bytes without end when
    // read.
    out = device ? "" : ReadWholeFile(outPath);
    err = ReadWholeFile(dir_.Path("err"));
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // Works on a copy because the log goes next to the input, which would otherwise litter the
  // fixture directory. copy_file throws if the target exists, so a test can fetch a given name
  // once.
  std::string Fixture(const char* name) {
    const std::string path = dir_.Path(name);
    std::filesystem::copy_file(std::string(STEPNC_FIXTURES) + "/" + name, path);
    return path;
  }
  std::string Log(const std::string& path) { return ReadWholeFile(path + ".log"); }

  ScratchDir dir_;
  std::string out, err;
};

// The log opens with the header and closes with the success banner, with the reports of reading
// between them. An unknown entity is told only there: standard error stays empty and the status is
// 0.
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

// The header breaks off inside FILE_NAME, so the open fails. The log is still completed, now with
// the banner for failure, and the message on standard error points to it.
TEST_F(TreeCommandTest, FailedOpenPrintsNoTree) {
  const std::string path = dir_.Write("broken.stp", "ISO-10303-21;\nHEADER;\nFILE_NAME(;\nENDSEC;\n");
  EXPECT_EQ(Tree(path), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Could not open \"" + path + "\"; log: \"" + path + ".log\"\n");
  EXPECT_TRUE(Log(path).ends_with(LogBannerText(path.c_str(), false)));
}

// Writes to /dev/full fail with "no space left" on Linux. The file opens well here, so the status
// of 1 comes from the output alone.
TEST_F(TreeCommandTest, TreeThatCannotBeWrittenFails) {
  const std::string path = Fixture("tree_project.stp");
  EXPECT_EQ(Tree(path, "/dev/full"), 1);
  EXPECT_EQ(err, "stepnc: could not write the tree of \"" + path + "\"\n");
}

TEST_F(TreeCommandTest, UsageErrors) {
  const std::string usage = "usage: stepnc tree [--log LOG] [--max-depth N] [--max-nodes N] FILE\n";
  // The quoted pair '' reaches the program as an empty argument, which is a different mistake from
  // giving none. Options are accepted before or after FILE, with the value as the next word or
  // after =. No a.stp is created: these mistakes are reported before any file is opened.
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"", "stepnc: missing FILE\n"},
      {"''", "stepnc: empty FILE\n"},
      {"a.stp b.stp", "stepnc: too many arguments\n"},
      {"--depth a.stp", "stepnc: unknown option '--depth'\n"},
      {"a.stp --max-depth", "stepnc: missing N after '--max-depth'\n"},
      {"--max-depth 0 a.stp", "stepnc: N must be a whole number from 1, not '0'\n"},
      {"--max-nodes=-3 a.stp", "stepnc: N must be a whole number from 1, not '-3'\n"},
      {"--max-nodes 5x a.stp", "stepnc: N must be a whole number from 1, not '5x'\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tree(c.args), 2) << c.args;
    EXPECT_EQ(err, c.err + usage) << c.args;
  }
}

// Ten levels, each referring twice to the next: the whole tree has 6145
// lines, its deepest on level 22. A bound that cuts anything ends the tree
// with a line saying so and exits 1; one that cuts nothing changes nothing.
TEST_F(TreeCommandTest, BoundsCutTheTreeAndSaySo) {
  const std::string path = Fixture("tree_shared_levels.stp");
  ASSERT_EQ(Tree(path), 0);
  // Kept as a copy, since the runs below overwrite out.
  const std::string whole = out;
  auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  ASSERT_EQ(lines(whole), 6145);
  EXPECT_TRUE(Log(path).ends_with(LogBannerText(path.c_str(), true)));
  // The lines of the whole tree down to depth (0: all), at most count.
  auto wholeTree = [&](size_t depth, long count) {
    std::string text;
    for (size_t from = 0, end; count > 0 && from < whole.size(); from = end) {
      // Steps past the newline so that it stays part of the line. The text must end in a newline,
      // because npos + 1 would wrap to 0 and start over.
      end = whole.find('\n', from) + 1;
      // Two spaces of indent make one level, counted from 1: a line with 4 spaces is on level 4 /
      // 2 + 1 = 3 and is skipped for depth 2. Skipped lines do not use up count, so the node limit
      // applies to what the depth limit leaves.
      if (depth && (whole.find_first_not_of(' ', from) - from) / 2 + 1 > depth) continue;
      text += whole.substr(from, end - from);
      --count;
    }
    return text;
  };
  const long all = 6145;
  // The bounds are tried on both sides of the edge: 6145 nodes and depth 22 just fit, 6144 and 21
  // just cut. With both limits given, the message names the node limit that ended the tree.
  const struct {
    std::string args;
    size_t depth;
    long nodes;
    std::string cut;  // what the last line and stderr say, or nothing
  } cases[] = {
      {"--max-nodes 6145", 0, all, ""},
      {"--max-depth 22", 0, all, ""},
      {"--max-nodes 6144", 0, 6144, "cut after 6144 nodes (--max-nodes)"},
      {"--max-nodes=1", 0, 1, "cut after 1 nodes (--max-nodes)"},
      {"--max-depth 1", 1, all, "cut below depth 1 (--max-depth)"},
      {"--max-depth 2", 2, all, "cut below depth 2 (--max-depth)"},
      {"--max-depth 21", 21, all, "cut below depth 21 (--max-depth)"},
      {"--max-depth 7 --max-nodes 20", 7, 20, "cut after 20 nodes (--max-nodes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const int status = Tree(c.args + " " + path);
    if (c.cut.empty()) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, whole);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(status, 1);
    // The closing line is not counted as a node: --max-nodes 6144 prints 6145 lines, as many as
    // the whole tree, so a line count alone would not reveal the cut.
    EXPECT_EQ(out, wholeTree(c.depth, c.nodes) + "... tree " + c.cut + "\n");
    EXPECT_EQ(err, "stepnc: the tree of \"" + path + "\" is " + c.cut + "\n");
  }
  // Checks the helper itself, as a wholeTree that returned too little would weaken the comparisons
  // above.
  EXPECT_EQ(lines(wholeTree(2, all)), 7);
}

}  // namespace
