// Writing scopes: the order of the lines, renumbering through the
// translation table, the default header, and bytes that no locale or
// stream setting can change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixtures.h"
#include "runtime/aggregate.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "runtime/writer.h"

namespace {

// One dimension of two to three REALs; the empty second row closes the list of dimensions. The
// lower bound of 2 is what gives a fresh offsets attribute two empty slots.
const cct_BaseTypeDescriptor kTwoOrThreeReals[] = {{cct_KIND_REAL, 2, 3, nullptr, 0}, {}};

// track(label STRING, offsets OPTIONAL LIST [2:3] OF REAL)
class TestTrack : public cct_Instance {
 public:
  // The descriptor has to be attached by hand, since a plain aggregate knows neither element kind
  // nor bounds. Only offsets gets the OPTIONAL mark, so an unset offsets is written as $ without a
  // warning, while an unset label is reported.
  TestTrack() {
    offsets.BaseType(kTwoOrThreeReals);
    offsets.SetFlag(cct_OPTIONAL);
  }
  const char* TypeName() const override { return "track"; }
  int TypeID() const override { return 3103; }
  int AttributeCount() const override { return 2; }
  // The cast gives both branches one pointer type, because pointers to two different holder
  // classes have no common type in a conditional. An index outside 0 and 1 gives null, in step
  // with AttributeCount().
  cct_Type* Attribute(int i) override { return i == 0 ? static_cast<cct_Type*>(&label) : i == 1 ? &offsets : nullptr; }
  const char* AttributeName(int i) const override { return i == 0 ? "label" : i == 1 ? "offsets" : nullptr; }

