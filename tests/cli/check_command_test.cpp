// Runs `stepnc check` as CI and a user run it: the findings, the summaries,
// the exit status, the logs, the three formats and the parallel run.
//
// sarif-2.1.0-rtm.5.json beside this file is the SARIF 2.1.0 schema as the
// npm package @microsoft/jest-sarif 1.0.0-beta.0 (MIT) ships it;
// check.schema.json is our own description of the JSON format.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/scratch.h"

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

const char kHeader[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('f','',(''),(''),'','','');\n";

// data must end with a newline of its own, since ENDSEC is appended directly behind it.
std::string File(const char* schema, const std::string& data) {
  return std::string(kHeader) + "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" + data +
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The two texts differ in the schema name alone, so whatever check says about the second and not
// about the first comes from that name.
const std::string kClean = File("MACHINING_SCHEMA", "#1=CARTESIAN_POINT('p',(0.,0.,0.));\n");
const std::string kWarningOnly = File("COMBINED_SCHEMA", "#1=CARTESIAN_POINT('p',(0.,0.,0.));\n");

// The findings of check_rules.stp, in line order.
const std::vector<std::string> kRuleFindings = {
    "check_rules.stp: warning: FILE_SCHEMA names 'COMBINED_SCHEMA', which is not a schema of this program "
        "(machining_schema, milling_schema) [file-schema]",
    "check_rules.stp:10: error: reference to #99, which is not defined [undefined-ref] #3 "
        "workpiece.its_rawpiece",
    "check_rules.stp:11: error: #4 is defined again in line 16 [duplicate-name] #4 cartesian_point",
    "check_rules.stp:12: error: #6 is a cutting_component, not a tool_body [ref-type] #5 "
        "milling_cutting_tool.its_tool_body",
    "check_rules.stp:12: error: #3 is a workpiece, not a cutting_component [ref-type] #5 "
        "milling_cutting_tool.its_cutting_edge",
    "check_rules.stp:12: warning: Unset non OPTIONAL attribute: (AGGREGATE) "
        "milling_cutting_tool::its_cutting_edge in instance 5 [W12] #5 milling_cutting_tool.its_cutting_edge",
    "check_rules.stp:12: note: #5 is reachable from no project [orphan] #5 milling_cutting_tool",
    "check_rules.stp:13: note: #6 is reachable from no project [orphan] #6 cutting_component",
    "check_rules.stp:14: error: REAL 2.5 given to an INTEGER attribute is refused, and the attribute stays "
        "unset [real-to-integer] #7 milling_tool_body.number_of_teeth",
    "check_rules.stp:14: warning: .sideways. is not a literal of the enumeration (.left., .right., "
        ".neutral.) [enum-literal] #7 milling_tool_body.hand_of_cut",
    "check_rules.stp:14: note: #7 is reachable from no project [orphan] #7 milling_tool_body",
    "check_rules.stp:15: error: The entity 'center_drill' is not defined in the underlying EXPRESS schema; "
        "did you mean centerdrill? [unknown-entity] #8 center_drill",
    "check_rules.stp:16: error: #4 is already defined in line 11 [duplicate-name] #4 cartesian_point",
};

// Takes indices into kRuleFindings and ends each finding with a newline, so the result can be
// compared with the whole of stdout and an extra or missing line fails the test.
std::string Lines(const std::vector<size_t>& which) {
  std::string text;
  for (size_t i : which) text += kRuleFindings[i] + "\n";
  return text;
}

// GoogleTest constructs a fixture object per test, so files written through dir_ belong to the
// test that wrote them. Stepnc runs the real program through a shell, and the tests compare what
// it printed, its exit status and the files it left behind.
class CheckTest : public ::testing::Test {
 protected:
  // Runs in the scratch folder, so that paths print as given.
  Outcome Stepnc(const std::string& args) {
    // The shell opens these files after the cd, so the paths have to hold from inside the scratch
    // folder as well. Two files keep findings and summaries apart for separate comparison.
    std::string out = dir_.Path("stdout.txt"), err = dir_.Path("stderr.txt");
    // args goes to the shell as it stands: a caller must quote a path with a space itself. Input
    // from /dev/null keeps a command that reads stdin from waiting on the terminal.
    std::string command = "cd " + dir_.Path("") + " && " + std::string(STEPNC_BIN) + "/stepnc " + args + " >" +
                          out + " 2>" + err + " </dev/null";
    int raw = std::system(command.c_str());
    // system returns a wait status, not the exit status, so it has to be unpacked. A shell that
    // did not exit normally gives -1, which matches no expected status.
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(out), ReadWholeFile(err)};
  }
  // This overload of copy_file throws when the copy fails, so a missing fixture fails the test
  // here and not later as a puzzling difference in output.
  void CopyFixture(const char* name) {
    std::filesystem::copy_file(std::string(STEPNC_FIXTURES) + "/" + name, dir_.Path(name));
  }
  // Validates the file against the schema with python3-jsonschema; false
  // with the validator's words in why.
  bool Valid(const std::string& document, const std::string& schema, std::string& why) {
    // The document is argv[1] and the schema argv[2]. Unparsable JSON and a schema violation both
    // raise in Python, which ends with a nonzero status and leaves its message in why.txt.
    std::string command = "python3 -c 'import json,sys,jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                          "json.load(open(sys.argv[2])))' " +
                          document + " " + schema + " >" + dir_.Path("why.txt") + " 2>&1";
    int raw = std::system(command.c_str());
    why = ReadWholeFile(dir_.Path("why.txt"));
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  }
  static bool HaveValidator() {
    return std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
  }
  ScratchDir dir_;
};

