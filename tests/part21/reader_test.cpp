// The grammar, the header entities and the lazy reader, on small files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "part21/parser_actions.h"
#include "part21/step_file.h"
#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "runtime/types.h"
#include "schema/schema.h"

namespace {

const std::string kHeader =
    "ISO-10303-21;\nHEADER;\n"
    "FILE_DESCRIPTION(('a','b'),'2;1');\n"
    "FILE_NAME('x.stp','2002-02-01',('me'),('us'),'p','s','auth');\n"
    "FILE_SCHEMA(('machining_schema'));\n"
    "ENDSEC;\nDATA;\n";
const std::string kEnd = "ENDSEC;\nEND-ISO-10303-21;\n";

class ReaderTest : public ::testing::Test {
 protected:
  // gtest calls this once per suite, and the fixtures derived from this class inherit it. A run of
  // the whole program therefore registers the same types and entities several times in one
  // process.
  static void SetUpTestSuite() {
    RegisterTypes();
    RegisterEntities();
  }

  // Replaces the file and the reader of any earlier call. The new reader is constructed before the
  // old one is destroyed, and references returned earlier dangle afterwards. Captured reports are
  // not cleared, so tests that open several files do that themselves.
  kvt_StepFile& Open(const std::string& text) {
    dir_.Write("t.stp", text);
    reader_ = std::make_unique<kvt_StepFile>(path_.c_str());
    return *reader_;
  }
  // Header read and data section scanned, as the open pipeline does it.
  kvt_StepFile& Scanned(const std::string& data) {
    // The data section is only located here; no record is evaluated. Records are turned into
    // instances later, when Load or FindInstance asks for them.
    kvt_StepFile& r = Open(kHeader + data + kEnd);
    r.ReadHeader();
    r.ScanFile();
    return r;
  }
  // The location that reports carry: the quoted path, the line and two blanks behind the colon.
  // The tests compare whole report texts, so the spacing matters.
  std::string At(int line) const { return "\"" + path_ + "\", line " + std::to_string(line) + ":  "; }
  std::string Warning(int line, const std::string& text) const {
    return "\nWarning: While reading STEP file: " + At(line) + text;
  }
  // cls is the heading of the error, such as "Program bug", and stands in front of the location.
  // Warning, in contrast, has its heading built in.
  std::string Error(const std::string& cls, int line, const std::string& text) const {
    return "\nError: " + cls + ": " + At(line) + text;
  }
  std::string Syntax(int line) const { return Error("While reading STEP file", line, "Syntax error."); }
  std::string NotDefined(int line, const std::string& entity) const {
    return Error("Program bug", line,
                 "\n   The entity '" + entity + "' is not defined\n   in the underlying EXPRESS schema.");
  }
  // The 0 asks for the entry without loading it, so tests can check that an instance is still
  // absent without causing a load themselves. A name that is not known gives null.
  cct_ScopeEntry* Entry(const char* name) { return reader_->fileScope.Lookup(name, 0); }
  // The instance of a name, loaded on demand, without keeping a reference.
  cct_Instance* Load(const char* name) {
    // The 1 asks the scope to load the instance if needed. Tests go on using the pointer after
    // Release, so they rely on the scope entry to keep the instance alive.
    cct_Instance* instance = reader_->fileScope.Instance(name, 1);
    if (instance) instance->Release();
    return instance;
  }
  // A std::string must not be built from a null pointer, so an attribute without text is shown as
  // a fixed word.
  static std::string Text(cct_Instance* instance, int attribute) {
    const char* text = instance->Attribute(attribute)->GetString();
    return text ? text : "(null)";
  }