  cct_StringType label;
  cct_AggregateType_1d offsets;
};

// The name also becomes the label, so a written line still shows which instance it came from after
// renumbering. The third attribute, count, stays unset and appears as $ unless a test sets it.
TestShape* Shape(cct_Scope& scope, const char* name, double size) {
  auto shape = new TestShape;
  shape->label.Set(name);
  shape->size.Set(size);
  scope.RegisterName(name, shape);
  return shape;
}

std::string Written(cct_Scope& scope, int sorted, int renumber) {
  std::ostringstream os;
  scope.WriteP21(os, sorted, renumber);
  return os.str();
}

// The instance lines of a written scope, without header and trailer.
std::string Data(const std::string& written) {
  // The header has an ENDSEC of its own, so the closing one is searched from the back. If the
  // closing one is absent, that search finds the header's, which lies before DATA; the to < from
  // test catches this before the unsigned subtraction could wrap.
  size_t from = written.find("DATA;\n");
  size_t to = written.rfind("ENDSEC;\n");
  if (from == std::string::npos || to == std::string::npos || to < from) return "<no data section>";
  return written.substr(from + 6, to - from - 6);
}

// Asks the scope itself for its iteration order, so that the tests can build the expected text
// from it and need not assume any particular order. Each name is followed by a blank, and null
// from NextName() ends the walk.
std::string DictionaryOrder(const cct_Scope& scope) {
  std::string names;
  cct_Scope::Iterator it;
  scope.Begin(it);
  while (const char* name = scope.NextName(it)) names += std::string(name) + " ";
  return names;
}

const char kDefaultHeader[] =
    "ISO-10303-21;\nHEADER;\n"
    "FILE_DESCRIPTION(($),'1');\n"
    "FILE_NAME($,$,($),(''),'KORVANT parser package','','');\n"
    "FILE_SCHEMA((''));\n"
    "ENDSEC;\nDATA;\n";
const char kTrailer[] = "ENDSEC;\nEND-ISO-10303-21;\n";

TEST(ScopeWriting, UnsortedFollowsTheDictionarySortedTheNumbers) {
  ReportCatcher reports;
  cct_FileScope scope;
  // Compared as text, 10 would come before 2, so these names tell numeric sorting from text
  // sorting.
  for (const char* name : {"10", "2", "1"}) Shape(scope, name, 1);
  std::string unsorted;
  std::istringstream order(DictionaryOrder(scope));
  for (std::string name; order >> name;) unsorted += "#" + name + "=SHAPE('" + name + "',1.0000000000,$);\n";
  EXPECT_EQ(Written(scope, 0, 0), kDefaultHeader + unsorted + kTrailer);
  EXPECT_EQ(Data(Written(scope, 1, 0)),
            "#1=SHAPE('1',1.0000000000,$);\n#2=SHAPE('2',1.0000000000,$);\n#10=SHAPE('10',1.0000000000,$);\n");
  // Two names of one number stand in the order of their texts, whichever
  // came first.
  for (const char* name : {"5", "05"}) Shape(scope, name, 1);
  // Both names count as 5, and 05 comes first because '0' is less than '5'. Since 5 was registered
  // earlier, an order by arrival would fail here.
  EXPECT_NE(Data(Written(scope, 1, 0)).find("#2=SHAPE('2',1.0000000000,$);\n#05=SHAPE('05',1.0000000000,$);\n#5="),
            std::string::npos);
  EXPECT_EQ(reports.Take(), "");
}

TEST(ScopeWriting, RenumberingKeepsShortNumbersAndNumbersTheRestAbove) {
  ReportCatcher reports;
  cct_FileScope scope;
  Shape(scope, "7", 1);
  TestShape* first = Shape(scope, "ent1", 2);
  Shape(scope, "ent2", 3);
  auto link = new TestLink;
  link->label.Set("to ent1");
  link->next.Point(first);
  // The leading zero must survive: 05 is short enough to keep its number, and it is written as
  // #05, not #5.
  scope.RegisterName("05", link);
  Written(scope, 1, 0);
  EXPECT_EQ(scope.translation, nullptr) << "the table is made only when asked for";

  // The highest number kept is 7, so the two names that are not numbers get 8 and 9. Lines are
  // sorted by the new numbers, and the reference inside LINK must follow the new number of ent1.
  std::string written = Data(Written(scope, 1, 1));
  // In dictionary order ent1 and ent2 take 8 and 9; 05 and 7 keep theirs.
  std::string order = DictionaryOrder(scope);
  const bool ent1First = order.find("ent1") < order.find("ent2");
  const std::string ent1 = ent1First ? "8" : "9", ent2 = ent1First ? "9" : "8";
  EXPECT_EQ(written, "#05=LINK('to ent1',#" + ent1 + ");\n#7=SHAPE('7',1.0000000000,$);\n" +
                         (ent1First ? "#8=SHAPE('ent1',2.0000000000,$);\n#9=SHAPE('ent2',3.0000000000,$);\n"
                                    : "#8=SHAPE('ent2',3.0000000000,$);\n#9=SHAPE('ent1',2.0000000000,$);\n"));
  EXPECT_STREQ(scope.Translate("ent1"), ent1.c_str());
  EXPECT_STREQ(scope.Translate("ent2"), ent2.c_str());
  EXPECT_STREQ(scope.Translate("7"), "7");
  EXPECT_EQ(scope.Translate(nullptr), nullptr);

  // Made anew each time, from one above the highest number in use; nine
  // digits are renumbered all the same.
  Shape(scope, "123456789", 4);
  // A nine-digit name gets a new number itself, yet still counts as the highest in use, so
  // numbering starts at 123456789 + 1 = 123456790.
  written = Data(Written(scope, 1, 1));
  std::vector<std::string> numbers;
  for (const char* name : {"ent1", "ent2", "123456789"}) numbers.push_back(scope.Translate(name));
  // Which name gets which of the three numbers depends on the dictionary order, so only the set is
  // checked. All have nine digits, so sorting them as text is the same as sorting them by value.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"123456790", "123456791", "123456792"}));
  // The numbers 8 and 9 of the previous write must not linger, neither as instance names nor in
  // the reference checked next.
  EXPECT_EQ(written.find("#8="), std::string::npos) << written;
  EXPECT_NE(written.find("LINK('to ent1',#" + std::string(scope.Translate("ent1")) + ")"), std::string::npos) << written;
  EXPECT_EQ(reports.Take(), "");
}

TEST(ScopeWriting, NoNumberLeftAboveTheHighestIsReportedAndNamesStay) {
  ReportCatcher reports;
  cct_FileScope scope;
  Shape(scope, "999999999", 1);
  Shape(scope, "ent1", 2);
  Shape(scope, "12", 3);
  // With 999999999 taken, ent1 cannot get a number above it. The write still finishes: every
  // instance appears under its own name, and ent1 comes before the numbers.
  EXPECT_EQ(Data(Written(scope, 1, 1)),
            "#ent1=SHAPE('ent1',2.0000000000,$);\n#12=SHAPE('12',3.0000000000,$);\n"
            "#999999999=SHAPE('999999999',1.0000000000,$);\n");
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (scope)cct_Scope::UpdateTranslationTable() ---The 'highest' name of an instance "
            "exceeds 999999999. Please rename your instances.");
}

TEST(ScopeWriting, SortedWritingReportsANameWithoutInstance) {
  ReportCatcher reports;
  cct_FileScope scope;
  Shape(scope, "2", 1);
  scope.NameEntry("1");  // a name that was only referred to
  EXPECT_EQ(Data(Written(scope, 1, 0)), "#2=SHAPE('2',1.0000000000,$);\n");
  // Take() also empties the catcher, so the check after the unsorted write sees only what that
  // write reported.
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\scopecct_Scope::WriteP21().");
  EXPECT_EQ(Data(Written(scope, 0, 0)), "#2=SHAPE('2',1.0000000000,$);\n");
  EXPECT_EQ(reports.Take(), "") << "unsorted, such names are passed over";
}

