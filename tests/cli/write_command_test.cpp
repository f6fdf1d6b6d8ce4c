// stepnc write as a user runs it: where the text goes, what it replaces
// and what it leaves alone when something fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Runs stepnc write through the shell and checks the text it produces, its messages and the files
// left in the scratch folder. Run returns an Outcome by value, so a test can hold several runs
// side by side and compare them. Expected files are pieced together as kHeader, instance lines and
// kTrailer, while kSmall is the input behind most of them. Listing shows leftovers, leaving out
// the two files that Run creates for its own redirections.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The higher number stands first and the reals are short, so both sorting and the rewriting of
// numbers show in the output.
const char kSmall[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('small'),'2;1');\n"
    "FILE_NAME('small.stp','2026-12-18',('me'),('us'),'','','');\n"
    "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n"
    "#123456789=DIRECTION('far',(0.,0.,1.));\n"
    "#2=CARTESIAN_POINT('p',(1.5,2.,3.25));\n"
    "ENDSEC;\nEND-ISO-10303-21;\n";
const char kHeader[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('small'),'2;1');\n"
    "FILE_NAME('small.stp','2026-12-18',('me'),('us'),'','','');\n"
    "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n";
// Reals are written with ten decimals whatever the input had: 1.5 becomes 1.5000000000.
const char kPoint[] = "#2=CARTESIAN_POINT('p',(1.5000000000,2.0000000000,3.2500000000));\n";
// Lacks its instance number, which the tests put in front because --renumber changes it.
const char kDirection[] = "=DIRECTION('far',(0.0000000000,0.0000000000,1.0000000000));\n";
const char kTrailer[] = "ENDSEC;\nEND-ISO-10303-21;\n";

class WriteCommand : public ::testing::Test {
 protected:
  // With a stdoutTarget such as /dev/full, out in the result is empty and the target is not read
  // back. args is pasted into a shell command, so paths in it must not need quoting.
  Outcome Run(const std::string& args, const std::string& stdoutTarget = "") {
    std::string out = stdoutTarget.empty() ? dir_.Path("stdout") : stdoutTarget, err = dir_.Path("stderr");
    std::string command = std::string(STEPNC_BIN) + "/stepnc write " + args + " >" + out + " 2>" + err + " </dev/null";
    int raw = std::system(command.c_str());
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, stdoutTarget.empty() ? ReadWholeFile(out) : "",
                   ReadWholeFile(err)};
  }
  // The names in the scratch folder besides the run's own, sorted.
  std::string Listing() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir_.Path(".")))
      if (item.path().filename() != "stdout" && item.path().filename() != "stderr")
        names.push_back(item.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make the listing
    // comparable. Each name is followed by a space, the last one too.
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
  }
  ScratchDir dir_;
};

TEST_F(WriteCommand, WritesToStandardOutputSortedOrNot) {
  const std::string path = dir_.Write("small.stp", kSmall);
  Outcome sorted = Run("--sorted " + path);
  EXPECT_EQ(sorted.status, 0);
  // The input has #123456789 before #2; sorted output turns them round.
  EXPECT_EQ(sorted.out, std::string(kHeader) + kPoint + "#123456789" + kDirection + kTrailer);
  EXPECT_EQ(sorted.err, "");
  EXPECT_TRUE(fs::exists(path + ".log"));

  Outcome renumbered = Run(path + " --renumber --sorted");
  // The point stays #2, while the direction moves from #123456789 to #123456790.
  EXPECT_EQ(renumbered.out, std::string(kHeader) + kPoint + "#123456790" + kDirection + kTrailer);

  Outcome unsorted = Run(path);
  EXPECT_EQ(unsorted.status, 0);
  // Without --sorted no order is promised, so only the size and the header are compared: the same
  // lines in another order take the same number of bytes.
  EXPECT_EQ(unsorted.out.size(), sorted.out.size());
  EXPECT_EQ(unsorted.out.rfind(kHeader, 0), 0u);

  // - for standard output, -- before a name that starts with a dash, and
  // the log where --log puts it.
  const std::string dashed = dir_.Write("-small.stp", kSmall);
  Outcome odd2 = Run("--sorted -o - --log " + dir_.Path("elsewhere.log") + " -- " + dashed);
  EXPECT_EQ(odd2.status, 0) << odd2.err;
  EXPECT_EQ(odd2.out, sorted.out);
  EXPECT_TRUE(fs::exists(dir_.Path("elsewhere.log")));
  EXPECT_FALSE(fs::exists(dashed + ".log"));
}

TEST_F(WriteCommand, ReplacesAnExistingFileWholeAndLeavesNoTemporary) {
  const std::string path = dir_.Write("small.stp", kSmall);
  const std::string out = dir_.Write("out.stp", "an older text\n");
  // Mode 0640 differs from the 0644 that a newly created file usually gets and from the 0600 usual
  // for temporary files, so losing the old mode in the replacement would show.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Outcome run = Run(path + " -o " + out + " --sorted");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // The "Wrote" line goes to standard error and appears only with -o; the runs to standard output
  // above leave err empty.
  EXPECT_EQ(run.err, "Wrote \"" + out + "\"; log: \"" + path + ".log\"\n");
  EXPECT_EQ(ReadWholeFile(out), std::string(kHeader) + kPoint + "#123456789" + kDirection + kTrailer);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The full listing is compared, so a temporary file left under any name would fail the test.
  EXPECT_EQ(Listing(), "out.stp small.stp small.stp.log ");

  // Over the input itself: it has been read before it is replaced.
  Outcome over = Run(path + " --sorted -o " + path);
  EXPECT_EQ(over.status, 0) << over.err;
  // Both files come from the same input with the same options, so out serves as the expected text.
  EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(out));
}