  // The order of these members matters. path_ is initialised from dir_, so dir_ comes first, and
  // reader_ comes last so that it is destroyed while the directory and the report capture still
  // exist.
  ScratchDir dir_;
  CapturedReports reports_;
  std::string path_ = dir_.Path("t.stp");
  std::unique_ptr<kvt_StepFile> reader_;
};

// ------------------------------------------------------------------ header

TEST_F(ReaderTest, HeaderFillsTheThreeEntitiesInAnyOrder) {
  const std::string description = "FILE_DESCRIPTION(('a','b'),'2;1');\n";
  const std::string name = "FILE_NAME('x.stp','2002-02-01',('me'),('us'),'p','s','auth');\n";
  const std::string schema = "FILE_SCHEMA(('machining_schema'));\n";
  // Two orders are tried, the usual one and one with the name in the middle and the other two
  // exchanged. Both must fill the same attributes and give no report, so the entities are matched
  // by keyword and not by place.
  for (const std::string& entities : {description + name + schema, schema + name + description}) {
    SCOPED_TRACE(entities);
    kvt_StepFile& r = Open("ISO-10303-21;\nHEADER;\n" + entities + "ENDSEC;\nDATA;\n" + kEnd);
    EXPECT_EQ(r.ReadHeader(), 0);
    ASSERT_EQ(r.fileDescription.description.Count(), 2);
    EXPECT_STREQ(kvt_StringElement(r.fileDescription.description, 0), "a");
    EXPECT_STREQ(kvt_StringElement(r.fileDescription.description, 1), "b");
    EXPECT_STREQ(r.fileDescription.implementation_level.GetString(), "2;1");
    const char* expected[] = {"x.stp", "2002-02-01", "me", "us", "p", "s", "auth"};
    // Attributes 2 and 3 are the author and organization lists, which have no single text. They
    // are left out here and checked through their first elements below.
    for (int i : {0, 1, 4, 5, 6}) EXPECT_STREQ(r.fileName.Attribute(i)->GetString(), expected[i]);
    EXPECT_STREQ(kvt_StringElement(r.fileName.author, 0), "me");
    EXPECT_STREQ(kvt_StringElement(r.fileName.organization, 0), "us");
    ASSERT_EQ(r.fileSchema.schema_identifiers.Count(), 1);
    EXPECT_STREQ(kvt_StringElement(r.fileSchema.schema_identifiers, 0), "machining_schema");
    // The scope keeps a short summary of the header: slot 0 takes the file name, slot 1 the time
    // stamp and slot 3 the first author. Slot 2 stays null after a header is read.
    EXPECT_STREQ(r.fileScope.headerSummary[0], "x.stp");
    EXPECT_STREQ(r.fileScope.headerSummary[1], "2002-02-01");
    EXPECT_EQ(r.fileScope.headerSummary[2], nullptr);
    EXPECT_STREQ(r.fileScope.headerSummary[3], "me");
    EXPECT_EQ(r.parseMode, cct_IDLE);
    EXPECT_EQ(reports_.Text(), "");
  }
}

TEST_F(ReaderTest, HeaderEntitiesDescribeThemselves) {
  kvt_StepFile& r = Open(kHeader + kEnd);
  cct_Instance* entities[] = {&r.fileDescription, &r.fileName, &r.fileSchema};
  const char* names[] = {"file_description", "file_name", "file_schema"};
  const int ids[] = {3003, 3001, 3002};
  const int counts[] = {2, 7, 1};
  for (int k = 0; k < 3; ++k) {
    cct_Instance* e = entities[k];
    EXPECT_STREQ(e->TypeName(), names[k]);
    EXPECT_EQ(e->TypeID(), ids[k]);
    EXPECT_STREQ(e->SupertypeNames()[0], names[k]);
    EXPECT_STREQ(e->SupertypeNames()[1], "");
    EXPECT_EQ(e->SupertypeIDs()[0], ids[k]);
    EXPECT_EQ(e->SupertypeIDs()[1], 0);
    EXPECT_EQ(e->AttributeCount(), counts[k]);
    EXPECT_EQ(e->Attribute(counts[k]), nullptr);
    EXPECT_EQ(e->AttributeName(counts[k]), nullptr);
    EXPECT_EQ(e->Attribute(-1), nullptr);
    for (int i = 0; i < counts[k]; ++i) EXPECT_FALSE(e->Attribute(i)->IsSet()) << names[k] << " " << i;
  }
  EXPECT_STREQ(r.fileName.AttributeName(6), "authorization");
  EXPECT_STREQ(r.fileSchema.schema_identifiers.Descriptor()->elementTypeName, "schema_name");
}

TEST_F(ReaderTest, EmptyAuthorListKeepsTheSummarysFourthText) {
  kvt_StepFile& r = Open("ISO-10303-21;HEADER;FILE_DESCRIPTION((),'');"
                         "FILE_NAME('n','t',(),(),'','','');FILE_SCHEMA(());ENDSEC;DATA;" + kEnd);
  // Slot 3 is filled beforehand because a null there could not tell "left alone" from "cleared".
  // An empty author list has no first element, so ReadHeader must not touch the slot.
  r.fileScope.headerSummary[3] = cct_StrDup("before");
  r.ReadHeader();
  EXPECT_STREQ(r.fileScope.headerSummary[0], "n");
  EXPECT_STREQ(r.fileScope.headerSummary[3], "before");
}

TEST_F(ReaderTest, MisspelledHeaderEntityIsNamedByItsPosition) {
  kvt_StepFile& r = Open(
      "ISO-10303-21;\nHEADER;\n"
      "FILE_DESCRIPTION((),'');\n"
      "FILE_POPULATION('x');\n"
      "FILE_SCHEMA(());\n"
      "FILE_NAME('late','t',(),(),'','','');;\n"
      "FILE_EXTRA(1);;\n"
      "ENDSEC;\nDATA;\n" + kEnd);
  r.ReadHeader();
  EXPECT_EQ(reports_.Text(), Warning(4, "\t\nCan't find expected header entity 'file_name'") +
                                 Warning(7, "\t\nIgnoring optional header entity 'file_extra'"));
  EXPECT_STREQ(r.fileName.name.GetString(), "late");
  // Once the header is done no entity is expected any more; a name left here would belong to a
  // header already finished.
  EXPECT_EQ(p21_ExpectedHeaderName(), nullptr);
}

TEST_F(ReaderTest, HeaderSyntaxErrorsRaise) {
  const std::string start = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((),'');\nFILE_NAME('n','t',(),(),'','','');\n";
  struct Case {
    std::string text;
    int line;
    std::string before;
  } cases[] = {
      {start + "ENDSEC;\nDATA;\n", 5, ""},                                 // two entities only: error at ENDSEC
      {start + "FILE_SCHEMA(());\nFILE_X(1);\nENDSEC;\nDATA;\n", 7,  // fourth without its extra semicolon
       Warning(6, "\t\nIgnoring optional header entity 'file_x'")},
      {start + "FILE_SCHEMA(());\nENDSEC;\n", 7, ""},                     // ends before DATA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Reports add up over the cases, and the comparison below is with the whole text.
    reports_.Clear();
    kvt_StepFile& r = Open(c.text);
    EXPECT_THROW(r.ReadHeader(), cct_GenericException);
    EXPECT_EQ(reports_.Text(), c.before + Syntax(c.line));
  }
}

// ------------------------------------------------------------------ scanning

TEST_F(ReaderTest, ScanRecordsPositionLineAndEntityOfEveryDefinition) {
  const std::string data = "#5=CARTESIAN_POINT('p',(1.0,2.0,3.0));\n#6=FOO(1,'x');\n#07=DIRECTION('',(1.,0.));\n";
  kvt_StepFile& r = Scanned(data);
  const size_t start = kHeader.size();
  // The position kept is that of the first character behind the equals sign, where an evaluation
  // starts reading. "#5=" is three characters long and "#07=" four, hence the different additions.
  // An entity the registry does not know has id 0, and a name keeps its leading zero.
  struct Case {
    const char* name;
    size_t offset;
    int line;
    int typeID;
  } cases[] = {
      {"5", start + data.find("#5=") + 3, 8, 3266},
      {"6", start + data.find("#6=") + 3, 9, 0},
      {"07", start + data.find("#07=") + 4, 10, 3079},
  };
  for (const Case& c : cases) {
    cct_ScopeEntry* e = Entry(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->filePosition, static_cast<int64_t>(c.offset)) << c.name;
    EXPECT_EQ(e->line, c.line) << c.name;
    EXPECT_EQ(e->typeID, c.typeID) << c.name;
    EXPECT_EQ(e->instance, nullptr) << c.name;
  }
  EXPECT_EQ(r.fileScope.Count(), 3);
  EXPECT_EQ(r.scanComplete, 1);
  // A name whose definition has been read completely must not stay pending, or it would be taken
  // for the name of whatever comes next.
  EXPECT_EQ(r.pendingName, nullptr);
  EXPECT_EQ(reports_.Text(), "");
}

// Plain definitions are located without the parser while scanning; every
// input must leave the same entries, reports and reading state either way.
class ScanPathsTest : public ReaderTest {
 protected:
  // Everything the scan leaves behind, as text. Requests of a name scan in
  // SEARCH mode first, then the rest is scanned in SCAN mode.
  std::string Trace(const std::string& text, bool fast, const std::vector<std::string>& requests) {
    // The switch is global. It is set back behind the try block, so that a scan that raises does
    // not leave the general path on for later tests.
    p21_SetScanFastPath(fast);
    reports_.Clear();
    kvt_StepFile& r = Open(text);
    std::ostringstream trace;
    try {
      r.ReadHeader();
      // The operands of << are evaluated from left to right since C++17, so State describes the
      // reader after ScanFor has run and not before.
      for (const std::string& name : requests) trace << "ScanFor " << name << " = " << r.ScanFor(name.c_str()) << " " << State(r);
      r.ScanFile();
      trace << "done ";
    } catch (const cct_GenericException&) {
      trace << "raised ";
    }
    p21_SetScanFastPath(true);
    // Take empties the capture as well as returning it, so the next Trace starts without the
    // reports of this one.
    trace << State(r) << "\nreports:" << reports_.Take();
    cct_Scope::Iterator it;
    r.fileScope.Begin(it);
    while (cct_ScopeEntry* e = r.fileScope.List(it))
      trace << "\n" << e->name << " @" << e->filePosition << " line " << e->line << " id " << e->typeID;
    return trace.str();
  }
  // Besides the position this holds the start state and depth of the scanner. A path that stopped
  // at the right place but left the scanner inside a comment or a nested state would otherwise go
  // unnoticed until the next call.
  static std::string State(kvt_StepFile& r) {
    std::ostringstream state;
    state << "tell " << r.Tell() << " line " << r.line << " pending " << (r.pendingName ? r.pendingName : "(none)")
          << " complete " << r.scanComplete << " scanner " << static_cast<int>(ScannerStartState()) << "/"
          << ScannerDepth() << " mode " << r.parseMode << "\n";
    return state.str();
  }
};

TEST_F(ScanPathsTest, FastAndGeneralPathsLeaveTheSameState) {
  // The cases go from plain records through comments, line ends and repeated names to constructs
  // that need the parser, and end with files cut off at different points of a record. The expected
  // result is not written down; the general path serves as the reference.
  struct Case {
    std::string data;
    std::string end;
  } cases[] = {
      {"#1=FOO();\n#2=CARTESIAN_POINT('p',(1.0,2.0));\n#3=DIRECTION('',(1.,0.));\n#4=POLYLINE('',(#2,#3));\n", kEnd},
      {"#1=/* c */FOO(1);\n#2 = BAR (2) ;\n#3=/*x*/\nBAZ(3)/*y*/;\n#4\n=\nQUX\n(\n4\n)\n;\n", kEnd},
      {"#1=FOO();\r\n#2=BAR();\r\n\t #3=BAZ();\n", kEnd},
      {"#1=FOO();#2=BAR();\n#3=BAZ();", kEnd},  // the character after a semicolon is dropped
      {"#5=FOO(1);\n#5=CARTESIAN_POINT('x',(0.));\n#05=FOO();\n", kEnd},
      {"#123456789=FOO();\n#1234567890=BAR();\n", kEnd},
      {"#1=NOT_AN_ENTITY(1);\n#2=CARTESIAN_POINT('a',(0.));\n#3=NOT_AN_ENTITY(1);\n", kEnd},
      {"#1=!MY_THING(1);\n#2=FOO();\n", kEnd},
      {"#1=FOO();\n#2=(A(1)B(2));\n#3=BAR();\n", kEnd},
      {"#1=FOO();\n#6=&SCOPE\n#7=BAR();\nENDSCOPE FOO();\n", kEnd},
      {"#1=FOO();\nBAR(1);\n#2=FOO();\n", kEnd},
      {"#1=FOO(1)\n#2=BAR();\n", kEnd},
      {"#1=FOO(1);\n#2=;\n#3=BAR();\n", kEnd},
      {"#1=FOO(1);\n#2=BAR('(');\n#3=BAZ(1));\n#4=QUX();\n", kEnd},
      {"#1=FOO(1);\n", "ENDSEC"},
      {"#1=FOO(1);\n", "ENDSEC;\n"},
      {"#1=FOO(1);\n#2=BAR(", ""},
      {"#1=FOO(1);\n#2=BAR(1)", ""},
      {"#1=FOO(1);\n#2=BA", ""},
      {"#1=FOO(1);\n#2=", ""},
      {"#1=FOO(1);", ""},
      {"#1=FOO(1);\n#2=BAR(1);/* open", ""},
      {"#1=FOO(1);\n#2=BAR(1);\0#3=BAZ();\n", kEnd},
  };
  for (const Case& c : cases) {
    const std::string text = kHeader + c.data + c.end;
    SCOPED_TRACE(text);
    // No request means one scan from start to end. With "2" the scan stops in the middle and has
    // to be taken up again. "9" is defined in none of the cases, so that search cannot stop early
    // at a match.
    for (const std::vector<std::string>& requests :
         {std::vector<std::string>{}, std::vector<std::string>{"2"}, std::vector<std::string>{"1", "3", "9"}}) {
      EXPECT_EQ(Trace(text, true, requests), Trace(text, false, requests));
    }
  }
}

TEST_F(ScanPathsTest, FastAndGeneralPathsAgreeOnPiecesPutTogetherAtRandom) {
  static const char* const kPieces[] = {
      "#1=FOO();\n", "#2=CARTESIAN_POINT('p',(1.0,2.0));\n", "#3", "=", "BAR", "(", ")", ";", "\n", " ", "\r\n",
      "'", "'(", "/* c */", "/*", "*/", "$", ",", "12", "!X", "&SCOPE", "ENDSCOPE", "ENDSEC", "#", "#0004=Q(#1);"};
  // A fixed seed makes each run produce the same inputs, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and the lowest eight bits are dropped because in such
  // a generator they repeat after short periods.
  uint32_t seed = 2718;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::string data;
    // One to twelve pieces, mostly giving malformed text. That is intended: the two paths must
    // also agree on where and how they fail.
    for (uint32_t n = next() % 12 + 1; n > 0; --n) data += kPieces[next() % (sizeof kPieces / sizeof kPieces[0])];
    // About one file in four lacks the end lines and stops right behind the pieces.
    const std::string text = kHeader + data + (next() % 4 ? kEnd : "");
    SCOPED_TRACE(text);
    const std::vector<std::string> requests = next() % 2 ? std::vector<std::string>{"2"} : std::vector<std::string>{};
    // ASSERT ends the test at the first difference, and the trace above prints the text that
    // caused it. Going on would bury it under later rounds.
    ASSERT_EQ(Trace(text, true, requests), Trace(text, false, requests));
  }
}

