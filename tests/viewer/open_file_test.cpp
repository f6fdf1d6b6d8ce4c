// Whole files through the open pipeline: our examples, the real sample
// programs, bad input of every kind, and real files cut short anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "part21/step_file.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string kSeparator = " \\\\" + std::string(70, '*');
const std::string kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
    "FILE_NAME('t.stp','2026-12-18',('me'),('us'),'','','');\n"
    "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n";
const std::string kEnd = "ENDSEC;\nEND-ISO-10303-21;\n";

struct Opened {
  bool opened = false;
  std::string body;  // the log between its header and its banner
  bool framed = false;  // header and the banner that matches the result
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class OpenFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTypes();
    RegisterEntities();
  }

  Opened Open(const std::string& path) {
    Opened result;
    {
      StepNcDocument doc;
      result.opened = doc.OpenStepNcFile(path.c_str());
    }
    const std::string log = ReadWholeFile(path + ".log");
    const std::string header = "\n" + kSeparator + "\n";
    const std::string banner = "\n\n\n" + kSeparator + "\n \\\\ " +
                               (result.opened ? "StepNC-File \"" + path + "\" is open"
                                              : "ERROR! StepNC-File \"" + path + "\" could not be opened") +
                               "\n" + kSeparator + "\n\n";
    const size_t headerEnd = log.find("\"\n" + kSeparator + "\n\n");
    result.framed = log.starts_with(header) && log.ends_with(banner) && headerEnd != std::string::npos &&
                    Count(log, kSeparator) == 4;
    if (result.framed) {
      size_t start = headerEnd + kSeparator.size() + 4;
      result.body = log.substr(start, log.size() - banner.size() - start);
    }
    return result;
  }
  Opened OpenText(const std::string& text, const std::string& name = "t.stp") {
    return Open(dir_.Write(name, text));
  }
  std::string At(int line, const std::string& name = "t.stp") const {
    return "\"" + dir_.Path(name) + "\", line " + std::to_string(line) + ":  ";
  }
  // The file opened and written back sorted, or "" when it does not open.
  std::string WrittenSorted(const std::string& path) {
    std::ostringstream reports;  // the writing's loads report again what the log has
    StepNcDocument doc;
    doc.SetStreamAfterOpen(reports.rdbuf());
    if (!doc.OpenStepNcFile(path.c_str())) return "";
    std::ostringstream os;
    doc.m_pReader->WriteP21(os, 1, 0);
    return os.str();
  }
  // The body with each @N replaced by the location of line N of the file.
  std::string Located(std::string body, const std::string& name = "t.stp") const {
    for (size_t at; (at = body.find('@')) != std::string::npos;) {
      size_t digits = body.find_first_not_of("0123456789", at + 1);
      body.replace(at, digits - at, At(std::stoi(body.substr(at + 1, digits - at - 1)), name));
    }
    return body;
  }

  ScratchDir dir_;
  CapturedReports reports_;
};

TEST_F(OpenFileTest, OurExamplesOpenWithAnEmptyLog) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(STEPNC_EXAMPLES))
    if (e.path().extension() == ".stp") files.push_back(e.path());
  if (files.empty()) GTEST_SKIP() << "no example programs in " << STEPNC_EXAMPLES;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string copy = dir_.Write(file.filename().string(), ReadWholeFile(file.string()));
    Opened result = Open(copy);
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.framed);
    EXPECT_EQ(result.body, "");
  }
}

TEST_F(OpenFileTest, EveryRealSampleOpens) {
  if (!fs::is_directory(STEPNC_CORPUS)) GTEST_SKIP() << "no sample files in " << STEPNC_CORPUS;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(STEPNC_CORPUS))
    if (e.path().extension() == ".stp") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Opened result = Open(dir_.Write(file.filename().string(), ReadWholeFile(file.string())));
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.framed);
    // Every unknown entity is reported twice: by the parser and by the
    // loader that then finds no instance.
    EXPECT_EQ(Count(result.body, "is not defined"), Count(result.body, "can not find instance"));
    std::cout << file.filename().string() << ": " << Count(result.body, "\nWarning: ") << " warnings, "
              << Count(result.body, "\nError: ") << " errors\n";
  }
}

