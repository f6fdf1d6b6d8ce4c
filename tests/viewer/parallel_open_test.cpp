// Opening on several threads: the log, the listener's records, the tree and
// the written file are those of the one-thread open, whatever the number of
// threads and however the instances refer to each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "part21/step_file.h"
#include "recording_sink.h"
#include "runtime/diagnostics.h"
#include "schema/schema.h"
#include "viewer/file_check.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace fs = std::filesystem;

namespace {

class RecordList : public cct_DiagnosticListener {
 public:
  void Receive(const cct_DiagnosticRecord& r) override {
    std::ostringstream line;
    line << r.code << '|' << (r.rule ? r.rule : "") << '|' << r.error << '|' << r.line << ':' << r.column << '|'
         << (r.instanceName ? r.instanceName : "") << '|' << r.typeID << '|' << (r.entity ? r.entity : "") << '|'
         << (r.attribute ? r.attribute : "") << '|' << r.expected << '|' << r.found << '|' << r.message;
    lines.push_back(line.str());
  }
  std::vector<std::string> lines;
};

// The loading's progress as the open tells it, and the count of loaded
// instances at which it cancels the open (none when negative).
class ProgressList : public OpenProgress {
 public:
  explicit ProgressList(int64_t cancelAt) : cancelAt_(cancelAt) {}
  bool Continue(Phase phase, int64_t done, int64_t total) override {
    if (phase != kLoading) return true;
    lines.push_back(std::to_string(done) + "/" + std::to_string(total));
    return cancelAt_ < 0 || done < cancelAt_;
  }
  std::vector<std::string> lines;

 private:
  int64_t cancelAt_;
};

// Everything an open lets one see.
struct Seen {
  bool opened = false;
  std::string log;
  std::vector<std::string> records;
  std::vector<std::string> progress;
  std::string tree;
  std::string written;
};

Seen OpenOn(const std::string& path, int threads, bool listening, int64_t cancelAt = -1) {
  RegisterTypes();
  RegisterEntities();
  // Small files are scanned in stretches too, each of a few hundred bytes.
  kvt_StepFile::SetLeastScannedApart(512);
  Seen seen;
  std::stringbuf log;
  RecordList records;
  StepNcDocument document;
  document.SetLogTarget(&log);
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  document.SetThreads(threads);
  ProgressList progress(cancelAt);
  document.SetProgress(&progress);
  if (listening) cct_Diagnostics().SetListener(&records);
  seen.opened = document.OpenStepNcFile(path.c_str());
  if (listening) cct_Diagnostics().SetListener(nullptr);
  seen.log = log.str();
  seen.records = records.lines;
  seen.progress = progress.lines;
  if (seen.opened) {
    RecordingSink sink;
    BuildInstanceTree(document.m_pFileScope, sink);
    seen.tree = sink.Dump();
    std::ostringstream written;
    document.m_pReader->WriteP21(written, 1, 0);
    seen.written = written.str();
  }
  return seen;
}

// Logs and written files run to megabytes: where two differ, the first
// line that does is told, not a diff of the whole, which gtest would work
// out in memory that grows with both lengths multiplied.
::testing::AssertionResult SameText(const std::string& seen, const std::string& expected) {
  if (seen == expected) return ::testing::AssertionSuccess();
  size_t at = 0, line = 1;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) line += seen[at++] == '\n';
  auto lineAround = [&](const std::string& text) {
    const size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t start = from == std::string::npos || at == 0 ? 0 : from + 1;
    return text.substr(start, std::min<size_t>(200, text.find('\n', at) - start));
  };
  return ::testing::AssertionFailure() << "first difference in line " << line << " (of " << seen.size() << " and "
                                       << expected.size() << " bytes):\n  seen:     " << lineAround(seen)
                                       << "\n  expected: " << lineAround(expected);
}