TEST_F(ScanPathsTest, KeywordsAreLookedUpAgainAfterTheRegistryChanged) {
  const std::string text = kHeader + "#1=MY_ENTITY();\n#2=MY_ENTITY();\n" + kEnd;
  // The keyword is unknown at first, so both records get id 0. This scan also gives the fast path
  // a chance to remember that answer, which the second half of the test relies on.
  EXPECT_NE(Trace(text, true, {"1"}).find("\n1 @" + std::to_string(kHeader.size() + 3) + " line 8 id 0\n2 @"),
            std::string::npos);
  // The row with a null name ends the table.
  static const cct_RegistryRow rows[] = {{"my_entity", 3999}, {nullptr, 0}};
  cct_FillRegistry(cct_EntityRegistry(), rows);
  const std::string fast = Trace(text, true, {"1"});
  const std::string general = Trace(text, false, {"1"});
  // The registry is shared by the whole process. The row is taken out before the results are
  // compared, so a failed comparison cannot leave it to other tests.
  cct_EntityRegistry().Remove("my_entity");
  EXPECT_NE(fast.find(" line 8 id 3999\n2 @"), std::string::npos) << fast;
  EXPECT_NE(fast.find(" line 9 id 3999"), std::string::npos) << fast;
  EXPECT_EQ(fast, general);
}

// Every name the scan located, in the order of the file, with its line.
std::string LocatedNames(kvt_StepFile& r) {
  std::string all;
  cct_Scope::Iterator it;
  r.fileScope.Begin(it);
  while (cct_ScopeEntry* e = r.fileScope.List(it))
    all += (all.empty() ? "" : " ") + std::string(e->name) + "@" + std::to_string(e->line);
  return all;
}

// Data sections that the scan once read wrong, each with the names it must
// locate and its reports (@N: the location of line N).
TEST_F(ReaderTest, ScanLocatesEveryDefinition) {
  struct Case {
    const char* what;
    std::string data;
    std::string names;
    std::string reports;
  } cases[] = {
      {"parenthesis in a string", "#1=CHANNEL(')');\n#2=CHANNEL('b');\n", "1@8 2@9", ""},
      {"open parenthesis in a string", "#3=CHANNEL('Drill (6 mm');\n#4=CHANNEL('d');\n", "3@8 4@9", ""},
      {"parenthesis in a comment", "#5=CHANNEL(/* ) */'c');\n#6=CHANNEL('e');\n", "5@8 6@9", ""},
      {"semicolons and pairs in strings", "#1=CHANNEL('a;'';(');#2=CHANNEL(';');\n", "1@8 2@8", ""},
      {"two definitions on a line", "#1=CHANNEL('a');#2=CHANNEL('b');\n#3=CHANNEL('c');", "1@8 2@8 3@9", ""},
      {"comment behind a definition", "#1=CHANNEL('a');/* c */\n#2=CHANNEL('b'); /* d */ #3=CHANNEL('c');\n",
       "1@8 2@9 3@9", ""},
      {"blank and tab behind definitions", "#1=CHANNEL('a'); #2=CHANNEL('b');\t#3=CHANNEL('c');\n", "1@8 2@8 3@8", ""},
      {"carriage returns alone", "#1=CHANNEL('a');\r#2=CHANNEL(\r'b');\r#3=CHANNEL('c');\r", "1@8 2@9 3@11", ""},
      {"record without a name", "#1=CHANNEL('a');\nCHANNEL('x');\n#2=CHANNEL('b');\n", "1@8 2@10",
       "\nError: While reading STEP file: @9\n\tInstance without a name, ignored."},
      {"equals sign without a name", "#1=CHANNEL('a');\n=CHANNEL('x');\n#2=CHANNEL('b');\n", "1@8 2@10",
       "\nError: While reading STEP file: @9\n\tInstance without a name, ignored."},
      {"unterminated string in a list", "#1=CHANNEL('a\n);\n#2=CHANNEL('b');\n", "1@8 2@10",
       "\nError: While reading STEP file: Unterminated String in STEP-File Line 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool fast : {true, false}) {
      // Both switches are turned together, so a case runs once with the shortcuts of reader and
      // scanner and once without either. Both are global and are set back right after the scan.
      p21_SetScanFastPath(fast);
      ScannerUseGeneralRulesOnly(!fast);
      reports_.Clear();
      kvt_StepFile& r = Open(kHeader + c.data + kEnd);
      r.ReadHeader();
      r.ScanFile();
      p21_SetScanFastPath(true);
      ScannerUseGeneralRulesOnly(false);
      EXPECT_EQ(r.scanComplete, 1);
      EXPECT_EQ(LocatedNames(r), c.names);
      std::string reports = c.reports;
      for (size_t at; (at = reports.find('@')) != std::string::npos;) reports.replace(at, 2, At(reports[at + 1] - '0'));
      EXPECT_EQ(reports_.Text(), reports);
    }
  }
}