TEST_F(OpenFileTest, BadInputGivesItsReportsAndNeverMore) {
  const std::string syntax = "\nError: While reading STEP file: ";
  struct Case {
    const char* what;
    std::string text;
    bool opened;
    std::string body;  // with @N for the location of line N
  } cases[] = {
      {"syntax error in the header", "ISO-10303-21;\nHEADER;\nFILE_NAME(;\n", false, syntax + "@3Syntax error."},
      {"missing END-ISO-10303-21", kHeader + "#1=CARTESIAN_POINT('',(0.0));\nENDSEC;\n", false,
       syntax + "@10Syntax error."},
      // Only the evaluation reads inside a list; the scan swallows it.
      {"syntax error inside a list", kHeader + "#1=DIRECTION('',(1.0,,0.0));\n" + kEnd, false,
       syntax + "@8Syntax error."},
      {"complex instance", kHeader + "#1=(A()B());\n" + kEnd, false, syntax + "@8Syntax error."},
      {"scope construct", kHeader + "#1=&SCOPE\n#2=DIRECTION('',(1.0,0.0));\nENDSCOPE\n" + kEnd, false,
       "\nWarning: While reading STEP file: @8\n\tScope construct not implemented yet." + syntax +
           "@11Syntax error."},
      {"user-defined keyword", kHeader + "#1=!MINE(1);\n" + kEnd, true,
       "\nError: Program bug: @8\n   UserDefinedKeywords are not yet implemented."
       "\nError: Program bug: @8\n   UserDefinedKeywords are not yet implemented."
       "\nError: Program bug: @11 --- can not find instance '1'."},
      {"unknown entity", kHeader + "#1=THING(1);\n" + kEnd, true,
       "\nError: Program bug: @8\n   The entity 'thing' is not defined\n   in the underlying EXPRESS schema."
       "\nError: Program bug: @11 --- can not find instance '1'."},
      {"name defined twice", kHeader + "#1=DIRECTION('a',(1.0,0.0));\n#1=DIRECTION('b',(0.0,1.0));\n" + kEnd, true,
       ""},
      // The typed parameter refuses the text, and the attribute then the
      // unset value of its type.
      {"unknown enumerator of a typed parameter", kHeader + "#1=FEEDSTOP(.T.,TOOLPATH_TYPE(.XYZ.),$,$,$,1.0);\n" + kEnd,
       true,
       "\nWarning: Invalid assignment to EnumType: 'toolpath_type'.\n  Value \"xyz\" is not in the Set of allowed "
       "entries.\nWarning: Invalid assignment to EnumType: toolpath_type"
       "\nWarning: Unset non OPTIONAL attribute:  (toolpath_type)\nfeedstop::its_type in instance 1"},
      {"reference to an undefined name", kHeader + "#1=VECTOR('v',#9,1.0);\n" + kEnd, true,
       "\nError: Program bug: @11 --- can not find instance '9'."},
      // Parentheses inside strings and comments do not count in the scan.
      {"parentheses in strings and comments",
       kHeader + "#1=DIRECTION('(',(1.0,0.0));\n#2=CHANNEL(')');\n#3=CHANNEL('Drill (6 mm');\n"
                 "#4=CHANNEL(/* ) */'c');\n#5=VECTOR('v',#1,1.0);\n" + kEnd,
       true, ""},
      {"definitions sharing lines, comments behind them",
       kHeader + "#1=CHANNEL('a;');#2=CHANNEL('b');/* c */\n#3=CHANNEL('c'); #4=VECTOR('v',#5,1.0);\n"
                 "#5=DIRECTION('d',(1.0,0.0));ENDSEC;\nEND-ISO-10303-21;\n",
       true, ""},
      {"record without a name",
       kHeader + "#1=CHANNEL('a');\nCHANNEL('x');\n=CHANNEL('y');\n#2=VECTOR('v',#3,1.0);\n#3=DIRECTION('d',(1.0,0.0));\n" +
           kEnd,
       true, syntax + "@9\n\tInstance without a name, ignored." + syntax + "@10\n\tInstance without a name, ignored."},
      {"numbers out of range", kHeader + "#1=VECTOR('v',#2,1.E400);\n#2=DIRECTION('d',(1.0,0.0));\n#3=CHANNEL(99999999999);\n" + kEnd, true,
       syntax + "@8\n\tNumber out of range: 1.E400; the value is left unset."
       "\nWarning: Unset non OPTIONAL attribute:  (length_measure)\nvector::magnitude in instance 1" +
       syntax + "@10\n\tNumber out of range: 99999999999; the value is left unset."
       "\nWarning: Unset non OPTIONAL attribute:  (identifier)\nchannel::its_id in instance 3"},
      {"carriage returns alone end lines",
       "ISO-10303-21;\rHEADER;\rFILE_DESCRIPTION((''),'2;1');\rFILE_NAME('a','',(''),(''),'','','');\r"
       "FILE_SCHEMA(('X'));\rENDSEC;\rDATA;\r#1=CHANNEL('a');\r#2=THING(\r1);\rENDSEC;\rEND-ISO-10303-21;\r",
       true,
       "\nError: Program bug: @10\n   The entity 'thing' is not defined\n   in the underlying EXPRESS schema."
       "\nError: Program bug: @13 --- can not find instance '2'."},
      // The string ends at its line end in the scan too, and the list it
      // opened is never closed.
      {"unterminated string", kHeader + "#1=DIRECTION('a,(1.0,0.0));\n" + kEnd, false,
       syntax + "Unterminated String in STEP-File Line 9\n" + syntax + "@11Syntax error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened result = OpenText(c.text);
    EXPECT_EQ(result.opened, c.opened);
    EXPECT_TRUE(result.framed);
    EXPECT_EQ(result.body, Located(c.body));
  }
}

TEST_F(OpenFileTest, RealFileCutAnywhereOpensOrFailsCleanly) {
  const fs::path sample = fs::path(STEPNC_CORPUS) / "grima_hole_diameter_taper.stp";
  if (!fs::exists(sample)) GTEST_SKIP() << "sample file " << sample << " is absent";
  const std::string whole = ReadWholeFile(sample.string());
  const size_t end = whole.find("END-ISO-10303-21;") + 17;
  int opened = 0;
  for (size_t cut = 0; cut <= whole.size(); cut += 37) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Opened result = OpenText(whole.substr(0, cut));
    EXPECT_TRUE(result.framed);
    EXPECT_EQ(result.opened, cut >= end);
    // Nothing raises without reporting first.
    if (!result.opened) {
      EXPECT_NE(result.body.rfind("\nError: "), std::string::npos) << result.body;
    }
    opened += result.opened;
  }
  Opened result = OpenText(whole.substr(0, end));
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.framed);
}