::testing::AssertionResult SameLines(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < seen.size() && i < expected.size(); ++i)
    if (seen[i] != expected[i])
      return ::testing::AssertionFailure() << "record " << i << " differs:\n  seen:     " << seen[i]
                                           << "\n  expected: " << expected[i];
  if (seen.size() != expected.size())
    return ::testing::AssertionFailure() << seen.size() << " records against " << expected.size();
  return ::testing::AssertionSuccess();
}

void ExpectSameOnEveryCount(const std::string& path, bool listening, int64_t cancelAt = -1) {
  const Seen one = OpenOn(path, 1, listening, cancelAt);
  for (int threads : {2, 8}) {
    const Seen many = OpenOn(path, threads, listening, cancelAt);
    EXPECT_EQ(many.opened, one.opened) << path << " on " << threads;
    EXPECT_TRUE(SameText(many.log, one.log)) << "the log of " << path << " on " << threads;
    EXPECT_TRUE(SameLines(many.records, one.records)) << "the records of " << path << " on " << threads;
    EXPECT_TRUE(SameLines(many.progress, one.progress)) << "the progress of " << path << " on " << threads;
    EXPECT_TRUE(SameText(many.tree, one.tree)) << "the tree of " << path << " on " << threads;
    EXPECT_TRUE(SameText(many.written, one.written)) << "the written file of " << path << " on " << threads;
  }
}

// Every finding of a check, a line each, with its log.
std::string CheckedOn(const std::string& path, int threads, int64_t* takenApart = nullptr) {
  RegisterTypes();
  RegisterEntities();
  std::stringbuf log;
  StepNcDocument document;
  document.SetThreads(threads);
  FileCheck check = CheckFile(path, &log, &document);
  if (takenApart) *takenApart = document.m_pFileScope ? document.m_pFileScope->lastLoad.takenApart : 0;
  std::ostringstream seen;
  seen << check.opened << ' ' << check.readable << '\n' << log.str() << '\n';
  for (const CheckFinding& f : check.findings)
    seen << static_cast<int>(f.severity) << '|' << f.Rule() << '|' << f.LogClass() << '|' << f.line << ':' << f.column
         << '|' << f.Instance() << '|' << f.Entity() << '|' << f.Attribute() << '|' << f.Expected() << '|'
         << f.Found() << '|' << f.Message() << '\n';
  return seen.str();
}

void ExpectSameCheckOnEveryCount(const std::string& path) {
  const std::string one = CheckedOn(path, 1);
  for (int threads : {2, 8}) EXPECT_TRUE(SameText(CheckedOn(path, threads), one)) << path << " on " << threads;
}