TEST(ScopeWriting, LoadsWhatItWritesAndKeepsTheCountsBalanced) {
  ReportCatcher reports;
  cct_FileScope scope;
  struct Lazy {
    // The label repeats the requested name, so the output shows that each entry was loaded under
    // its own name.
    static cct_Instance* Load(const char* name, void*) {
      auto shape = new TestShape;
      shape->label.Set(name);
      shape->size.Set(0.5);
      return shape;
    }
  };
  scope.loader = Lazy::Load;
  for (const char* name : {"3", "1"}) scope.NameEntry(name);
  // Both modes have to bring in the missing instances. Only the length is compared, since the
  // unsorted order is not fixed and the two lines are equally long.
  for (int sorted : {1, 0}) {
    std::string data = Data(Written(scope, sorted, 0));
    EXPECT_EQ(data.size(), 2 * std::string("#1=SHAPE('1',0.5000000000,$);\n").size()) << data;
  }
  EXPECT_EQ(Data(Written(scope, 1, 0)), "#1=SHAPE('1',0.5000000000,$);\n#3=SHAPE('3',0.5000000000,$);\n");
  // After three writes a count of 0 means that every reference taken while writing was given back.
  for (const char* name : {"1", "3"})
    EXPECT_EQ(static_cast<cct_Instance*>(scope.Lookup(name, 0)->instance)->RefCount(), 0) << name;
  EXPECT_EQ(reports.Take(), "");
}

TEST(ScopeWriting, DefaultHeaderTakesTheSummary) {
  ReportCatcher reports;
  cct_FileScope scope;
  // Both operands are character arrays, so one must become a std::string before + can join them.
  // An empty scope writes the trailer directly after DATA.
  EXPECT_EQ(Written(scope, 0, 0), std::string(kDefaultHeader) + kTrailer);
  scope.headerSummary[0] = cct_StrDup("part.stp");
  scope.headerSummary[1] = cct_StrDup("2026-12-18T23:00:00");
  scope.headerSummary[3] = cct_StrDup("O'Neill");
  scope.headerSummary[4] = cct_StrDup("a pocket");
  // Entry 2 is filled to show that it has no place in the header: 0 and 1 go to the start of
  // FILE_NAME, 3 to its parenthesised third field, and 4 to FILE_DESCRIPTION.
  scope.headerSummary[2] = cct_StrDup("never written");
  cct_InstallSchemaName("machining_schema milling_schema");
  EXPECT_EQ(Written(scope, 1, 0),
            "ISO-10303-21;\nHEADER;\n"
            "FILE_DESCRIPTION(('a pocket'),'1');\n"
            "FILE_NAME('part.stp','2026-12-18T23:00:00',('O''Neill'),(''),'KORVANT parser package','','');\n"
            "FILE_SCHEMA(('machining_schema milling_schema'));\n"
            "ENDSEC;\nDATA;\n" +
                std::string(kTrailer));
  // The schema name is not tied to a scope, so it would outlive this one and change the
  // FILE_SCHEMA line that other tests expect.
  cct_InstallSchemaName(nullptr);
  EXPECT_EQ(reports.Take(), "");
}

TEST(ScopeWriting, UnsetAndIncompleteValuesKeepTheLineValid) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto track = new TestTrack;
  scope.RegisterName("1", track);
  EXPECT_EQ(track->offsets.Count(), 2) << "the lower bound's empty slots";
  auto half = new TestShape;  // label and size unset
  scope.RegisterName("2", half);
  auto loose = new TestShape;  // never registered: a link to it cannot name it
  auto link = new TestLink;
  link->label.Set("l");
  link->next.Point(loose);
  scope.RegisterName("3", link);
  // Each missing value becomes $, so the number of fields stays right even where a report is made.
  // The link to loose is also $, because an unregistered instance has no number to refer to.
  EXPECT_EQ(Data(Written(scope, 1, 0)), "#1=TRACK($,$);\n#2=SHAPE($,$,$);\n#3=LINK('l',$);\n");
  EXPECT_EQ(reports.Take(),
            "\nWarning: Unset non OPTIONAL attribute:  (STRING)\ntrack::label in instance 1"
            "\nWarning: Unset non OPTIONAL attribute:  (STRING)\nshape::label in instance 2"
            "\nWarning: Unset non OPTIONAL attribute:  (REAL)\nshape::size in instance 2"
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::WriteP21()"
            "\n   Can't write STEP data for unregistered instance.");
  double second = 2.5;
  // Only slot 1 is set; slot 0 stays empty and comes out as 0.0000000000. The 46 characters
  // compared are the whole first line and the start of the second.
  track->offsets.SetElement(&second, 1);
  track->label.Set("t");
  // An empty REAL slot cannot be told from 0.0, which is written.
  EXPECT_EQ(Data(Written(scope, 1, 0)).substr(0, 46), "#1=TRACK('t',(0.0000000000,2.5000000000));\n#2=");
  reports.Take();
  delete loose;
}

