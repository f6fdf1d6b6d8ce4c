// What is read is what is written: every file we have is opened, written
// sorted, opened again from what was written and written once more. The
// two writes must be the same bytes, the second reading must hold the same
// instances with the same values and give the same tree, and its log no
// more reports than the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch.h"
#include "part21/step_file.h"
#include "recording_sink.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace fs = std::filesystem;

namespace {

int Reports(const std::string& log) {
  int n = 0;
  for (const char* prefix : {"\nWarning: ", "\nError: "})
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++n;
  return n;
}

std::string Written(const cct_Type& holder) {
  std::ostringstream os;
  holder.WriteP21(os);
  return os.str();
}

struct Reading {
  std::unique_ptr<StepNcDocument> document = std::make_unique<StepNcDocument>();
  bool opened = false;
  std::string log;
  std::string written;  // sorted, as `stepnc write --sorted` writes it
  std::string tree;
};

Reading ReadAndWrite(const std::string& path) {
  Reading r;
  CapturedReports reports;  // the writing reports again what the log has
  r.document->SetStreamAfterOpen(std::cerr.rdbuf());
  r.opened = r.document->OpenStepNcFile(path.c_str());
  r.log = ReadWholeFile(path + ".log");
  if (!r.opened) return r;
  std::ostringstream os;
  r.document->m_pReader->WriteP21(os, 1, 0);
  r.written = os.str();
  RecordingSink sink;
  BuildInstanceTree(r.document->m_pFileScope, sink);
  r.tree = sink.Dump();
  return r;
}

// Every instance of the first reading is in the second, of the same entity
// and with every attribute written alike; adds the instances compared.
void ExpectSameInstances(cct_FileScope& first, cct_FileScope& second, const std::string& what, int& compared) {
  for (int64_t k = 0; k < first.Count(); ++k) {
    cct_ScopeEntry* entry = first.EntryAt(k);
    auto* a = cct_As<cct_Instance>(entry->instance);
    if (!a) continue;
    cct_ScopeEntry* other = second.Lookup(entry->name, 0);
    auto* b = other ? cct_As<cct_Instance>(other->instance) : nullptr;
    ASSERT_NE(b, nullptr) << what << ": #" << entry->name << " was not read back";
    ASSERT_STREQ(a->TypeName(), b->TypeName()) << what << ": #" << entry->name;
    ASSERT_EQ(a->AttributeCount(), b->AttributeCount());
    for (int i = 0; i < a->AttributeCount(); ++i)
      ASSERT_EQ(Written(*a->Attribute(i)), Written(*b->Attribute(i)))
          << what << ": #" << entry->name << " " << a->AttributeName(i);
    ++compared;
  }
}

class WriteRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTypes();
    RegisterEntities();
  }

  void RoundTrip(const std::string& source) {
    const std::string name = fs::path(source).filename().string();
    const std::string path = dir_.Path(name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    Reading first = ReadAndWrite(path);
    ASSERT_TRUE(first.opened) << name;
    const std::string again = dir_.Write("written_" + name, first.written);
    Reading second = ReadAndWrite(again);
    ASSERT_TRUE(second.opened) << name;
    EXPECT_EQ(second.written, first.written) << name << ": the second write differs from the first";
    EXPECT_LE(Reports(second.log), Reports(first.log)) << name << "\n" << second.log;
    EXPECT_EQ(second.tree, first.tree) << name;
    ExpectSameInstances(*first.document->m_pFileScope, *second.document->m_pFileScope, name, compared_);
  }

  ScratchDir dir_;
  int compared_ = 0;
};