TEST_F(WriteCommand, FailuresLeaveTheOldFileAlone) {
  const std::string path = dir_.Write("small.stp", kSmall);
  const std::string out = dir_.Write("out.stp", "an older text\n");
  const std::string missing = dir_.Path("missing.stp");
  // The input is missing, so nothing may be written: out.stp must keep its old text even though it
  // was named as the target.
  Outcome unopened = Run(missing + " -o " + out);
  EXPECT_EQ(unopened.status, 1);
  EXPECT_EQ(unopened.err.rfind("Could not open \"" + missing + "\"", 0), 0u) << unopened.err;
  EXPECT_EQ(ReadWholeFile(out), "an older text\n");

  const std::string nowhere = dir_.Path("no/such/dir/out.stp");
  Outcome unwritable = Run(path + " -o " + nowhere);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "stepnc: could not write \"" + nowhere + "\": No such file or directory\n");

  fs::create_directory(dir_.Path("folder"));
  Outcome folder = Run(path + " -o " + dir_.Path("folder"));
  EXPECT_EQ(folder.status, 1);
  // Only the start is compared, which leaves the system's reason open. The folder must survive as
  // a folder and not be replaced by a file.
  EXPECT_EQ(folder.err.rfind("stepnc: could not write \"" + dir_.Path("folder") + "\": ", 0), 0u) << folder.err;
  EXPECT_TRUE(fs::is_directory(dir_.Path("folder")));
  // missing.stp.log is there because a failed open writes its log as well. Neither failed write
  // has left a partial file.
  EXPECT_EQ(Listing(), "folder missing.stp.log out.stp small.stp small.stp.log ");

  Outcome full = Run(path, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "stepnc: could not write standard output: No space left on device\n");
}

TEST_F(WriteCommand, ReportsOfTheWritingGoToStandardErrorEachOnItsLine) {
  const std::string path = dir_.Write(
      "unset.stp", std::string(kHeader) + "#1=CARTESIAN_POINT($,(1.0,2.0));\n#2=DIRECTION('d',$);\n" + kTrailer);
  const std::string out = dir_.Path("out.stp");
  Outcome run = Run(path + " --sorted -o " + out);
  EXPECT_EQ(run.status, 0);
  // A warning begins with a newline and ends without one, so the last needs a closing newline
  // before "Wrote" to keep that on its own line. Unset required attributes are only warned about:
  // the status is 0 and $ is written back as $.
  EXPECT_EQ(run.err,
            "\nWarning: Unset non OPTIONAL attribute:  (label)\ncartesian_point::name in instance 1"
            "\nWarning: Unset non OPTIONAL attribute:  (AGGREGATE)\ndirection::direction_ratios in instance 2\n"
            "Wrote \"" + out + "\"; log: \"" + path + ".log\"\n");
  EXPECT_EQ(ReadWholeFile(out), std::string(kHeader) + "#1=CARTESIAN_POINT($,(1.0000000000,2.0000000000));\n" +
                                    "#2=DIRECTION('d',$);\n" + kTrailer);
}

TEST_F(WriteCommand, UsageErrorsAndHelp) {
  struct Row {
    const char* args;
    const char* err;  // the first line
  } rows[] = {
      {"", "stepnc: missing FILE\n"},
      {"a.stp b.stp", "stepnc: too many arguments\n"},
      {"a.stp -o", "stepnc: missing OUT after -o\n"},
      {"a.stp -o x -o y", "stepnc: more than one -o\n"},
      {"--sort a.stp", "stepnc: unknown option '--sort'\n"},
  };
  for (const Row& row : rows) {
    Outcome run = Run(row.args);
    EXPECT_EQ(run.status, 2) << row.args;
    // Cuts out the first line with its newline. If there were none, npos + 1 would be 0 and the
    // empty result would match no row.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), row.err) << row.args;
    EXPECT_NE(run.err.find("usage: stepnc write [--log LOG] [-o OUT] [--sorted] [--renumber] FILE"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  Outcome help = Run("--help");
  // Help that was asked for is a success and goes to standard output, whereas the usage text after
  // a mistake goes to standard error with status 2.
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: stepnc write [--log LOG] [-o OUT] [--sorted] [--renumber] FILE\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  int raw = std::system((std::string(STEPNC_BIN) + "/stepnc --help >" + dir_.Path("stdout")).c_str());
  // The raw wait status can be compared directly here, since 0 means a normal exit with code 0.
  EXPECT_EQ(raw, 0);
  EXPECT_NE(ReadWholeFile(dir_.Path("stdout")).find("  write [OPTIONS...] FILE"), std::string::npos);
}

}  // namespace
