/*
 * Checks the exact text that the diagnostics stream writes and the structured records it passes to
 * a listener. cct_Diagnostics() gives access to shared state, so a listener or context set in one
 * place affects reports begun elsewhere, and tests that change either put it back. A report starts
 * with Begin, may gain a location, rule or found value, and then takes its message through Text
 * and the stream that Text returns. CapturedReports is created before the first report is written,
 * and its text is compared afterwards. The later tests write the same reports with and without a
 * listener to show that listening leaves the text unchanged.
 */
#include "runtime/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "runtime/input_file.h"

namespace {

struct Prefix {
  int code;
  const char* text;
};

// Lets the test framework print a failing parameter by its code instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Prefix& p) { return os << "code " << p.code; }

class BeginPrefix : public ::testing::TestWithParam<Prefix> {};

TEST_P(BeginPrefix, WritesTheClassOfTheCode) {
  CapturedReports reports;
  cct_Diagnostics().Begin(GetParam().code).Text("x");
  EXPECT_EQ(reports.Text(), std::string(GetParam().text) + "x");
}

// The sign is dropped and 256 is the error flag: 264 is 256 + 8, an error of class 8, and -257
// becomes 257, an error of class 1. Classes run from 1 to 21, so 22 and 278 (256 + 22) fall just
// outside, and 256 alone leaves class 0. The last value is the smallest int, which has no positive
// counterpart; it is spelled as a subtraction because 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Codes, BeginPrefix,
    ::testing::Values(Prefix{264, "\nError: While reading STEP file: "},
                      Prefix{8, "\nWarning: While reading STEP file: "},
                      Prefix{-257, "\nError: Program bug: "},
                      Prefix{-1, "\nWarning: Program bug: "},
                      Prefix{1, "\nWarning: Program bug: "},
                      Prefix{21, "\nWarning: Wrong data format. : "},
                      Prefix{276, "\nError: Correctness test failed : "},
                      Prefix{277, "\nError: Wrong data format. : "},
                      // Continuations: no prefix at all.
                      Prefix{0, ""}, Prefix{22, ""}, Prefix{256, ""}, Prefix{278, ""},
                      Prefix{-2147483647 - 1, ""}));

TEST(Diagnostics, AllTwentyOneTextsAreShared) {
  EXPECT_STREQ(cct_MessageTexts[0], "");
  EXPECT_STREQ(cct_MessageTexts[2], "Name of instance is already in use");
  EXPECT_STREQ(cct_MessageTexts[6], "Virtual function undefined for this object's class");
  EXPECT_STREQ(cct_MessageTexts[12], "Unset non OPTIONAL attribute");
  EXPECT_STREQ(cct_MessageTexts[18], "AggregateType overflow --- ignoring new entry");
  // Each class is begun twice with no message, first as a warning and then as an error. For 21 the
  // result is "\nWarning: Wrong data format. : \nError: Wrong data format. : ", so the table text
  // is used unchanged, and the second Begin needs no closing call before it.
  for (int n = 1; n <= 21; ++n) {
    CapturedReports reports;
    cct_Diagnostics().Begin(n);
    cct_Diagnostics().Begin(n + 256);
    EXPECT_EQ(reports.Text(), std::string("\nWarning: ") + cct_MessageTexts[n] + ": \nError: " +
                                  cct_MessageTexts[n] + ": ");
  }
}

TEST(Diagnostics, LocationNamesTheFileAndLine) {
  ScratchDir dir;
  std::string path = dir.Write("a.stp", "x\n");
  cct_InputFile file(path.c_str());
  // The line is set by hand because Location reports the file's current counter, whatever has been
  // read so far.
  file.line = 12;
  CapturedReports reports;
  cct_Diagnostics().Begin(264).Location(&file).Text("Syntax error.");
  EXPECT_EQ(reports.Text(), "\nError: While reading STEP file: \"" + path + "\", line 12:  Syntax error.");
}