const char kHeader[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
    "FILE_NAME('t.stp','2027-01-03',('me'),('us'),'','','');\n"
    "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n";

// A project to show, then groups of definitions that refer forwards,
// backwards (to the group before) and nowhere, with definitions of wrong
// types, unknown entities, missing and unset attributes and names defined
// twice, spread so that reports fall in many instances and in several turns
// of the loading threads. A syntax error, which ends the open where the
// walk meets it, stands in the group brokenAt. A clean file leaves out what
// no thread but the walk's can load (unknown entities, names defined twice
// or nowhere), keeping the reports of wrong types and missing attributes.
std::string GeneratedFile(int groups, int brokenAt = -1, bool clean = false) {
  std::string text = kHeader;
  if (!clean) text += "#1=GEAR_BOX('an entity the schema does not know');\n";
  text +=
      "#5=PROJECT($,#6,(#8,#7),$,$,$);\n"
      "#6=WORKPLAN('plan',(#10,#11),$,$,$);\n"
      "#7=WORKPIECE('shared',$,0.05,#7,$,#30,(#20));\n"
      "#8=WORKPIECE('second',$,$,$,$,$,());\n"
      "#10=MACHINING_WORKINGSTEP('ws1',#40,#12,$,$);\n"
      "#11=MACHINING_WORKINGSTEP('ws2',#40,#13,$,$);\n"
      "#12=REGION('f1',#7,(),$);\n"
      "#13=REGION('f2',#7,(),$);\n"
      "#20=CARTESIAN_POINT('c',(1.0,2.5,-3.0));\n"
      "#30=BLOCK('b',#41,10.0,20.0,30.0);\n"
      "#40=PLANE('sec',#41);\n"
      "#41=AXIS2_PLACEMENT_3D('a',#20,$,$);\n";
  for (int g = 0; g < groups; ++g) {
    const std::string b = std::to_string(100 + 20 * g);
    auto n = [&](int i) { return "#" + std::to_string(100 + 20 * g + i); };
    text += n(1) + "=AXIS2_PLACEMENT_3D('p'," + n(2) + "," + n(3) + "," + n(4) + ");\n";
    text += n(2) + "=CARTESIAN_POINT('c" + b + "',(1.0,2.0," + std::to_string(g) + ".5));\n";
    text += n(3) + "=DIRECTION('d',(0.0,0.0,1.0));\n";
    text += n(4) + "=DIRECTION('r',(1.0,0.0,0.0));\n";
    if (g > 0) text += n(5) + "=POLYLINE('l',(" + n(2) + ",#" + std::to_string(100 + 20 * (g - 1) + 2) + "));\n";
    text += n(6) + "=AXIS2_PLACEMENT_3D('wrong'," + n(3) + "," + n(2) + "," + n(clean ? 18 : 19) + ");\n";
    if (g % 7 == 0 && !clean) text += n(7) + "=UNKNOWN_THING(1,'x',#" + b + ");\n";
    if (g == brokenAt) text += n(8) + "=CARTESIAN_POINT('bad',(1.0,,2.0));\n";
    if (g % 3 == 0) text += n(9) + "=DIRECTION('few');\n";
    if (g % 5 == 0) text += n(10) + "=CARTESIAN_POINT($,$);\n";
    if (g % 13 == 0 && !clean) text += n(11) + "=DIRECTION('twice',(0.0,1.0,0.0));\n" + n(11) + "=DIRECTION('again',(1.0,1.0,0.0));\n";
    if (g % 17 == 0) text += n(12) + "=POLYLINE('to itself',(" + n(12) + "," + n(1) + "));\n";
    // A trimming select checks the type of what it refers to only once that
    // is loaded: these refer back within the group, to a select that
    // itself refers back, to definitions that do not load, and to a group
    // of an earlier turn.
    auto trimmed = [&](int i, const std::string& label, const std::string& first, const std::string& second) {
      text += n(i) + "=TRIMMED_CURVE('" + label + "',$,(" + first + "),(" + second + "),.T.,.CARTESIAN.);\n";
    };
    trimmed(13, "back", n(3), n(2));
    trimmed(14, "chain", n(13), n(2));
    if (!clean) trimmed(15, "to what fails", g % 7 == 0 ? n(7) : n(2), g % 13 == 0 ? n(11) : g % 5 == 0 ? n(10) : n(3));
    if (g >= 1000) trimmed(16, "far back", "#" + std::to_string(100 + 20 * (g - 1000) + 3), n(2));
    trimmed(17, "ahead", n(18), "#" + std::to_string(100 + 20 * (g + 1 < groups || !clean ? g + 1 : 0) + 3));
    text += n(18) + "=DIRECTION('later',(0.0,1.0,0.0));\n";
  }
  text += "ENDSEC;\nEND-ISO-10303-21;\n";
  return text;
}

TEST(ParallelOpen, GeneratedFileReadsAsOnOneThread) {
  ScratchDir dir;
  // 2500 groups make some 20,000 definitions: more than one turn.
  const std::string path = dir.Write("generated.stp", GeneratedFile(2500));
  const Seen one = OpenOn(path, 1, true);
  // The file shows what it is meant to: reports of each kind and a tree.
  ASSERT_TRUE(one.opened);
  for (const char* report : {"TestCompatibility() failed", "Not enough attributes", "is not defined",
                             "Unset non OPTIONAL attribute", "can not find instance"})
    EXPECT_NE(one.log.find(report), std::string::npos) << report;
  EXPECT_NE(one.tree.find("project"), std::string::npos) << one.tree.substr(0, 200);
  ExpectSameOnEveryCount(path, true);
  ExpectSameOnEveryCount(path, false);
}

// The checker looks at each parameter while the instances load, on as many
// threads as the open: its findings come in the same order and words.
TEST(ParallelOpen, CheckFindsTheSameOnEveryCount) {
  ScratchDir dir;
  for (bool clean : {false, true}) {
    std::string text = GeneratedFile(2500, -1, clean);
    // A REAL where an INTEGER belongs, cut or refused.
    text.insert(text.rfind("ENDSEC;"),
                "#90=BEZIER_SURFACE('cut',1.5,1,((#102,#102),(#102,#102)),.UNSPECIFIED.,.F.,.F.,.U.);\n"
                "#91=BEZIER_SURFACE('refused',1,-2.25,((#102,#102),(#102,#102)),.UNSPECIFIED.,.F.,.F.,.U.);\n");
    const std::string path = dir.Write(clean ? "clean.stp" : "checked.stp", text);
    const std::string one = CheckedOn(path, 1);
    for (const char* rule : {"|ref-type|", "|real-to-integer|"}) EXPECT_NE(one.find(rule), std::string::npos) << rule;
    if (!clean) {
      for (const char* rule : {"|undefined-ref|", "|unknown-entity|"})
        EXPECT_NE(one.find(rule), std::string::npos) << rule;
    }
    ExpectSameCheckOnEveryCount(path);
    if (clean) {
      int64_t takenApart = 0;
      CheckedOn(path, 8, &takenApart);
      // Of some 28,500 instances.
      EXPECT_GT(takenApart, 27000) << "the check loads on one thread";
    }
  }
}

// Where every definition of a turn can be read apart, the loading threads
// put all of them in their entries themselves, reports and all.
TEST(ParallelOpen, CleanFileIsReadApartWholeAndAsOnOneThread) {
  ScratchDir dir;
  const std::string path = dir.Write("clean.stp", GeneratedFile(5000, -1, true));
  const Seen one = OpenOn(path, 1, true);
  ASSERT_TRUE(one.opened);
  for (const char* report : {"TestCompatibility() failed", "Not enough attributes", "Unset non OPTIONAL attribute"})
    EXPECT_NE(one.log.find(report), std::string::npos) << report;
  EXPECT_EQ(one.log.find("can not find instance"), std::string::npos);
  ExpectSameOnEveryCount(path, true);
  ExpectSameOnEveryCount(path, false);

  RegisterTypes();
  RegisterEntities();
  std::stringbuf log;
  StepNcDocument document;
  document.SetLogTarget(&log);
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  document.SetThreads(8);
  ASSERT_TRUE(document.OpenStepNcFile(path.c_str()));
  EXPECT_EQ(document.m_pFileScope->lastLoad.takenApart, document.m_pFileScope->Count());
}

// An open cancelled while it loads ends where it does on one thread, with
// the reports of what was loaded before, when the threads have put whole
// turns in their entries or when the walk loads itself.
TEST(ParallelOpen, CancelledOpenEndsWhereItDoesOnOneThread) {
  ScratchDir dir;
  for (bool clean : {true, false}) {
    const std::string path = dir.Write(clean ? "clean.stp" : "mixed.stp", GeneratedFile(5000, -1, clean));
    const Seen one = OpenOn(path, 1, true, 4096 * 5);
    ASSERT_FALSE(one.opened);
    ASSERT_EQ(one.progress.size(), 6u);
    EXPECT_NE(one.log.find("TestCompatibility() failed"), std::string::npos);
    ExpectSameOnEveryCount(path, true, 4096 * 5);
  }
}

// A load that refers to a name defined nowhere adds the name, which the walk
// then meets where the dictionary puts it: often in a turn that the threads
// had read already, reports and all.
TEST(ParallelOpen, NamesAddedWhileLoadingReadAsOnOneThread) {
  ScratchDir dir;
  std::string text = GeneratedFile(6000, -1, true);
  for (int g = 0; g < 6000; g += 7)
    text.insert(text.rfind("ENDSEC;"), "#" + std::to_string(900000 + g) + "=POLYLINE('to nowhere',(#" +
                                           std::to_string(800000 + g) + ",#102));\n");
  ExpectSameOnEveryCount(dir.Write("added.stp", text), true);
}

// The data section is scanned in stretches that start at a line beginning
// with a name and an equals sign; one that starts inside a comment or a
// string, or after a line end of another kind, must not change what the
// scan records or reports.
TEST(ParallelOpen, StretchesOfTheScanJoinAsTheScanReadsOn) {
  ScratchDir dir;
  std::string fakes;
  for (int i = 0; i < 12; ++i) fakes += "\n#" + std::to_string(7000 + i) + "=CARTESIAN_POINT('fake',(0.0,0.0,0.0));";
  const std::string body = GeneratedFile(400);
  const size_t data = body.find("DATA;\n") + 6;
  // Before every group's first definition, so that stretches start inside
  // them as often as not.
  auto with = [&](const std::string& inserted) {
    std::string text = body;
    for (size_t at = text.find("=AXIS2_PLACEMENT_3D('p'", data); at != std::string::npos;
         at = text.find("=AXIS2_PLACEMENT_3D('p'", at + inserted.size() + 40)) {
      at = text.rfind('\n', at) + 1;
      text.insert(at, inserted);
    }
    return text;
  };
  std::string crOnly = body, crlf;
  for (char& c : crOnly) c = c == '\n' ? '\r' : c;
  for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::pair<const char*, std::string> cases[] = {
      {"comment", with("/* definitions put aside:" + fakes + "\n*/\n")},
      {"string", with("#6999=DIRECTION('lines of a string:" + fakes + "\n',(0.0,0.0,1.0));\n")},
      {"defined twice", with(fakes.substr(1) + "\n" + fakes.substr(1) + "\n")},
      {"no name", with("=DIRECTION('nameless',(0.0,0.0,1.0));\n")},
      {"equals on the next line", with("#6998\n=DIRECTION('late',(0.0,0.0,1.0));\n")},
      {"carriage returns", crOnly},
      {"carriage returns and line feeds", crlf},
  };
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    ExpectSameOnEveryCount(dir.Write(std::string(label) + ".stp", text), true);
  }
}