// A list that a string opens and never closes runs to the end of the file.
TEST_F(ReaderTest, ListLeftOpenByAStringRunsToTheEnd) {
  kvt_StepFile& s = Open(kHeader + "#5=FOO('(');\n#6=BAR((1);\n" + kEnd);
  s.ReadHeader();
  EXPECT_THROW(s.ScanFile(), cct_GenericException);
  EXPECT_EQ(reports_.Text(), Syntax(12));
}

TEST_F(ReaderTest, DataSectionSyntaxErrorsRaise) {
  struct Case {
    std::string data;
    std::string end;
    int line;
  } cases[] = {
      {"#5=(A(1)B(2));\n", kEnd, 8},   // complex instances cannot be scanned
      {"#5=FOO(1)\n#6=BAR();\n", kEnd, 9},  // missing semicolon
      {"#5=FOO(1);\n", "ENDSEC;\n", 10},    // no END-ISO-10303-21;
      {"#5=FOO(1);\n", "ENDSEC;\nEND-ISO-10303-21;\nX", 11},  // text after the end
      {"#5=FOO(1);\n#6=&SCOPE\n#7=BAR();\nENDSCOPE FOO();\n", kEnd, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + c.end);
    reports_.Clear();
    kvt_StepFile& r = Open(kHeader + c.data + c.end);
    r.ReadHeader();
    EXPECT_THROW(r.ScanFile(), cct_GenericException);
    // Only the end is compared, since some constructs are reported on their own before the syntax
    // error, such as the scope in the last case with its warning.
    EXPECT_TRUE(reports_.Text().ends_with(Syntax(c.line))) << reports_.Text();
  }
}

TEST_F(ReaderTest, ScopeConstructIsReportedAndItsFirstDefinitionEndsTheCall) {
  kvt_StepFile& r = Open(kHeader + "#6=&SCOPE\n#7=BAR();\nENDSCOPE FOO();\n" + kEnd);
  r.ReadHeader();
  EXPECT_THROW(r.ScanFile(), cct_GenericException);
  EXPECT_EQ(reports_.Text(), Warning(8, "\n\tScope construct not implemented yet.") + Syntax(10));
  ASSERT_NE(Entry("7"), nullptr);
  EXPECT_EQ(Entry("6"), nullptr);
}

TEST_F(ReaderTest, LoneEndsecAtTheEndOfTheFileEndsTheScan) {
  // ENDSEC is the last thing in the file, without its semicolon, and is accepted. With the
  // semicolon but no end mark the same file is a syntax error, as a case of the test for data
  // section errors shows.
  kvt_StepFile& r = Open(kHeader + "#1=FOO();\nENDSEC");
  r.ReadHeader();
  r.ScanFile();
  EXPECT_EQ(r.scanComplete, 1);
  EXPECT_NE(Entry("1"), nullptr);
  EXPECT_EQ(reports_.Text(), "");
}

TEST_F(ReaderTest, NumbersOutOfRangeAreReportedAndLeftUnset) {
  // Read as $, so the attribute stays unset.
  Scanned("#1=CARTESIAN_POINT('p',(1.E400,\n2.5));\n#2=VECTOR('v',#3,\n-1.E999);\n#3=DIRECTION('d',(1.0,0.0));\n");
  ASSERT_NE(Load("1"), nullptr);
  ASSERT_NE(Load("2"), nullptr);
  const std::string range = "While reading STEP file";
  EXPECT_EQ(reports_.Text(), Error(range, 8, "\n\tNumber out of range: 1.E400; the value is left unset.") +
                                 Error(range, 11, "\n\tNumber out of range: -1.E999; the value is left unset.") +
                                 "\nWarning: Unset non OPTIONAL attribute:  (length_measure)\nvector::magnitude in instance 2");
}

TEST_F(ReaderTest, DefinitionReadWhileEvaluatingRaises) {
  kvt_StepFile& r = Open("#1=CARTESIAN_POINT('a',(0.0));\n" + kEnd);
  EXPECT_THROW(r.ReadHeader(), cct_GenericException);
  EXPECT_EQ(reports_.Text(),
            Error("While reading STEP file", 1, "\n\t found full Instance definition in search/scan state."));
}

// ---------------------------------------------------------------- evaluating

// Plain records are evaluated without the automaton; every input must give
// the same instances, reports and reading state either way.
class EvaluatePathsTest : public ReaderTest {
 protected:
  // Everything that loading every name leaves behind, as text, name by name
  // in the order of the open: reports, the instance written out, the state.
  std::string Trace(const std::string& text, bool fast) {
    // Reports are taken after each name, so a difference shows at the record that caused it. If a
    // load raises, the walk ends there, and the state added by Traced shows how far the reader
    // came.
    return Traced(text, fast, [this](kvt_StepFile& r, std::ostream& trace) {
      r.ReadHeader();
      r.ScanFile();
      cct_Scope::Iterator it;
      r.fileScope.Begin(it);
      while (const char* name = r.fileScope.NextName(it)) {
        trace << "\n#" << name << " ";
        Written(trace, Load(name));
        trace << State(r) << reports_.Take();
      }
    });
  }
  // One evaluation after the other from the start of a file that holds
  // nothing but right-hand sides.
  std::string Evaluations(const std::string& text, bool fast) {
    // No header is read and no scan is made; Parse starts at the first byte. The limit of four
    // bounds the trace for inputs that never set inputEnded.
    return Traced(text, fast, [this](kvt_StepFile& r, std::ostream& trace) {
      for (int i = 0; i < 4 && !r.inputEnded; ++i) {
        r.Parse(cct_EVALUATE);
        Written(trace, r.resultInstance);
        trace << State(r) << reports_.Take();
      }
    });
  }
  // Runs the reading with the evaluation shortcut on or off and turns it on again whether or not
  // the reading raised. The scanning shortcut is not touched, so differences can come from the
  // evaluation alone.
  template <class Reading>
  std::string Traced(const std::string& text, bool fast, Reading reading) {
    p21_SetEvaluateFastPath(fast);
    reports_.Clear();
    kvt_StepFile& r = Open(text);
    std::ostringstream trace;
    try {
      reading(r, trace);
      trace << "\ndone ";
    } catch (const cct_GenericException&) {
      trace << "\nraised ";
    }
    p21_SetEvaluateFastPath(true);
    trace << State(r) << reports_.Take();
    return trace.str();
  }
  static void Written(std::ostream& trace, cct_Instance* instance) {
    // Only a registered instance is written out. The two fixed words still tell an instance
    // without registration from no instance at all.
    if (instance && instance->IsRegistered())
      instance->WriteP21Instance(trace);
    else
      trace << (instance ? "(unregistered)" : "(none)");
  }
  // The number of characters put back and the number of open list counters are included, because
  // either one left over would change how the next record is read.
  std::string State(kvt_StepFile& r) const {
    std::ostringstream state;
    state << " tell " << r.Tell() << " line " << r.line << " unput " << r.unputCount << " mode " << r.parseMode
          << " lists " << p21_CounterDepth() << " scanner " << static_cast<int>(ScannerStartState()) << "/"
          << ScannerDepth() << "\n";
    return state.str();
  }
};

// A record that a syntax error ends inside embedded lists must not leave
// their counters to the next evaluation, which would count on from them.
TEST_F(EvaluatePathsTest, SyntaxErrorInsideListsLeavesNoListOpen) {
  for (bool fast : {true, false}) {
    // Each text breaks off at a semicolon with lists still open. The third one has a list open, a
    // typed parameter inside it and another list inside that, so the counters have to be cleared
    // through several kinds of nesting.
    for (const char* rhs : {"CARTESIAN_POINT((1,(2,;\n", "POLYLINE('p',((#2,(#3)),((;\n", "A(1,(2),(3,X(4,(5,;\n"}) {
      SCOPED_TRACE(rhs);
      p21_SetEvaluateFastPath(fast);
      kvt_StepFile& r = Open(rhs + kEnd);
      EXPECT_THROW(r.Parse(cct_EVALUATE), cct_GenericException);
      p21_SetEvaluateFastPath(true);
      EXPECT_EQ(p21_CounterDepth(), 0);
    }
  }
}