std::vector<std::string> StepFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error))
    if (item.path().extension() == ".stp") files.push_back(item.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(WriteRoundTrip, OurExamplesAndFixtures) {
  std::vector<std::string> files = StepFilesIn(STEPNC_EXAMPLES);
  for (const std::string& f : StepFilesIn(STEPNC_FIXTURES)) files.push_back(f);
  ASSERT_GE(files.size(), 5u);
  for (const std::string& file : files) RoundTrip(file);
  EXPECT_GT(compared_, 100);
}

TEST_F(WriteRoundTrip, EveryRealSampleFile) {
  std::vector<std::string> files = StepFilesIn(STEPNC_CORPUS);
  if (files.empty()) GTEST_SKIP() << "no sample files in " << STEPNC_CORPUS;
  for (const std::string& file : files) RoundTrip(file);
  EXPECT_GT(compared_, 1000);
}

// The forms that are easily got wrong, each as the fixture has it.
TEST_F(WriteRoundTrip, EdgeCasesAreWrittenAsRead) {
  const std::string path = dir_.Path("write_edge_cases.stp");
  fs::copy_file(std::string(STEPNC_FIXTURES) + "/write_edge_cases.stp", path);
  Reading r = ReadAndWrite(path);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.written,
            "ISO-10303-21;\nHEADER;\n"
            "FILE_DESCRIPTION(('edge cases of writing','it''s a test'),'2;1');\n"
            "FILE_NAME('write_edge_cases.stp','2026-12-18T23:00:00',('O''Neill'),(),'stepnc','','');\n"
            "FILE_SCHEMA(('MACHINING_SCHEMA','MILLING_SCHEMA'));\n"
            "ENDSEC;\nDATA;\n"
            "#1=CARTESIAN_POINT('caf\\X\\E9 \\X2\\00E4\\X0\\ c:\\\\temp',(0.0000000000,1.5000000000,-2.25E-12));\n"
            "#2=FEEDSTOP(.T.,.APPROACH.,.RAPID.,$,$,1.0000000000);\n"
            "#3=FEEDSTOP(.F.,.LIFT.,POSITIVE_RATIO_MEASURE(0.5000000000),$,$,2.0000000000);\n"
            "#4=TRIMMED_CURVE('t',#5,(#1,PARAMETER_VALUE(0.0000000000)),(PARAMETER_VALUE(1.0000000000)),.T.,"
            ".PARAMETER.);\n"
            "#5=LINE('l',#1,#6);\n"
            "#6=VECTOR('v',#7,1.0000000000);\n"
            "#7=DIRECTION('d',(1.0000000000,0.0000000000,0.0000000000));\n"
            "#8=POLYLINE('empty',());\n"
            "#9=CARTESIAN_POINT('exact',(0.1000000000,14.64466094067263,1.E-20));\n"
            "#10=VECTOR('v',#7,3.0000000000);\n"
            "#11=GEAR_BOX('teeth; /* not a comment */ it''s',#7,(1.5,.T.),\"0AF\");\n"
            "ENDSEC;\nEND-ISO-10303-21;\n");
}

// A definition that could not be read is written as it stands, references
// renumbered like all others; one that is only referred to has no line.
TEST_F(WriteRoundTrip, DefinitionsThatCannotBeReadKeepTheirLines) {
  const std::string path = dir_.Write(
      "unknown.stp",
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n"
      "#123456789=DIRECTION('d',(1.,0.,0.));\n"
      "#2=GEAR_BOX(#123456789,#4,\n  'a;b');\n"
      "#4=VECTOR('v',#3,1.);\n"
      "ENDSEC;\nEND-ISO-10303-21;\n");
  StepNcDocument document;
  CapturedReports reports;
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  ASSERT_TRUE(document.OpenStepNcFile(path.c_str()));
  reports.Take();
  std::ostringstream os;
  document.m_pReader->WriteP21(os, 1, 1);
  const std::string written = os.str();
  EXPECT_EQ(written.substr(written.find("DATA;\n") + 6),
            "#2=GEAR_BOX(#123456790,#4,'a;b');\n"
            "#4=VECTOR('v',#3,1.0000000000);\n"
            "#123456790=DIRECTION('d',(1.0000000000,0.0000000000,0.0000000000));\n"
            "ENDSEC;\nEND-ISO-10303-21;\n");
  const std::string text = reports.Take();
  EXPECT_NE(text.find("The entity 'gear_box' is not defined"), std::string::npos) << text;
  EXPECT_NE(text.find("\nError: Program bug: libcore\\src\\scopecct_Scope::WriteP21()."), std::string::npos)
      << "#3 has no definition: " << text;
}

// The reader's own writing without the sorting: its header, then the
// instances in the order of the scope's dictionary.
TEST_F(WriteRoundTrip, UnsortedWritingFollowsTheDictionary) {
  const std::string path = dir_.Path("pocket_and_holes.stp");
  fs::copy_file(std::string(STEPNC_EXAMPLES) + "/pocket_and_holes.stp", path);
  Reading r = ReadAndWrite(path);
  ASSERT_TRUE(r.opened);
  std::ostringstream os;
  static_cast<cct_InputFile*>(r.document->m_pReader)->WriteP21(os);
  const std::string unsorted = os.str();
  EXPECT_EQ(unsorted.substr(0, unsorted.find("DATA;\n")), r.written.substr(0, r.written.find("DATA;\n")));
  cct_FileScope& scope = *r.document->m_pFileScope;
  cct_Scope::Iterator it;
  scope.Begin(it);
  size_t at = unsorted.find("DATA;\n") + 6;
  while (const char* name = scope.NextName(it)) {
    const std::string start = "#" + std::string(name) + "=";
    ASSERT_EQ(unsorted.compare(at, start.size(), start), 0) << name;
    at = unsorted.find('\n', at) + 1;
  }
  EXPECT_EQ(unsorted.substr(at), "ENDSEC;\nEND-ISO-10303-21;\n");
}

}  // namespace