TEST_F(CheckTest, EachRuleGivesItsFindingOnItsLine) {
  CopyFixture("check_rules.stp");
  Outcome o = Stepnc("check --log none check_rules.stp");
  // One error among the findings is enough for status 1. The 13 findings split into 7 errors (1 to
  // 4, 8, 11, 12), 3 warnings (0, 5, 9) and 3 notes (6, 7, 10), as the summary counts them.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, Lines({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(o.err,
            "check_rules.stp: 7 errors, 3 warnings, 3 notes\n"
            "1 file checked: 7 errors, 3 warnings, 3 notes\n");
}

// Reached through a cycle, shared by two, reached from a second project or
// only from an orphan: each marked once, whichever way the walk comes.
TEST_F(CheckTest, OrphansAreWhatNoProjectReachesThroughSharedAndCyclicReferences) {
  dir_.Write("orphans.stp", File("MACHINING_SCHEMA",
                                                "#1=PROJECT('p',#2,(),$,$,$);\n"
                                                "#2=WORKPLAN('a',(#3,#5),$,$,$);\n"
                                                "#3=WORKPLAN('b',(#2,#5),$,$,$);\n"
                                                "#5=WORKPLAN('shared',(),$,$,$);\n"
                                                "#10=WORKPLAN('c',(#11),$,$,$);\n"
                                                "#11=WORKPLAN('d',(#10),$,$,$);\n"
                                                "#12=WORKPLAN('e',(#5,#14),$,$,$);\n"
                                                "#13=CARTESIAN_POINT('p',(0.,0.,0.));\n"
                                                "#14=WORKPLAN('g',(),$,$,$);\n"
                                                "#20=PROJECT('q',#21,(),$,$,$);\n"
                                                "#21=WORKPLAN('h',(#21),$,$,$);\n"));
  Outcome o = Stepnc("check --log none orphans.stp");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "orphans.stp:12: note: #10 is reachable from no project [orphan] #10 workplan\n"
            "orphans.stp:13: note: #11 is reachable from no project [orphan] #11 workplan\n"
            "orphans.stp:14: note: #12 is reachable from no project [orphan] #12 workplan\n"
            "orphans.stp:15: note: #13 is reachable from no project [orphan] #13 cartesian_point\n"
            "orphans.stp:16: note: #14 is reachable from no project [orphan] #14 workplan\n");
}