TEST_F(EvaluatePathsTest, FastAndGeneralPathsLoadTheSame) {
  // Forty lists inside each other, for the group of records that are left to the automaton.
  const std::string deep = std::string(40, '(') + "1" + std::string(40, ')');
  std::string long_list = "#1=POLYLINE('many',(";
  // The 600 references run through the names 2 to 8 again and again: i = 0 and i = 7 both give #2,
  // i = 6 gives #8. Most of these names are not defined in the file, which does no harm as long as
  // a reference is not followed.
  for (int i = 0; i < 600; ++i) long_list += (i ? ",#" : "#") + std::to_string(i % 7 + 2);
  long_list += "));\n";
  const std::string cases[] = {
      // plain, with every kind of parameter
      "#1=CARTESIAN_POINT('p',(1.0,2.5,-3.));\n#2=LINE('l',#1,#3);\n#3=VECTOR('v',#4,2);\n"
      "#4=DIRECTION('d',(0.0,1.0));\n#5=POLYLINE('pl',());\n",
      "#1=FOO((1,(2,(3,())),$,*),.T.,.F.,.U.,.ENUM.,\"0F\",'it''s',#1,-7,1.E-3);\n",
      "#1=CARTESIAN_POINT($,(1.0,2.0));\n#2=DIRECTION(*,(0.,0.,1.));\n#3=CARTESIAN_POINT();\n",
      "#1=CARTESIAN_POINT('p',(1.0,2.0,3.0,4.0),7,'x');\n#2=CARTESIAN_POINT(1,'p');\n#3=POLYLINE('x',(1,2));\n",
      "#1=CARTESIAN_POINT('p',(1.0));\r\n#2=CARTESIAN_POINT('q',(2.0));\r\n",
      "#1=CARTESIAN_POINT(/* c */'a',(0.)/* d */);\n#2 = DIRECTION ( 'b' , ( 1. ) ) ;\n",
      // records the automaton reads
      "#1=CARTESIAN_POINT('a',\n(1.0,\n2.0));\n#2=CARTESIAN_POINT('b'\n,(1.0));\n#3=DIRECTION('c',(1.))\n;\n",
      "#1=CARTESIAN_POINT('p',(LENGTH_MEASURE(1.5),2.0));\n#2=FOO(BAR(1),2);\n#3=FOO(BAR('a\nb'));\n",
      "#1=CARTESIAN_POINT(,'a',(0.));\n#2=CARTESIAN_POINT('a' (0.));\n#3=CARTESIAN_POINT('a',(0.),);\n",
      "#1=CARTESIAN_POINT('a\n',(0.));\n#2=CARTESIAN_POINT('b',(0.));\n",
      "#1=!USER(1);\n#2=(A(1)B(2));\n#3=CARTESIAN_POINT('a',(0.));\n",
      "#1=FOO(" + deep + ");\n#2=FOO((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))));\n",
      long_list + "#2=CARTESIAN_POINT('a',(0.));\n",
      // what follows the record
      "#1=CARTESIAN_POINT('a',(0.))\n#2=CARTESIAN_POINT('b',(0.));\n",
      "#1=CARTESIAN_POINT('a',(0.))'x';\n",
      "#1=CARTESIAN_POINT('a',(0.)).E.;\n",
      "#1=CARTESIAN_POINT('a',(0.))/* open",
      "#1=CARTESIAN_POINT('a',(0.))",
      "#1=CARTESIAN_POINT('a',(0.",
      "#1=CARTESIAN_POINT('a',(0.,#2,'" + std::string(150, 'a'),
      // numbers out of range, left unset
      "#1=CARTESIAN_POINT('p',(1.E400,99999999999,-2147483649,2.0));\n#2=FOO(LENGTH_MEASURE(1.E999),-9.E308\n);\n",
  };
  for (const std::string& data : cases) {
    const std::string text = kHeader + data + kEnd;
    SCOPED_TRACE(text);
    EXPECT_EQ(Trace(text, true), Trace(text, false));
    // Read from its first byte, the same data has a name and an equals sign in front of the
    // record. This compares how the two paths answer text that is not a right-hand side.
    EXPECT_EQ(Evaluations(data, true), Evaluations(data, false));
  }
}

TEST_F(EvaluatePathsTest, FastAndGeneralPathsAgreeOnPiecesPutTogetherAtRandom) {
  // Parentheses and commas are listed more than once to make them more likely, so that more of the
  // records have lists that close and parameters that are separated.
  static const char* const kPieces[] = {
      "CARTESIAN_POINT(", "DIRECTION(", "FOO(", "LENGTH_MEASURE(", "(", "(", ")", ")", ")", ",", ",", ",", "1",
      "2.5", "'s'", "'", "\n", " ", "$", "*", ".T.", ".E.", "\"0F\"", "#1", "#2", "#9", ";", "/* c */", "!U(", "''"};
  uint32_t seed = 31415;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    // About half of the records begin as a known entity with its first parameter given, so that
    // the random rest often reaches the conversion of attributes and does not fail at once.
    std::string record = next() % 2 ? "CARTESIAN_POINT('p'," : "";
    for (uint32_t n = next() % 10 + 1; n > 0; --n) record += kPieces[next() % (sizeof kPieces / sizeof kPieces[0])];
    // The same record twice, the second with a line end in front of its semicolon. Line ends
    // around a record are a place where the two paths could count differently.
    const std::string data = "#1=" + record + ";\n#2=" + record + "\n;\n";
    SCOPED_TRACE(data);
    ASSERT_EQ(Trace(kHeader + data + kEnd, true), Trace(kHeader + data + kEnd, false));
    ASSERT_EQ(Evaluations(record + ";" + record + ";", true), Evaluations(record + ";" + record + ";", false));
  }
}

TEST_F(ReaderTest, ScannerRaisingInsideAnEvaluationPassesThroughAlone) {
  // The scanner gives up with a record, its parameters and a typed
  // parameter half read: they are freed, its report stays the last one, and
  // the parser starts afresh on the next call.
  kvt_StepFile& r = Open("CARTESIAN_POINT('p',#5,.E.,LENGTH_MEASURE('" + std::string(150, 'a'));
  EXPECT_THROW(r.Parse(cct_EVALUATE), cct_GenericException);
  EXPECT_EQ(reports_.Take(), Error("Program bug", 1,
                                   "(exchgfls)cct_InputFile::Unput\n\tOverflow of the unput buffer for the lex parser"));
  // The reader is a new one, but the parser is shared by all of them. A correct load without
  // reports shows that nothing of the broken record is left in it.
  Scanned("#1=CARTESIAN_POINT('a',(0.0));\n");
  EXPECT_EQ(Text(Load("1"), 0), "a");
  EXPECT_EQ(reports_.Text(), "");
}