// A locale with a decimal comma and digit grouping, and a stream that pads:
// none of it may reach the written bytes.
struct CommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits, repeated towards the left: 1234567 becomes 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST(ScopeWriting, BytesDoNotDependOnTheLocaleOrTheStreamSettings) {
  ReportCatcher reports;
  cct_FileScope scope;
  // The values are picked to react to formatting: long enough for grouping, a negative integer,
  // one REAL that needs an exponent, and one that needs sixteen digits.
  auto shape = Shape(scope, "1234567", 1234567.25);
  shape->count.Set(-7654321);
  Shape(scope, "2", 1e-12);
  auto track = new TestTrack;
  track->label.Set("t");
  double offsets[] = {0.1, 1.0 / 3.0};
  for (int i = 0; i < 2; ++i) track->offsets.SetElement(&offsets[i], i);
  scope.RegisterName("3", track);
  const std::string expected = Written(scope, 1, 0);
  EXPECT_EQ(Data(expected),
            "#2=SHAPE('2',1.E-12,$);\n#3=TRACK('t',(0.1000000000,0.3333333333333333));\n"
            "#1234567=SHAPE('1234567',1234567.2500000000,-7654321);\n");

  // The new locale owns the facet and deletes it, so there is no delete here. The previous global
  // locale is kept, because it must be put back for the tests that follow.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
  std::ostringstream os;  // takes the global locale
  std::ostringstream probe;
  probe << std::fixed << std::setprecision(2) << 1234567.25 << ' ' << -7654321;
  EXPECT_EQ(probe.str(), "1.234.567,25 -7.654.321") << "the locale is in force";
  os.width(30);
  os.fill('*');
  // A stream that let these through would write +2 for 2, while the width and fill would pad the
  // first item with asterisks.
  os.setf(std::ios::showpos | std::ios::uppercase);
  scope.WriteP21(os, 1, 0);
  std::locale::global(saved);
  EXPECT_EQ(os.str(), expected);
  EXPECT_EQ(reports.Take(), "");
}

TEST(ScopeWriting, AFailingStreamShowsInItsState) {
  cct_FileScope scope;
  Shape(scope, "1", 1);
  // This buffer has no room, so the first character already goes to overflow(), whose end-of-file
  // result makes the stream set its bad state. That state is how a caller learns of a failed
  // write.
  struct Full : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
  } full;
  std::ostream os(&full);
  scope.WriteP21(os, 0, 0);
  EXPECT_TRUE(os.bad());
}

TEST(WrittenStrings, EscapesAndDirectives) {
  // Two backslashes in these literals are one in the text. In the row that holds \S\\S\n, seven
  // characters become eight: the backslash behind the first directive is doubled, and the
  // directives around it are left alone.
  struct Row {
    const char* held;
    const char* written;
  } rows[] = {
      {"it's", "'it''s'"},
      {"c:\\temp", "'c:\\\\temp'"},
      {"\\", "'\\\\'"},
      // Directives stay as they were read, so that they keep their meaning.
      {"caf\\X\\E9", "'caf\\X\\E9'"},
      {"\\X2\\00E4\\X0\\", "'\\X2\\00E4\\X0\\'"},
      {"\\X4\\0001F600\\X0\\", "'\\X4\\0001F600\\X0\\'"},
      {"\\S\\a\\PA\\", "'\\S\\a\\PA\\'"},
      {"a\\N\\b\\f\\c", "'a\\N\\b\\f\\c'"},
      // What only looks like one is written as plain backslashes.
      {"\\X\\E", "'\\\\X\\\\E'"},
      {"\\x\\e9", "'\\\\x\\\\e9'"},
      {"\\S\\", "'\\\\S\\\\'"},
      {"\\PZ\\", "'\\\\PZ\\\\'"},
      {"\\X\\'", "'\\\\X\\\\'''"},
      // A backslash right behind a directive's last one would pair with it.
      {"\\S\\\\S\\n", "'\\S\\\\\\S\\n'"},
      {"\\n\\\\", "'\\n\\\\\\\\'"},
      {"\\S\\\\\\n\\", "'\\S\\\\\\\\\\n\\'"},
  };
  for (const Row& row : rows) {
    std::ostringstream os;
    cct_PutString(os, row.held);
    EXPECT_EQ(os.str(), row.written) << row.held;
  }
}

}  // namespace