TEST_F(CheckTest, SyntaxErrorsPointAtTheOffendingToken) {
  dir_.Write("syntax.stp", File("MACHINING_SCHEMA",
                                "#1=CARTESIAN_POINT('p',(0.,0.,0.));\n#2=CARTESIAN_POINT('p',\n  (0.,0.,0.)) ,;\n"
                                "#3=CARTESIAN_POINT('p',(0.,0.,0.));\n"));
  dir_.Write("missing_equals.stp", File("MACHINING_SCHEMA", "#1=CARTESIAN_POINT('p',(0.,0.,0.));\n#2 #3;\n"));
  Outcome o = Stepnc("check --log none syntax.stp missing_equals.stp");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "syntax.stp:10:15: error: Syntax error: found ',', expected ';' [syntax]\n"
            "missing_equals.stp:9:4: error: Syntax error: found an instance name, expected '=' [syntax]\n");
}

TEST_F(CheckTest, ExitStatusTellsErrorsWarningsAndUnreadableFiles) {
  dir_.Write("clean.stp", kClean);
  dir_.Write("warned.stp", kWarningOnly);
  CopyFixture("check_rules.stp");
  struct Case {
    const char* args;
    int status;
  };
  // Status 0 allows warnings, 1 means errors (or warnings under --strict), and 2 covers an
  // unreadable file, a missing file argument and bad options. The same warned.stp appears with and
  // without --strict to show that the option alone changes the result.
  const Case cases[] = {
      {"check --log none clean.stp", 0},
      {"check --log none warned.stp", 0},
      {"check --log none --strict warned.stp", 1},
      {"check --log none clean.stp check_rules.stp", 1},
      {"check --log none clean.stp absent.stp", 2},
      {"check", 2},
      {"check --format xml clean.stp", 2},
      {"check --jobs 0 clean.stp", 2},
      {"check --bogus clean.stp", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Stepnc(c.args).status, c.status) << c.args;

  // Success is quiet.
  Outcome clean = Stepnc("check --log none clean.stp");
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");
  Outcome absent = Stepnc("check --log none absent.stp");
  EXPECT_EQ(absent.out, "");
  // An unreadable file still counts as checked, and the summary names it separately instead of
  // counting it as an error.
  EXPECT_EQ(absent.err,
            "absent.stp: could not be read: No such file or directory\n"
            "1 file checked: 0 errors, 0 warnings, 1 could not be read\n");
}

TEST_F(CheckTest, MaxErrorsStopsAfterThatMany) {
  CopyFixture("check_rules.stp");
  dir_.Write("later.stp", kWarningOnly);
  // later.stp would give a warning if it were checked, so its absence from the output shows that
  // the run ended before it.
  Outcome o = Stepnc("check --log none --max-errors 2 check_rules.stp later.stp");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, Lines({0, 1, 2, 5, 6, 7, 9, 10}));
  EXPECT_EQ(o.err,
            "check_rules.stp: 2 errors, 3 warnings, 3 notes\n"
            "1 file checked: 2 errors, 3 warnings, 3 notes\n"
            "stopped after 2 errors\n");
}