TEST_F(ReaderTest, EvaluationBuildsListsAndReferences) {
  Scanned(
      "#1=CARTESIAN_POINT('p',(1.0,2.5));\n"
      "#2=LINE('l',#1,#3);\n"
      "#3=VECTOR('v',#4,2);\n"
      "#4=DIRECTION('d',(0.0,1.0));\n"
      "#5=POLYLINE('pl',());\n");
  cct_Instance* point = Load("1");
  ASSERT_NE(point, nullptr);
  EXPECT_STREQ(point->TypeName(), "cartesian_point");
  EXPECT_STREQ(point->InstanceName(), "1");
  // Attribute returns the base type. The cast holds because attribute 1 of this entity is a list
  // of numbers; nothing checks it at run time, so a wrong index would be undefined behaviour.
  auto* coordinates = static_cast<cct_AggregateType_1d*>(point->Attribute(1));
  ASSERT_EQ(coordinates->Count(), 2);
  EXPECT_EQ(*static_cast<double*>(coordinates->Element(1)), 2.5);

  // #1 is loaded, #3 is not: one reference is to the instance's entry, the
  // other to a name that only the scope knows so far.
  cct_Instance* line = Load("2");
  ASSERT_NE(line, nullptr);
  auto* pnt = static_cast<cct_EntityType*>(line->Attribute(1));
  auto* dir = static_cast<cct_EntityType*>(line->Attribute(2));
  EXPECT_EQ(pnt->Entry(), Entry("1"));
  EXPECT_EQ(dir->Entry(), Entry("3"));
  EXPECT_EQ(Entry("3")->instance, nullptr);
  EXPECT_EQ(Entry("4")->instance, nullptr);

  // Following the reference loads #3 through the loader.
  cct_Instance* vector = dir->Instance(0);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(Entry("3")->instance, vector);
  // The file has the integer 2 here, and the attribute takes it as a real number.
  EXPECT_EQ(vector->Attribute(2)->GetReal(), 2.0);

  cct_Instance* polyline = Load("5");
  ASSERT_NE(polyline, nullptr);
  // An empty list in the file leaves the attribute unset, so points is reported as if it were
  // missing. The comparison below covers the whole test, so it also shows that the other loads
  // gave no reports.
  EXPECT_FALSE(polyline->Attribute(1)->IsSet());
  EXPECT_EQ(reports_.Text(), "\nWarning: Unset non OPTIONAL attribute:  (AGGREGATE)\npolyline::points in instance 5");
  EXPECT_EQ(p21_CounterDepth(), 0);
}

TEST_F(ReaderTest, TypedParameterDoesNotReplaceTheRecordsKeyword) {
  // When the record is closed, LENGTH_MEASURE is the keyword read last. An implementation that
  // kept just one keyword would create the wrong type, so the type name is checked as well as the
  // value taken out of the typed parameter.
  Scanned("#1=CARTESIAN_POINT('p',(LENGTH_MEASURE(1.5),2.0,3.0));\n");
  cct_Instance* point = Load("1");
  ASSERT_NE(point, nullptr);
  EXPECT_STREQ(point->TypeName(), "cartesian_point");
  auto* coordinates = static_cast<cct_AggregateType_1d*>(point->Attribute(1));
  ASSERT_EQ(coordinates->Count(), 3);
  EXPECT_EQ(*static_cast<double*>(coordinates->Element(0)), 1.5);
  EXPECT_EQ(reports_.Text(), "");
}

// A select given a select takes over its member. While the parser runs an
// instance that is not loaded yet is taken by name, as a reference is, and
// so loading one instance loads no other, even the one being read.
TEST_F(ReaderTest, SelectGivenASelectLoadsNothingWhileParsing) {
  const std::string point = "#5=CARTESIAN_POINT('c',(0.0,0.0,0.0));\n";
  const std::string block = "#2=BLOCK('b',#4,1.0,2.0,3.0);\n#4=AXIS2_PLACEMENT_3D('a',#5,$,$);\n" + point;
  // Three thousand typed parameters in one list, each with a keyword of its own. The record's
  // keyword has to survive while the store behind them grows.
  std::string labels;
  for (int i = 0; i < 3000; ++i) labels += "LABEL('a'),";
  const std::string unsetId = "\nWarning: Unset non OPTIONAL attribute:  (identifier)\n";
  struct Case {
    const char* what;
    std::string data;
    const char* load;
    const char* type;
    std::string reports;
  } cases[] = {
      {"itself", "#1=CHANNEL(RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#1)));\n", "1", "channel",
       Error("TestCompatibility() failed", 8, "for entity channel::its_id := restricted_area_select.") + unsetId +
           "channel::its_id in instance 1"},
      {"itself, in a list", "#3=COMPOUND_FEATURE('c',$,(),$,(COMPOUND_FEATURE_SELECT(#3)));\n", "3",
       "compound_feature",
       "\nWarning: Unset non OPTIONAL attribute:  (workpiece)\ncompound_feature::its_workpiece in instance 3"
       "\nWarning: Unset non OPTIONAL attribute:  (axis2_placement_3d)\ncompound_feature::feature_placement in "
       "instance 3"},
      {"an instance defined later",
       "#1=PROJECT(RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#2)),#3,(),$,$,$);\n" + block +
           "#3=WORKPLAN('w',(),$,$,$);\n",
       "1", "project",
       Error("TestCompatibility() failed", 8, "for entity project::its_id := restricted_area_select.") + unsetId +
           "project::its_id in instance 1"},
      {"each other",
       "#1=PROJECT(RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#2)),#3,(),$,$,$);\n"
       "#2=BLOCK(RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#1)),#4,1.0,2.0,3.0);\n",
       "2", "block",
       Error("TestCompatibility() failed", 9, "for entity block::name := restricted_area_select.") +
           "\nWarning: Unset non OPTIONAL attribute:  (label)\nblock::name in instance 2"},
      // More keywords in one record than the parser keeps at hand at first.
      {"after thousands of keywords",
       "#1=PERSON('id','last','first',(" + labels + "LABEL(RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#2)))),$,$);\n" +
           block,
       "1", "person", "\nError: Wrong data format. : string requested from type restricted_area_select."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvt_StepFile& r = Scanned(c.data);
    // Leaves out anything the scan reported, so the comparison is with the load alone.
    reports_.Clear();
    cct_Instance* loaded = Load(c.load);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->TypeName(), c.type);
    EXPECT_EQ(reports_.Text(), c.reports);
    cct_Scope::Iterator it;
    r.fileScope.Begin(it);
    // True for the requested name and false for all other entries. A load started by the select
    // would show up here as a second entry with an instance.
    while (cct_ScopeEntry* entry = r.fileScope.List(it))
      EXPECT_EQ(entry->instance != nullptr, std::strcmp(entry->name, c.load) == 0) << entry->name;
  }

  // The member stands for its entry until it is followed.
  Scanned("#1=WORKPIECE_SETUP(#6,#4,$,RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#2)),());\n"
          "#6=WORKPIECE('w',$,$,$,$,$,());\n" + block);
  reports_.Clear();
  auto* area = static_cast<cct_SelectType*>(Load("1")->Attribute(3));
  // The select holds the entry of #2 and not an instance. Get follows it and loads the block at
  // that moment, after the parse has ended.
  EXPECT_EQ(area->memberKind, cct_KIND_INSTANCE);
  EXPECT_EQ(area->value.entry, Entry("2"));
  EXPECT_EQ(Entry("2")->instance, nullptr);
  cct_Type* member = area->Get(0, 0);
  ASSERT_NE(member, nullptr);
  EXPECT_STREQ(member->TypeName(), "block");
  EXPECT_EQ(Entry("2")->instance, member);
  EXPECT_EQ(reports_.Text(), "");

  // In the header a load would start a scan in the middle of it.
  const std::string header = kHeader;
  const std::string name = "FILE_NAME('x.stp',";
  // Rebuilds the header with a select in place of the file name. The select refers to #2, which is
  // defined in the data section that has not been scanned yet.
  kvt_StepFile& r = Open(header.substr(0, header.find(name)) +
                         "FILE_NAME(RESTRICTED_AREA_SELECT(BOUNDING_GEOMETRY_SELECT(#2)),"
                         + header.substr(header.find(name) + name.size()) + block + kEnd);
  reports_.Clear();
  r.ReadHeader();
  EXPECT_EQ(reports_.Text(), Error("TestCompatibility() failed", 4, "for entity file_name::name := restricted_area_select."));
  // The reference alone has created the entry, before any definition was seen. The scan below
  // fills in its position, and after that the name loads normally.
  ASSERT_NE(Entry("2"), nullptr);
  EXPECT_EQ(Entry("2")->instance, nullptr);
  EXPECT_EQ(r.scanComplete, 0);
  r.ScanFile();
  EXPECT_STREQ(Load("2")->TypeName(), "block");
}