TEST(Diagnostics, TextReturnsTheStreamForFurtherOutput) {
  CapturedReports reports;
  cct_Diagnostics().Begin(cct_ERROR + cct_IO_ERROR).Text("Can't open input file '") << "p.stp" << "'." << 7 << '\n';
  EXPECT_EQ(reports.Text(), "\nError: Input/Output error: Can't open input file 'p.stp'.7\n");
}

// The stream writes to whatever the standard error stream points at, so
// that pointing that stream elsewhere moves every report.
TEST(Diagnostics, ReportsFollowTheStandardErrorStream) {
  std::ostringstream first, second;
  // The old buffer must be restored before the two string streams are destroyed, or std::cerr
  // would be left pointing at a dead buffer.
  std::streambuf* saved = std::cerr.rdbuf(first.rdbuf());
  cct_Diagnostics().Begin(15).Text("one");
  std::cerr.rdbuf(second.rdbuf());
  cct_Diagnostics().Begin(15).Text("two");
  std::cerr.rdbuf(saved);
  EXPECT_EQ(first.str(), "\nWarning: Message: one");
  EXPECT_EQ(second.str(), "\nWarning: Message: two");
}

TEST(Diagnostics, ReportTextsJoinsTheGivenTexts) {
  CapturedReports reports;
  // Null texts are skipped without ending the list, so "c" still appears. A space precedes each
  // non-null text after the first position, even when the first is null, which is why the next
  // case starts with a space. A nonzero number is appended last with no space: " b42".
  ReportTexts(0, "a", "b", nullptr, "c", nullptr);
  EXPECT_EQ(reports.Text(), "a b c");
  reports.Clear();
  ReportTexts(42, nullptr, "b");
  EXPECT_EQ(reports.Text(), " b42");
  reports.Clear();
  ReportTexts(0, nullptr);
  EXPECT_EQ(reports.Text(), "");
}

TEST(Diagnostics, ReportParseMessageWritesOnlyTheBugKind) {
  CapturedReports reports;
  ReportParseMessage(cct_PARSE_MESSAGE_BUG, "cct_LinkList::Append", 3);
  EXPECT_EQ(reports.Text(), "BUG! There is a bug detected in/by function cct_LinkList::Append.\n");
  reports.Clear();
  // A kind other than the bug kind adds nothing, so the text checked below comes from the second
  // call alone, where a null name prints as empty.
  ReportParseMessage(14, "x", 0);
  ReportParseMessage(cct_PARSE_MESSAGE_BUG, nullptr, 0);
  EXPECT_EQ(reports.Text(), "BUG! There is a bug detected in/by function .\n");
}

TEST(Exceptions, NullPointerDereferenceIsAGenericException) {
  // Binding to the base reference keeps the temporary alive and hides its class from the caller,
  // so only a virtual Raise can throw the derived type.
  const cct_GenericException& raised = cct_NullPointerDereferenceException();
  bool keptItsClass = false;  // Raise throws a copy of the dynamic class
  try {
    raised.Raise();
  } catch (const cct_NullPointerDereferenceException&) {
    keptItsClass = true;
  } catch (const cct_GenericException&) {
  }
  EXPECT_TRUE(keptItsClass);
  EXPECT_THROW(cct_NullPointerDereferenceException().Raise(), cct_GenericException);
  EXPECT_THROW(cct_GenericException().Raise(), cct_GenericException);
}

}  // namespace

// ------------------------------------------------------------- records