TEST(ParallelOpen, SyntaxErrorEndsTheOpenWhereItDoesOnOneThread) {
  ScratchDir dir;
  for (int brokenAt : {0, 1200, 2499}) {
    const std::string path = dir.Write("broken" + std::to_string(brokenAt) + ".stp", GeneratedFile(2500, brokenAt));
    ASSERT_FALSE(OpenOn(path, 1, false).opened);
    ExpectSameOnEveryCount(path, true);
  }
}

// A file whose data section breaks off in a comment leaves the scanner in
// it, and every load after the scan starts there.
TEST(ParallelOpen, FileEndingInACommentReadsAsOnOneThread) {
  ScratchDir dir;
  std::string text = GeneratedFile(40);
  text.resize(text.size() - std::string("ENDSEC;\nEND-ISO-10303-21;\n").size());
  text += "/* not closed\n";
  ExpectSameOnEveryCount(dir.Write("comment.stp", text), true);
}

TEST(ParallelOpen, SampleFilesReadAsOnOneThread) {
  if (!fs::is_directory(STEPNC_CORPUS)) GTEST_SKIP() << "no sample files in " << STEPNC_CORPUS;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(STEPNC_CORPUS))
    if (item.path().extension() == ".stp") files.push_back(item.path());
  if (files.empty()) GTEST_SKIP() << "no sample files in " << STEPNC_CORPUS;
  std::sort(files.begin(), files.end());
  ScratchDir dir;
  for (const fs::path& file : files) {
    const std::string copy = dir.Path(file.filename().string());
    fs::copy_file(file, copy);
    ExpectSameOnEveryCount(copy, true);
    ExpectSameCheckOnEveryCount(copy);
  }
}

}  // namespace