// A first pass in stretches on threads records the names as the pass on one
// thread does: the same entries in the same order with the same places, the
// same walk of the dictionary and the same notes of names defined twice,
// whether the names go in at once (new plain numbers) or one by one.
TEST_F(ReaderTest, ScanInStretchesRecordsAsOneByOne) {
  struct Notes : cct_DiagnosticListener {
    void Receive(const cct_DiagnosticRecord& r) override {
      text += std::to_string(r.line) + "|" + (r.instanceName ? r.instanceName : "") + "|" + r.message + "\n";
    }
    std::string text;
  };
  std::string points;
  for (int i = 1; i <= 3000; ++i) points += "#" + std::to_string(i) + "=CARTESIAN_POINT('p',(1.0,2.0,3.0));\n";
  const std::string again = "#7=DIRECTION('again',(0.0,0.0,1.0));\n";
  // Rising within each stretch, and starting over where the middle stretch
  // begins: the comment puts the middle of the data section in front of
  // the second half's first line.
  std::string half;
  for (int i = 1; i <= 1500; ++i) half += "#" + std::to_string(i) + "=CARTESIAN_POINT('p',(1.0,2.0,3.0));\n";
  const std::string twice = half + "/* the same names again, one stretch on" + std::string(600, '.') + " */\n" + half;
  struct Case {
    const char* label;
    std::string data;
    const char* sought;  // searched for before the pass, which records the names up to it
  } cases[] = {
      {"plain numbers", points, nullptr},
      {"a name that is not a plain number", points + "#0120=DIRECTION('d',(0.0,0.0,1.0));\n", nullptr},
      {"a name defined again far on", points + again, nullptr},
      {"a name recorded before the stretches and defined again", points + again, "9"},
      {"every name defined again where a stretch starts", twice, nullptr},
  };
  kvt_StepFile::SetLeastScannedApart(512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto recorded = [&](int threads) {
      kvt_StepFile& r = Open(kHeader + c.data + kEnd);
      r.ReadHeader();
      Notes notes;
      cct_Diagnostics().SetListener(&notes);
      if (c.sought) {
        EXPECT_EQ(r.ScanFor(c.sought), 1);
      }
      r.ScanFile(threads);
      cct_Diagnostics().SetListener(nullptr);
      std::string seen;
      for (int64_t k = 0; k < r.fileScope.Count(); ++k) {
        const cct_ScopeEntry* e = r.fileScope.EntryAt(k);
        seen += std::string(e->name) + "@" + std::to_string(e->filePosition) + ":" + std::to_string(e->line) + ":" +
                std::to_string(e->typeID) + "\n";
        if (r.fileScope.Lookup(e->name, 0) != e) seen += "not found by name\n";
      }
      seen += "walk:";
      cct_Scope::Iterator it;
      r.fileScope.Begin(it);
      while (const char* name = r.fileScope.NextName(it)) seen += std::string(" ") + name;
      return seen + "\nnotes:\n" + notes.text + reports_.Text();
    };
    const std::string one = recorded(1);
    if (c.data.find(again) != std::string::npos) {
      EXPECT_NE(one.find("#7 is defined again in line"), std::string::npos);
    }
    EXPECT_EQ(recorded(8), one);
  }
  kvt_StepFile::SetLeastScannedApart(0);
}

// Loading parses and there is one parser: a load asked for while a parse
// runs is refused with a report, whichever way it is asked for, and the
// name stays to be loaded afterwards.
TEST_F(ReaderTest, NoLoadStartsWhileAParseRuns) {
  kvt_StepFile& r = Scanned("#1=CARTESIAN_POINT('a',(0.0));\n#2=FOO(1);\n");
  // Whether a parse ran while something was reported.
  struct Watch : std::streambuf {
    bool duringParse = false;
    int overflow(int c) override {
      duringParse = duringParse || cct_ParseGuard::Active();
      return c;
    }
  } watch;
  // Reports go to std::cerr, so its buffer is exchanged for the watch and put back below, before
  // the watch goes out of scope.
  std::streambuf* saved = std::cerr.rdbuf(&watch);
  EXPECT_EQ(r.FindInstance("2"), nullptr);  // the unknown entity is reported by the parser
  EXPECT_TRUE(watch.duringParse);
  std::cerr.rdbuf(saved);
  EXPECT_FALSE(cct_ParseGuard::Active());
  // Only the evaluation reads inside the list.
  Scanned("#1=DIRECTION('d',(1.0,,0.0));\n");
  EXPECT_THROW(reader_->FindInstance("1"), cct_GenericException);
  // The guard must be given up when the exception leaves the parser. If it stayed active, all
  // later loads would be refused.
  EXPECT_FALSE(cct_ParseGuard::Active());

  Scanned("#1=CARTESIAN_POINT('a',(0.0));\n");
  reports_.Clear();
  {
    // Stands in for a running parse until the end of the block. Four ways of asking are tried, and
    // each returns null with a report. Instance goes through Lookup, which is why the report of
    // Lookup appears twice below.
    const cct_ParseGuard parsing;
    EXPECT_EQ(reader_->fileScope.Lookup("1", 1), nullptr);
    EXPECT_EQ(reader_->fileScope.Find("1", 1), nullptr);
    EXPECT_EQ(reader_->fileScope.Instance("1", 1), nullptr);
    EXPECT_EQ(reader_->FindInstance("1"), nullptr);
  }
  const std::string refused = "' is not loaded while a file is parsed.";
  EXPECT_EQ(reports_.Text(), "\nError: Program bug: (libcore\\src\\scope) cct_Scope::Lookup()\n   Instance '1" + refused +
                                 "\nError: Program bug: (libcore\\src\\scope) cct_Scope::Find()\n   Instance '1" + refused +
                                 "\nError: Program bug: (libcore\\src\\scope) cct_Scope::Lookup()\n   Instance '1" + refused +
                                 "\nError: Program bug: (kvtfile)kvt_StepFile::FindInstance()\n   Instance '1" + refused);
  EXPECT_EQ(Entry("1")->instance, nullptr);
  EXPECT_EQ(Text(Load("1"), 0), "a");
}