// What the fuzz targets found, one file each in fixtures/fuzz: every one
// opens, or fails, with exactly its reports, and none is left without an
// expectation here.
TEST_F(OpenFileTest, FuzzFindingsOpenWithTheirReports) {
  const std::string syntax = "\nError: While reading STEP file: ";
  struct Case {
    const char* file;
    bool opened;
    std::string body;  // with @N for the location of line N
  } cases[] = {
      // A string that runs into a NUL byte gives back the parenthesis that
      // opens a list; the scan swallowed that list on beyond the NUL.
      {"nul_behind_a_given_back_list.stp", false, syntax + "@9Syntax error."},
      // A keyword longer than the parser's blocks for keywords, read after a
      // record whose keywords filled more than one block, was copied into a
      // block kept from that record, too small for it.
      {"long_keyword_after_many_keywords.stp", true,
       "\nError: TestCompatibility() failed: @8for entity composite_curve_segment::transition := length_measure."
       "\nError: TestCompatibility() failed: @8for entity composite_curve_segment::same_sense := length_measure."
       "\nError: TestCompatibility() failed: @8for entity composite_curve_segment::parent_curve := length_measure."
       "\nWarning: While reading STEP file: @8Too many parameters for entity composite_curve_segment."
       "\nWarning: Unset non OPTIONAL attribute:  (transition_code)\n"
       "composite_curve_segment::transition in instance 1"
       "\nWarning: Unset non OPTIONAL attribute:  (BOOLEAN)\ncomposite_curve_segment::same_sense in instance 1"
       "\nWarning: Unset non OPTIONAL attribute:  (curve)\ncomposite_curve_segment::parent_curve in instance 1"
       "\nError: Program bug: libcore\\src\\ccType : cct_EntityType::Set().\n   Unsupported type. TypeID = 3"
       "\nError: TestCompatibility() failed: (libcore\\src\\aggr) cct_AggregateType_1d::SetType() --- Can not "
       "insert a ENTITYTYPE into an aggregate that expects length_measure."
       "\nWarning: Unset non OPTIONAL attribute:  (AGGREGATE)\ncartesian_point::coordinates in instance 2"},
      // The sorted writer asked ahead for the instance of an entry that has
      // none (a null pointer moved on by an offset).
      {"unknown_entity_ahead_of_the_writer.stp", true,
       "\nError: Program bug: @16\n   The entity 'no_such_entity' is not defined\n   in the underlying EXPRESS schema."
       "\nError: Program bug: @22 --- can not find instance '9'."},
      // A string whose directive a backslash follows was written so that the
      // two backslashes read back as one.
      {"backslash_behind_a_directive.stp", true, ""},
  };
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(std::string(STEPNC_FIXTURES) + "/fuzz"))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Case* c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return file == k.file; });
    ASSERT_NE(c, std::end(cases)) << "no expectation for this fixture";
    Opened result = OpenText(ReadWholeFile(std::string(STEPNC_FIXTURES) + "/fuzz/" + file), file);
    EXPECT_EQ(result.opened, c->opened);
    EXPECT_TRUE(result.framed);
    EXPECT_EQ(result.body, Located(c->body, file));
    // What opens writes, and what it writes opens and writes the same.
    if (result.opened) {
      const std::string written = WrittenSorted(dir_.Path(file));
      EXPECT_NE(written, "");
      EXPECT_EQ(WrittenSorted(dir_.Write("written_" + file, written)), written);
    }
  }
  EXPECT_EQ(files.size(), std::size(cases));
}