namespace {

// Holds its own strings, so records can be compared after the Receive call that delivered them has
// returned.
struct Received {
  int code;
  std::string rule;
  bool error;
  long line;
  long column;
  std::string instance;
  std::string expected, found;
  std::string message;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Received& r) {
  return os << r.code << " [" << r.rule << "] " << (r.error ? "error" : "warning") << " line " << r.line << ":"
            << r.column << " #" << r.instance << " " << r.expected << "/" << r.found << " '" << r.message << "'";
}

class Recording : public cct_DiagnosticListener {
 public:
  void Receive(const cct_DiagnosticRecord& r) override {
    // rule and instanceName may be null, and a std::string must not be built from a null pointer,
    // so both become empty strings.
    records.push_back({r.code, r.rule ? r.rule : "", r.error, r.line, r.column,
                       r.instanceName ? r.instanceName : "", r.expected, r.found, r.message});
  }
  std::vector<Received> records;
};

// The reports of a small reading: one with a location, one with a
// continuation and a rule, one within an instance's context.
void WriteSomeReports(cct_InputFile& file) {
  cct_DiagnosticStream& d = cct_Diagnostics();
  d.Begin(cct_ERROR + cct_READING_STEP).Location(&file).Text("Syntax error.");
  d.Begin(cct_INVALID_ENUM).Rule("enum-literal").Found("left, right", "up").Text("'hand'.") << "\n  Value \"up\"";
  // Code 0 continues the open report instead of starting one, so the listener gets a single record
  // whose message ends in "up\" and more".
  d.Begin(0).Text(" and more");
  // Restores the previous context when the function returns, undoing the two assignments below.
  const cct_DiagnosticScope keep;
  d.context.instanceName = "12";
  d.context.line = 40;
  d.Begin(cct_UNSET_NON_OPTIONAL).Text(" (label)\n") << "x::y in instance " << 12;
  // Finishes the last report while the instance's name and line are still set in the context.
  d.EndReport();
}

}  // namespace

TEST(DiagnosticRecords, ListenerGetsEachFinishedReportAndTheTextStaysTheSame) {
  ScratchDir dir;
  cct_InputFile file(dir.Write("a.stp", "x").c_str());
  file.line = 7;
  std::string plain, listened;
  {
    CapturedReports reports;
    WriteSomeReports(file);
    plain = reports.Text();
  }
  Recording recording;
  {
    CapturedReports reports;
    cct_Diagnostics().SetListener(&recording);
    WriteSomeReports(file);
    cct_Diagnostics().SetListener(nullptr);
    listened = reports.Text();
  }
  EXPECT_EQ(listened, plain);
  EXPECT_EQ(plain, "\nError: While reading STEP file: \"" + dir.Path("a.stp") +
                       "\", line 7:  Syntax error.\nWarning: Invalid assignment to EnumType: 'hand'.\n  Value \"up\" and "
                       "more\nWarning: Unset non OPTIONAL attribute:  (label)\nx::y in instance 12");
  // Four reports were begun but three records arrive. The message leaves out the prefix, the
  // location and the leading space of " (label)", all of which the text keeps. The line is 7 from
  // Location, 0 where nothing supplied one, and 40 from the context.
  const std::vector<Received> expected = {
      {264, "", true, 7, 0, "", "", "", "Syntax error."},
      {11, "enum-literal", false, 0, 0, "", "left, right", "up", "'hand'.\n  Value \"up\" and more"},
      {12, "", false, 40, 0, "12", "", "", "(label)\nx::y in instance 12"},
  };
  EXPECT_EQ(recording.records, expected);
  // The context of the caller is back.
  EXPECT_EQ(cct_Diagnostics().context.instanceName, nullptr);
}

TEST(DiagnosticRecords, NotesReachOnlyTheListenerAndPositionsOverrideTheContext) {
  Recording recording;
  CapturedReports reports;
  cct_DiagnosticRecord note;
  note.rule = "duplicate-name";
  note.message = "#4 is defined again";
  cct_Diagnostics().Note(note);  // no listener: nothing at all
  cct_Diagnostics().SetListener(&recording);
  cct_Diagnostics().Note(note);
  cct_Diagnostics().context.line = 3;
  cct_Diagnostics().Begin(cct_ERROR + cct_READING_STEP).Position(5, 9).Text("Syntax error.");
  cct_Diagnostics().SetListener(nullptr);  // hands over the open report
  cct_Diagnostics().context = cct_DiagnosticContext();
  EXPECT_EQ(reports.Text(), "\nError: While reading STEP file: Syntax error.");
  const std::vector<Received> expected = {
      {0, "duplicate-name", false, 0, 0, "", "", "", "#4 is defined again"},
      {264, "", true, 5, 9, "", "", "", "Syntax error."},
  };
  EXPECT_EQ(recording.records, expected);
}