TEST_F(ReaderTest, UnknownAndUnsupportedRecordsLeaveTheNameWithoutInstance) {
  struct Case {
    std::string definition;
    std::string scanReports;
    std::string loadReports;
  } cases[] = {
      {"#1=FOO(1,(2,#3),'s');\n", "", NotDefined(8, "foo")},
      {"#1=!MY_THING(1);\n", Error("Program bug", 8, "\n   UserDefinedKeywords are not yet implemented."),
       Error("Program bug", 8, "\n   UserDefinedKeywords are not yet implemented.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    reports_.Clear();
    Scanned(c.definition);
    EXPECT_EQ(reports_.Text(), c.scanReports);
    reports_.Clear();
    EXPECT_EQ(Load("1"), nullptr);
    EXPECT_EQ(reports_.Text(), c.loadReports + Error("Program bug", 11, " --- can not find instance '1'."));
    // The entry outlives the failed load, so the name stays known with its position but has no
    // instance.
    ASSERT_NE(Entry("1"), nullptr);
    EXPECT_EQ(Entry("1")->instance, nullptr);
  }
}

TEST_F(ReaderTest, ComplexInstanceEvaluatesToNothing) {
  kvt_StepFile& r = Open("(A(1)B((2,3)));\n");
  // Evaluated directly, a complex instance is reported and gives no instance, but it does not
  // raise. In a data section the scan already rejects it with a syntax error.
  r.Parse(cct_EVALUATE);
  const std::string complex = Error("While reading STEP file", 1, "\n\tExternally mapped instances not implemented yet");
  EXPECT_EQ(reports_.Text(), complex + complex);
  EXPECT_EQ(r.resultInstance, nullptr);
}

// ------------------------------------------------------------ lazy reading

TEST_F(ReaderTest, MissingFileIsReportedAndRaises) {
  const std::string missing = dir_.Path("none.stp");
  // The constructor itself raises, so there is no reader that could be used without its file.
  EXPECT_THROW(kvt_StepFile reader(missing.c_str()), cct_GenericException);
  EXPECT_EQ(reports_.Text(), "\nError: Input/Output error: Can't open input file '" + missing + "'.");
}

TEST_F(ReaderTest, ConstructionInstallsTheLoader) {
  kvt_StepFile& r = Open(kHeader + kEnd);
  EXPECT_EQ(r.fileKind, 1);
  // The scope calls this function with the reader as its data when a name has to be loaded. The
  // scope thus holds a plain pointer to the reader, which must stay at its address as long as
  // loads can happen.
  EXPECT_EQ(r.fileScope.loader, &kvt_StepFileReadInstance);
  EXPECT_EQ(r.fileScope.loaderData, &r);
  EXPECT_EQ(r.fileScope.NamingMode(), 2);
  EXPECT_EQ(r.fileScope.owner, &r);
  EXPECT_EQ(kvt_StepFileReadInstance(nullptr, &r), nullptr);
  EXPECT_EQ(reports_.Text(),
            "\nWarning: Function called with NULL in parameter: (kvtfile)kvt_StepFileReadInstance() : Parameter aliasname");
}

TEST_F(ReaderTest, RequestsWithoutScanScanOnlyAsFarAsNeeded) {
  kvt_StepFile& r = Open(kHeader +
                         "#1=CARTESIAN_POINT('a',(0.0));\n"
                         "#2=CARTESIAN_POINT('b',(0.0));\n"
                         "#3=CARTESIAN_POINT('c',(0.0));\n" + kEnd);
  r.ReadHeader();
  // Nothing has been scanned yet, so the request itself scans, and it stops behind #2. #1 was
  // passed on the way and has an entry without an instance, while #3 is still unknown.
  cct_Instance* second = Load("2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Text(second, 0), "b");
  EXPECT_NE(Entry("1"), nullptr);
  EXPECT_EQ(Entry("1")->instance, nullptr);
  EXPECT_EQ(Entry("3"), nullptr);
  EXPECT_EQ(r.scanComplete, 0);

  cct_Instance* third = Load("3");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Text(third, 0), "c");
  EXPECT_EQ(reports_.Text(), "");

  EXPECT_EQ(Load("9"), nullptr);
  EXPECT_EQ(r.scanComplete, 1);
  EXPECT_EQ(reports_.Text(), Error("Program bug", 13, " --- can not find instance '9'."));
  EXPECT_EQ(r.FindInstance("8"), nullptr);
  // Asking for an unknown name must not leave an entry behind, or it would look like a definition
  // that was located.
  EXPECT_EQ(Entry("8"), nullptr);
  EXPECT_EQ(Text(Load("1"), 0), "a");
}

TEST_F(ReaderTest, LaterDefinitionOfANameIsTheOneEvaluated) {
  kvt_StepFile& r = Scanned(
      "#5=CARTESIAN_POINT('first',(0.0));\n"
      "#05=CARTESIAN_POINT('padded',(0.0));\n"
      "#5=CARTESIAN_POINT('second',(0.0));\n");
  // Three records but two names: "5" and "05" are compared as text and are different. The second
  // #5 replaces the position of the first without a report, so the later record is the one that is
  // read.
  EXPECT_EQ(r.fileScope.Count(), 2);
  EXPECT_EQ(Text(Load("5"), 0), "second");
  EXPECT_EQ(Text(Load("05"), 0), "padded");
  EXPECT_EQ(reports_.Text(), "");
}

TEST_F(ReaderTest, NestedLoadLeavesTheReadingPositionAsItWas) {
  const std::string data =
      "#1=CARTESIAN_POINT('a',(0.0));\n"
      "#2=CARTESIAN_POINT('b',(0.0));\n";
  kvt_StepFile& r = Scanned(data);
  r.Seek(static_cast<int64_t>(kHeader.size() + data.find("#2")));
  r.line = 9;
  EXPECT_EQ(r.GetChar(), '#');
  EXPECT_EQ(r.GetChar(), '2');
  r.Unput('2');
  r.Unput('x');
  r.parseMode = cct_SCAN;
  cct_SetCompatibilityMode(0);
  const int64_t tell = r.Tell();

  ASSERT_NE(Load("1"), nullptr);
  EXPECT_EQ(r.Tell(), tell);
  EXPECT_EQ(r.line, 9);
  EXPECT_EQ(r.parseMode, cct_SCAN);
  EXPECT_EQ(cct_CompatibilityMode(), 0);
  // The state saved for the load has been taken off the stack again; one left there would be
  // restored by the wrong call later.
  EXPECT_EQ(r.FileStatusStack.count, 0);
  // The characters put back come out in reverse order, 'x' and then '2', followed by the file's
  // own text. This shows that they were saved together with the position.
  EXPECT_EQ(r.GetChar(), 'x');
  EXPECT_EQ(r.GetChar(), '2');
  EXPECT_EQ(r.GetChar(), '=');
  // The compatibility mode is global, so it is set to 2 again for the tests that follow.
  cct_SetCompatibilityMode(2);
}

TEST_F(ReaderTest, FindInstanceEvaluatesAgainEvenWhenLoaded) {
  kvt_StepFile& r = Scanned("#1=CARTESIAN_POINT('a',(0.0));\n");
  cct_Instance* first = Load("1");
  ASSERT_NE(first, nullptr);
  // Unlike Load, this does not look for an instance that is there already but reads the record
  // anew, and the entry then holds the new one. The old pointer is only compared as an address
  // from here on, not followed.
  cct_Instance* again = r.FindInstance("1");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  EXPECT_EQ(Entry("1")->instance, again);
  EXPECT_EQ(reports_.Text(), "\nWarning: Name of instance is already in use: \"1\" -- old entry deleted."
                             "\nWarning: Unimplemented function called: cct_InputFile::Kill()");
}

TEST_F(ReaderTest, AFileEndingInsideAListDoesNotDisturbTheNextFile) {
  // The file ends with two parentheses open, which leaves the parser and the scanner in the middle
  // of a list when the error is raised. Both are shared with the reader opened next.
  kvt_StepFile& broken = Open(kHeader + "#1=FOO((1,");
  broken.ReadHeader();
  EXPECT_THROW(broken.ScanFile(), cct_GenericException);
  reports_.Clear();
  kvt_StepFile& r = Scanned("#1=CARTESIAN_POINT('a',(0.0));\n");
  EXPECT_EQ(Text(Load("1"), 0), "a");
  EXPECT_STREQ(r.fileScope.headerSummary[0], "x.stp");
  EXPECT_EQ(reports_.Text(), "");
}

TEST_F(ReaderTest, DeeplyNestedListsAreTakenApartWithoutRecursion) {
  // Deep enough that freeing the lists with one nested call per level would be likely to exhaust
  // the stack. FOO is not a known entity, so no instance results, but the lists read for it still
  // have to be released.
  const int depth = 200000;
  Scanned("#1=FOO(" + std::string(depth, '(') + "1" + std::string(depth, ')') + ");\n");
  EXPECT_EQ(Load("1"), nullptr);
  EXPECT_EQ(p21_CounterDepth(), 0);
}

TEST_F(ReaderTest, ParserStackOutOfMemoryIsASyntaxError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than a limit leaves";
#else
  // With the limit set below, 96 MiB remain for eight million levels, about 12 bytes each. The
  // parser stack cannot grow to that depth, and the failure has to come out as an ordinary syntax
  // error.
  const int depth = 8000000;
  Scanned("#1=FOO(" + std::string(depth, '(') + std::string(depth, ')') + ");\n");
  // Runs in the child process of EXPECT_EXIT, so the limit does not touch the other tests. The
  // size is read there too, since it must be that of the process being limited.
  auto run = [&] {
    // Room for what is there already and a little more, but not for a
    // parser stack as deep as the nesting.
    struct rlimit limit;
    // Fetches the limit first so that the hard limit is handed back unchanged; just the soft one
    // is lowered.
    getrlimit(RLIMIT_AS, &limit);
    std::ifstream status("/proc/self/status");
    long long size = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmSize:")) size = std::atoll(line.c_str() + 7) * 1024;
    limit.rlim_cur = static_cast<rlim_t>(size + (96 << 20));
    setrlimit(RLIMIT_AS, &limit);
    reports_.Clear();
    bool raised = false;
    try {
      reader_->FindInstance("1");
    } catch (const cct_GenericException&) {
      raised = true;
    }
    std::_Exit(raised && reports_.Text() == Syntax(8) ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