// Nesting and chains of any depth are walked with stacks of their own on the
// heap, never by recursion on the call stack: lists, typed parameters and a
// chain of references each far deeper than any call stack could follow.
TEST_F(OpenFileTest, DeepNestingAndLongChainsOpenWithoutRecursion) {
  constexpr int kDepth = 100000;
  struct CountingSink : TreeNodeSink {
    TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string&) override {
      ++nodes;
      return parent + 1;
    }
    void SetNodeBold(TreeNodeHandle) override {}
    int64_t nodes = 0;
  };
  std::string chain = "#1=PROJECT('p',#2,(),$,$,$);\n";
  for (int i = 2; i < kDepth; ++i)
    chain += "#" + std::to_string(i) + "=WORKPLAN('w',(#" + std::to_string(i + 1) + "),$,$,$);\n";
  chain += "#" + std::to_string(kDepth) + "=WORKPLAN('w',(),$,$,$);\n";
  const std::string nested = std::string(kDepth, '(') + "1.0" + std::string(kDepth, ')');
  std::string typed;
  for (int i = 0; i < kDepth; ++i) typed += "LENGTH_MEASURE(";
  typed += "1.0" + std::string(kDepth, ')');
  struct Case {
    const char* what;
    std::string data;
    std::string body;
    int64_t nodes;  // of the tree, -1 for a file without a project
  } cases[] = {
      {"nested lists", "#1=CARTESIAN_POINT('a'," + nested + ");\n",
       "\nError: Wrong data format. : double requested from type AGGREGATE.", -1},
      {"nested typed parameters", "#1=CARTESIAN_POINT('a'," + typed + ");\n",
       "\nError: AggregateType can not handle: length_measure."
       "\nWarning: Unset non OPTIONAL attribute:  (AGGREGATE)\ncartesian_point::coordinates in instance 1",
       -1},
      // The project's own seven nodes, and six for each workplan below it.
      {"chain of references", chain, "", 7 + 6 * int64_t{kDepth - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.Write("deep.stp", kHeader + c.data + kEnd);
    StepNcDocument doc;
    ASSERT_TRUE(doc.OpenStepNcFile(path.c_str()));
    CountingSink sink;
    BuildInstanceTree(doc.m_pFileScope, sink);
    EXPECT_EQ(sink.nodes, c.nodes < 0 ? 0 : c.nodes);
    const std::string log = ReadWholeFile(path + ".log");
    const size_t start = log.find(kSeparator + "\n\n") + kSeparator.size() + 2;
    EXPECT_EQ(log.substr(start, log.find("\n\n\n" + kSeparator) - start), c.body);
  }
}

}  // namespace