TEST_F(CheckTest, FoldersAreWalkedForExchangeFilesInPathOrder) {
  std::filesystem::create_directories(dir_.Path("work/sub"));
  dir_.Write("work/b.stp", kWarningOnly);
  // The upper-case extension checks that the match ignores case here, and the subfolder that the
  // walk descends.
  dir_.Write("work/sub/a.STEP", kWarningOnly);
  dir_.Write("work/c.p21", kWarningOnly);
  dir_.Write("work/d.stpnc", kWarningOnly);
  // Same content as the others, so only its extension can keep it out of the findings.
  dir_.Write("work/notes.txt", kWarningOnly);
  Outcome o = Stepnc("check --log none work");
  EXPECT_EQ(o.status, 0);
  std::string lines;
  // Order is by path, so sub/a.STEP follows d.stpnc although its file name would sort first.
  for (const char* path : {"work/b.stp", "work/c.p21", "work/d.stpnc", "work/sub/a.STEP"})
    lines += std::string(path) +
             ": warning: FILE_SCHEMA names 'COMBINED_SCHEMA', which is not a schema of this program "
             "(machining_schema, milling_schema) [file-schema]\n";
  EXPECT_EQ(o.out, lines);
  // A path with a detour and a doubled slash must still reach the file. Only the file name is
  // searched for, which leaves open how the folder is printed.
  EXPECT_EQ(Stepnc("check --log none work/sub/..//sub").out.find("a.STEP") != std::string::npos, true);
  std::filesystem::create_directories(dir_.Path("empty"));
  Outcome empty = Stepnc("check empty");
  // A folder that yields no input is status 2 and not a quiet success, so a mistyped folder in CI
  // does not pass.
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "stepnc: no .stp, .step, .p21 or .stpnc file found\n");
}

TEST_F(CheckTest, TheLogIsTheOneOpenWritesWhereverItGoes) {
  CopyFixture("check_rules.stp");
  dir_.Write("warned.stp", kWarningOnly);
  // The logs written by open serve as the reference for the check runs below.
  ASSERT_EQ(Stepnc("open check_rules.stp").status, 0);
  ASSERT_EQ(Stepnc("open warned.stp").status, 0);
  const std::string first = ReadWholeFile(dir_.Path("check_rules.stp.log"));
  const std::string second = ReadWholeFile(dir_.Path("warned.stp.log"));
  // Makes sure the reference log really records the fixture's undefined reference; otherwise the
  // comparisons below could pass on logs that say nothing.
  ASSERT_NE(first.find("can not find instance '99'"), std::string::npos);
  // Without this removal the files left by open would satisfy the next comparisons even if check
  // wrote no log.
  std::filesystem::remove(dir_.Path("check_rules.stp.log"));
  std::filesystem::remove(dir_.Path("warned.stp.log"));

  Stepnc("check check_rules.stp warned.stp");  // beside each input
  EXPECT_EQ(ReadWholeFile(dir_.Path("check_rules.stp.log")), first);
  EXPECT_EQ(ReadWholeFile(dir_.Path("warned.stp.log")), second);
  std::filesystem::remove(dir_.Path("check_rules.stp.log"));
  std::filesystem::remove(dir_.Path("warned.stp.log"));

  Stepnc("check --log both.log check_rules.stp warned.stp");
  // A shared log holds the logs one after the other in argument order, with nothing between them.
  EXPECT_EQ(ReadWholeFile(dir_.Path("both.log")), first + second);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("check_rules.stp.log")));

  Outcome toStdout = Stepnc("check --log - warned.stp");
  // The log comes before the findings on stdout, so only the leading part, as long as the
  // reference log, is compared.
  EXPECT_EQ(toStdout.out.substr(0, second.size()), second);

  Stepnc("check --log none check_rules.stp warned.stp");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("check_rules.stp.log")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("warned.stp.log")));

  // A folder that cannot take a log is no reason to fail with --log none.
  Outcome unwritable = Stepnc("check --log /nonexistent/dir/x.log warned.stp");
  // warned.stp alone would give 0, so the 2 comes from the log file. The message is matched as a
  // prefix, since the system's reason follows the colon.
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.err.rfind("stepnc: can not write the log file '/nonexistent/dir/x.log': ", 0), 0u);
}

TEST_F(CheckTest, JsonAndSarifAreValidDocuments) {
  if (!HaveValidator()) GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps installs it)";
  CopyFixture("check_rules.stp");
  dir_.Write("clean.stp", kClean);
  dir_.Write("odd name \xe4.stp", kWarningOnly);  // a Latin-1 byte in the path
  // The quotes are for the shell, because the name contains a space. absent.stp puts an unreadable
  // file into both documents.
  const std::string files = "check_rules.stp clean.stp 'odd name \xe4.stp' absent.stp";
  Outcome json = Stepnc("check --log none --format json " + files);
  // The unreadable file outweighs the errors of check_rules.stp, which alone would give 1.
  EXPECT_EQ(json.status, 2);
  dir_.Write("out.json", json.out);
  std::string why;
  EXPECT_TRUE(Valid(dir_.Path("out.json"), std::string(STEPNC_TESTS) + "/cli/check.schema.json", why)) << why;
  // The schema checks only the shape; this pins the content of one finding. A finding without a
  // known column carries column 0.
  EXPECT_NE(json.out.find("{\"severity\":\"error\",\"rule\":\"ref-type\",\"line\":12,\"column\":0,\"instance\":\"#5\","
                          "\"entity\":\"milling_cutting_tool\",\"attribute\":\"its_tool_body\",\"expected\":"
                          "\"tool_body\",\"found\":\"cutting_component\",\"message\":\"#6 is a cutting_component, "
                          "not a tool_body\"}"),
            std::string::npos)
      << json.out;
  // A lone 0xE4 byte is not valid UTF-8 and would spoil the JSON, so the path has to come out with
  // the character escaped.
  EXPECT_NE(json.out.find("\"path\":\"odd name \\u00e4.stp\""), std::string::npos);

  Outcome sarif = Stepnc("check --log none --format sarif " + files);
  dir_.Write("out.sarif", sarif.out);
  EXPECT_TRUE(Valid(dir_.Path("out.sarif"), std::string(STEPNC_TESTS) + "/cli/sarif-2.1.0-rtm.5.json", why))
      << why;
  // The region closes right after startLine: where JSON prints column 0, SARIF gets no column at
  // all. Index 0 is the first file of the command line.
  EXPECT_NE(sarif.out.find("{\"ruleId\":\"unknown-entity\",\"level\":\"error\",\"message\":{\"text\":\"The entity "
                           "'center_drill' is not defined in the underlying EXPRESS schema; did you mean "
                           "centerdrill?\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":"
                           "\"check_rules.stp\",\"index\":0},\"region\":{\"startLine\":15}}"),
            std::string::npos)
      << sarif.out;
  // Paths go to SARIF as seen from the top of the checkout.
  EXPECT_NE(Stepnc("check --log none --format sarif ./clean.stp").out.find("{\"location\":{\"uri\":\"clean.stp\"}}"),
            std::string::npos);
  // The validator itself is awake: a level that SARIF does not know fails.
  dir_.Write("bad.sarif", sarif.out.substr(0, sarif.out.find("\"level\":\"error\"")) + "\"level\":\"fatal\"" +
                              sarif.out.substr(sarif.out.find("\"level\":\"error\"") + 15));
  // The copy has its first "level":"error", 15 characters long, replaced by a level outside the
  // standard. If this passed, the validations above would prove nothing.
  EXPECT_FALSE(Valid(dir_.Path("bad.sarif"), std::string(STEPNC_TESTS) + "/cli/sarif-2.1.0-rtm.5.json", why));
}

TEST_F(CheckTest, ParallelRunPrintsWhatASerialRunPrints) {
  // Whole folders give the six jobs enough files to finish out of order; the output must not show
  // it.
  std::string folders = std::string(STEPNC_FIXTURES) + " " + std::string(STEPNC_EXAMPLES);
  if (std::filesystem::is_directory(STEPNC_CORPUS))
    folders += " " + std::string(STEPNC_CORPUS);
  else
    std::cout << "the real sample files are absent (" << STEPNC_CORPUS << "); fixtures and examples only\n";
  for (const char* format : {"text", "json"}) {
    Outcome serial = Stepnc("check --log none --jobs 1 --format " + std::string(format) + " " + folders);
    Outcome parallel = Stepnc("check --log none --jobs 6 --format " + std::string(format) + " " + folders);
    EXPECT_EQ(parallel.status, serial.status);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    // Two runs that both printed nothing would compare equal, so a minimum size shows that there
    // was something to compare.
    EXPECT_GT(serial.out.size(), 1000u);
  }
}

}  // namespace
