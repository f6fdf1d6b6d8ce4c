// The simple value holders: compatibility, taking parameters, accessors,
// modification marks and written forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "model_fixtures.h"
#include "runtime/types.h"
#include "test_schema.h"

namespace {

// Returns exactly what the holder puts into an exchange file, with $ for an unset one, so tests
// can compare it as plain text.
std::string Written(const cct_Type& holder) {
  std::ostringstream os;
  holder.WriteP21(os);
  return os.str();
}

std::string WrittenReal(double v) {
  std::ostringstream os;
  cct_WriteReal(os, v);
  return os.str();
}

using Maker = std::function<std::unique_ptr<cct_Type>()>;

// Builds a factory instead of a holder, so the rows of a table can be listed by value and each use
// gets a fresh object. For texts the lambda captures just the pointer, so the characters must
// outlive it, as literals do.
template <class H, class V>
Maker Make(V v) {
  return [v] {
    auto h = std::make_unique<H>();
    h->Set(v);
    return h;
  };
}
Maker Integer(long v) { return Make<cct_IntegerType>(v); }
Maker Real(double v) { return Make<cct_RealType>(v); }
Maker Boolean(long v) { return Make<cct_BooleanType>(v); }
Maker String(const char* text) { return Make<cct_StringType>(text); }
Maker Binary(const char* text) { return Make<cct_BinaryType>(text); }
// As the parser makes .T., .F. and .U.: unchanged.
Maker Logical(long raw) {
  return [raw] {
    auto h = std::make_unique<cct_LogicalType>();
    // Set would reduce the value to -1, 0 or 1. SetRaw stores it as given, which is how the tests
    // below can hold a 5.
    h->SetRaw(raw);
    return h;
  };
}
// The parser's form of the token *.
Maker Derived() {
  return [] {
    auto h = std::make_unique<cct_IntegerType>();
    // The holder keeps its unset state and gets no value; the flag alone makes it a star. Its
    // class is still INTEGER, which decides how kind tests treat it.
    h->SetFlag(cct_DERIVED);
    return h;
  };
}

// The compatibility mode is one setting for the whole program. The guard puts the former mode back
// even when an assertion leaves the test early, so later tests don't inherit a changed one.
class ModeGuard {
 public:
  // The old mode is read in the initializer, which runs before the body sets the new one. Swapped,
  // the destructor would restore the mode that was just set.
  explicit ModeGuard(int mode) : old_(cct_CompatibilityMode()) { cct_SetCompatibilityMode(mode); }
  ~ModeGuard() { cct_SetCompatibilityMode(old_); }

 private:
  int old_;
};

}  // namespace

TEST(HolderIdentity, NamesIdentifiersAndKinds) {
  struct Row {
    Maker make;
    const char* name;
    int id;
    int kind;
  } rows[] = {
      {Integer(0), "INTEGER", 2, 5}, {Real(0), "REAL", 3, 6},       {Logical(0), "LOGICAL", 4, 7},
      {Boolean(0), "BOOLEAN", 5, 17}, {String(""), "STRING", 6, 9}, {Binary(""), "BINARY", 7, 10},
  };
  for (const Row& row : rows) {
    auto h = row.make();
    EXPECT_STREQ(h->TypeName(), row.name);
    // The row's type name is added to the message, as the loop would otherwise not say which
    // holder failed.
    EXPECT_EQ(h->TypeID(), row.id) << row.name;
    EXPECT_EQ(h->TypeKind(), row.kind) << row.name;
  }
}

// The runtime tells its holder classes apart by the class each object was
// constructed as; for every kind of object that must answer exactly what
// the class hierarchy answers, however the object describes its own kind.
TEST(HolderIdentity, ClassTestsAgreeWithTheClassHierarchy) {
  std::vector<std::unique_ptr<cct_Type>> holders;
  holders.emplace_back(new cct_IntegerType);
  holders.emplace_back(new cct_RealType);
  // Classes from the test schema stand beside the basic ones, so a test that merely compared the
  // exact class would fail where dynamic_cast accepts a derived one.
  holders.emplace_back(new test_schema::length_measure);
  holders.emplace_back(new cct_LogicalType);
  holders.emplace_back(new cct_BooleanType);
  holders.emplace_back(new cct_StringType);
  holders.emplace_back(new cct_BinaryType);
  holders.emplace_back(new cct_EnumType);
  holders.emplace_back(new test_schema::fitting_type);
  holders.emplace_back(new cct_SelectType);
  holders.emplace_back(new test_schema::trimming_select);
  holders.emplace_back(new cct_EntityType);
  holders.emplace_back(new test_schema::cartesian_point_ref);
  holders.emplace_back(new cct_AggregateType_1d);
  holders.emplace_back(new cct_AggregateType_2d);
  holders.emplace_back(new cct_Instance);
  holders.emplace_back(test_schema::NewCartesianPoint());
  holders.emplace_back(new TestCircle);
  holders.emplace_back(new TestRef);  // kind 18 without being a reference holder
  for (const auto& holder : holders) {
    cct_Type* h = holder.get();
    const char* what = h->TypeName();
    // Both sides may be null, and that counts as agreement: a wrong yes is caught as well as a
    // wrong no. The 19 holders against 11 classes give 209 comparisons.
    EXPECT_EQ(cct_As<cct_IntegerType>(h), dynamic_cast<cct_IntegerType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_RealType>(h), dynamic_cast<cct_RealType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_LogicalType>(h), dynamic_cast<cct_LogicalType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_BooleanType>(h), dynamic_cast<cct_BooleanType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_StringType>(h), dynamic_cast<cct_StringType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_EnumType>(h), dynamic_cast<cct_EnumType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_SelectType>(h), dynamic_cast<cct_SelectType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_EntityType>(h), dynamic_cast<cct_EntityType*>(h)) << what;
    EXPECT_EQ(cct_As<cct_AggregateType_1d>(h), dynamic_cast<cct_AggregateType_1d*>(h)) << what;
    EXPECT_EQ(cct_As<cct_AggregateType_2d>(h), dynamic_cast<cct_AggregateType_2d*>(h)) << what;
    EXPECT_EQ(cct_As<cct_Instance>(h), dynamic_cast<cct_Instance*>(h)) << what;
  }
  // A null pointer must come through as null, as with dynamic_cast, so callers may convert first
  // and check afterwards.
  EXPECT_EQ(cct_As<cct_Instance>(static_cast<const cct_Type*>(nullptr)), nullptr);
}

TEST(HolderState, NewHolderIsUnsetAndSetterMarksModified) {
  // The modified marks expected below depend on tracking being switched on, so this is checked
  // before any setter runs.
  EXPECT_TRUE(cct_ModificationTracking());
  cct_IntegerType i;
  EXPECT_EQ(i.flags, cct_UNSET);
  EXPECT_EQ(Written(i), "$");
  i.SetFlag(cct_OPTIONAL);
  i.Set(0);
  // The flags are compared as a whole. Set must clear the unset mark, add the modified one and
  // leave the optional mark alone, and any other bit would fail the test.
  EXPECT_EQ(i.flags, cct_OPTIONAL | cct_MODIFIED);
  EXPECT_EQ(Written(i), "0");
  i.Unset();
  // Unset is a change too, so the modified mark stays beside the returning unset mark.
  EXPECT_EQ(i.flags, cct_OPTIONAL | cct_MODIFIED | cct_UNSET);
  EXPECT_EQ(i.GetInteger(), 0) << "an unset holder still answers with its value";
}

// n is the result of the name test and k that of the kind test. Mode 0 accepts the pair 1 and 1.
// Mode 1 also lets a kind result of 1 make up for a failed name test, giving -1. In mode 2 a kind
// result of 1 or 2 is enough, and a kind result of 0 refuses even a matching name.
TEST(Compatibility, CombinationTable) {
  struct Row {
    int mode, n, k, expected;
  } rows[] = {
      {0, 1, 1, 1},  {0, 0, 1, 0},  {0, 1, 2, 0}, {1, 1, 1, 1}, {1, 1, 2, 0}, {1, 0, 1, -1},
      {1, 0, 2, 0},  {2, 0, 1, -1}, {2, 1, 2, -1}, {2, 1, 0, 0}, {3, 1, 1, 0}, {-1, 1, 1, 0},
  };
  for (const Row& row : rows) {
    // Made anew in each pass, so every row starts from the normal mode and the check after the
    // loop can expect 2 again.
    ModeGuard guard(row.mode);
    EXPECT_EQ(cct_CombineCompatibility(row.n, row.k), row.expected)
        << "mode " << row.mode << " n " << row.n << " k " << row.k;
  }
  EXPECT_EQ(cct_CompatibilityMode(), 2);
}

// For most pairs the types decide, but for BOOLEAN receiving LOGICAL the value does as well: true
// and false have a counterpart there and unknown has none. The reverse direction is refused
// whatever the value.
TEST(Compatibility, ReceiverAgainstParameterInModeTwo) {
  struct Row {
    const char* what;
    Maker receiver;
    Maker parameter;
    bool accepted;
  } rows[] = {
      {"REAL takes INTEGER", Real(0), Integer(7), true},
      {"REAL takes REAL", Real(0), Real(1), true},
      {"INTEGER refuses REAL", Integer(0), Real(1), false},
      {"BOOLEAN takes .T.", Boolean(0), Logical(1), true},
      {"BOOLEAN takes .F.", Boolean(0), Logical(0), true},
      {"BOOLEAN refuses .U.", Boolean(0), Logical(-1), false},
      {"BOOLEAN takes BOOLEAN", Boolean(0), Boolean(1), true},
      {"LOGICAL refuses BOOLEAN", Logical(0), Boolean(1), false},
      {"LOGICAL takes LOGICAL", Logical(0), Logical(-1), true},
      {"STRING refuses BINARY", String("a"), Binary("1"), false},
      {"BINARY takes BINARY", Binary("1"), Binary("2"), true},
      {"STRING refuses INTEGER", String("a"), Integer(1), false},
      {"* passes the name test of REAL and its kind test", Real(0), Derived(), true},
      {"* passes the name test but not STRING's kind test", String("a"), Derived(), false},
  };
  for (const Row& row : rows) {
    auto receiver = row.receiver();
    auto parameter = row.parameter();
    // Compared with zero because acceptance has two forms: REAL taking INTEGER gets -1, as the
    // names differ and just the kinds fit. A check for 1 would reject it.
    EXPECT_EQ(receiver->TestCompatibility(parameter.get()) != 0, row.accepted) << row.what;
  }
}

TEST(Compatibility, NameTestAndNullSource) {
  ReportCatcher reports;
  cct_IntegerType i;
  cct_RealType r;
  cct_IntegerType star;
  // A star fits any name, so REAL answers 1 to it although the holder is an INTEGER. That this
  // isn't enough for every receiver is shown by the STRING row of the test above.
  star.SetFlag(cct_DERIVED);
  EXPECT_EQ(i.TestNameCompatibilty(&r), 0);
  EXPECT_EQ(i.TestNameCompatibilty(&i), 1);
  EXPECT_EQ(r.TestNameCompatibilty(&star), 1);
  EXPECT_EQ(reports.Take(), "");
  // The name test answers null with -1, which on its own would read as a yes in a test against
  // zero. TestCompatibility therefore has to turn it into 0 itself.
  EXPECT_EQ(i.TestNameCompatibilty(nullptr), -1);
  EXPECT_EQ(i.TestCompatibility(nullptr), 0);
  const std::string once =
      "\nError: Program bug: (libcore\\src\\ccType) __cct_Type::TestNameCompatibilty() --- Unallowed NULL argument";
  // Both calls report the same text under the name test, because TestCompatibility reaches the
  // null check through it. Hence one message for each call and not two different ones.
  EXPECT_EQ(reports.Take(), once + once);
}

TEST(Compatibility, ModesZeroAndOneUseTheNameResult) {
  cct_RealType r;
  cct_IntegerType i;
  cct_RealType other;
  // Remembers the mode from before the test. The later direct switch to mode 1 is undone by the
  // same guard, so no second one is needed.
  ModeGuard mode0(0);
  EXPECT_EQ(r.TestCompatibility(&other), 1);
  EXPECT_EQ(r.TestCompatibility(&i), 0) << "kind result 2 is not enough in mode 0";
  cct_SetCompatibilityMode(1);
  EXPECT_EQ(r.TestCompatibility(&other), 1);
  // INTEGER given to REAL has a failed name test and a kind result of 2. Mode 1 makes up for the
  // name with a kind result of 1 alone, so the answer stays 0.
  EXPECT_EQ(r.TestCompatibility(&i), 0);
}

TEST(TakingParameters, ConversionsThroughProcessParameter) {
  cct_RealType r;
  cct_IntegerType seven;
  seven.Set(7);
  // The value is converted on the way in: integer 7 becomes 7.0 and is from then on written as a
  // real with ten decimals.
  r.ProcessParameter(&seven);
  EXPECT_EQ(r.GetReal(), 7.0);
  EXPECT_EQ(Written(r), "7.0000000000");

  cct_BooleanType b;
  cct_LogicalType t;
  t.SetRaw(1);
  b.ProcessParameter(&t);
  EXPECT_EQ(b.GetInteger(), 1);
  EXPECT_EQ(Written(b), ".T.");

  cct_LogicalType l;
  cct_IntegerType big;
  big.Set(42);
  // Copy takes the value through LOGICAL's own normalising, so 42 becomes 1. SetRaw is the way to
  // keep such a number.
  l.Copy(&big);
  EXPECT_EQ(l.GetInteger(), 1) << "LOGICAL normalises what it copies";

  cct_StringType s;
  cct_BinaryType bin;
  bin.Set("0F");
  // STRING takes the text here although its compatibility test refuses a BINARY. The taking does
  // not repeat that test, so a caller who cares must ask TestCompatibility first.
  s.ProcessParameter(&bin);
  EXPECT_STREQ(s.GetString(), "0F");
  // Different addresses mean each holder has its own text. Sharing one would let the first
  // destructor free what the other still uses.
  EXPECT_NE(s.GetString(), bin.GetString()) << "the text is copied";
}

TEST(TakingParameters, NullSourceReportsAndLeavesHolderUnchanged) {
  ReportCatcher reports;
  struct Row {
    Maker make;
    const char* report;
  } rows[] = {
      {Integer(3), "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) __cct_Type::ProcessParameter (const cct_Type *)"},
      {Logical(1), "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) __cct_Type::ProcessParameter (const cct_Type *)"},
      {Real(3), "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) cct_RealType::ProcessParameter()"},
      {String("x"), "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) cct_StringType::ProcessParameter (const cct_Type *)"},
      {Binary("x"), "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) cct_StringType::ProcessParameter (const cct_Type *)"},
  };
  for (const Row& row : rows) {
    auto h = row.make();
    // Taken before the call, so the check covers the value and the unset state together, as both
    // show in the written form.
    std::string before = Written(*h);
    h->ProcessParameter(nullptr);
    EXPECT_EQ(reports.Take(), row.report);
    EXPECT_EQ(Written(*h), before);
  }
}

TEST(Accessors, UnofferedAccessorsReportAndAnswerNeutrally) {
  ReportCatcher reports;
  cct_IntegerType i;
  cct_RealType r;
  cct_StringType s;
  cct_BooleanType b;
  cct_LogicalType l;
  // A string accessor with nothing to offer returns null and not an empty text, so callers must
  // check it before reading.
  EXPECT_EQ(i.GetString(), nullptr);
  EXPECT_EQ(reports.Take(), "\nError: Wrong data format. : string requested from type INTEGER.");
  // REAL does not offer an integer, so nothing is cut off silently: the caller gets 0 and a
  // report.
  EXPECT_EQ(r.GetInteger(), 0);
  EXPECT_EQ(reports.Take(), "\nError: Wrong data format. : integer requested from type REAL.");
  EXPECT_EQ(s.GetReal(), 0.0);
  EXPECT_EQ(reports.Take(), "\nError: Wrong data format. : double requested from type STRING.");
  EXPECT_EQ(b.GetTypePtr(), nullptr);
  EXPECT_EQ(reports.Take(), "\nError: Wrong data format. : cct_Type * requested from type BOOLEAN.");
  EXPECT_EQ(l.GetReal(), 0.0);
  EXPECT_EQ(reports.Take(), "\nError: Wrong data format. : double requested from type LOGICAL.");
  i.Set(-4);
  // The one widening accessor tried here: INTEGER does offer a real, so this is quiet while the
  // reverse was reported above.
  EXPECT_EQ(i.GetReal(), -4.0);
  EXPECT_EQ(reports.Take(), "");
}

TEST(LogicalAndBoolean, NormalisingAndTheNegativeBoolean) {
  ReportCatcher reports;
  cct_LogicalType l;
  // An unset LOGICAL answers unknown, whereas the unset INTEGER in the test further up answers 0.
  EXPECT_EQ(l.GetLogical(), -1) << "unset";
  l.Set(-7);
  EXPECT_EQ(l.GetInteger(), -1);
  EXPECT_EQ(Written(l), ".U.");
  // The raw 5 stays visible to GetInteger, and GetLogical reduces it to 1 while reading. Code that
  // compares with 1 should therefore go through GetLogical.
  l.SetRaw(5);
  EXPECT_EQ(l.GetInteger(), 5);
  EXPECT_EQ(l.GetLogical(), 1);
  l.Set(0);
  EXPECT_EQ(Written(l), ".F.");

  cct_BooleanType b;
  b.Set(5);
  EXPECT_EQ(b.GetInteger(), 1);
  EXPECT_EQ(reports.Take(), "");
  // BOOLEAN has no unknown, so a negative value becomes false with a warning. LOGICAL quietly
  // turned -7 into unknown above, and positive values such as 5 become true in both.
  b.Set(-3);
  EXPECT_EQ(b.GetInteger(), 0);
  EXPECT_EQ(Written(b), ".F.");
  EXPECT_EQ(reports.Take(),
            "\nWarning: Program bug: (ccType)cct_BooleanType::LongToBoolean ---"
            "\n   Illegal negative value for boolean type, returning 'false'");
}

TEST(Texts, SetUnsetAndOwnership) {
  cct_StringType s;
  // Null is the answer until the holder is first set or unset; after that an emptied holder
  // answers with an empty text. Callers have to be ready for both.
  EXPECT_EQ(s.GetString(), nullptr) << "never set";
  s.Set("abc");
  EXPECT_TRUE(s.IsSet());
  s.Unset();
  EXPECT_FALSE(s.IsSet());
  EXPECT_STREQ(s.GetString(), "");

  cct_StringType t;
  // A null text is allowed and means unset. It still counts as a change, so the modified mark is
  // set even though the holder had no text before.
  t.Set(nullptr);
  EXPECT_FALSE(t.IsSet());
  EXPECT_TRUE(t.HasFlag(cct_MODIFIED));
  EXPECT_STREQ(t.GetString(), "");

  cct_StringType owned;
  char* buffer = cct_StrDup("scanned");
  // The holder takes over this very buffer, as the equal address shows, and frees it later. It
  // must come from the heap as cct_StrDup gives it, and the test must not free it.
  owned.SetOwned(buffer);
  EXPECT_EQ(owned.GetString(), buffer);

  // A holder copied from itself keeps its text.
  owned.Copy(&owned);
  EXPECT_STREQ(owned.GetString(), "scanned");
  // The argument points into the holder's own text. Set has to copy it, or notice that it is the
  // same, before the old text goes; otherwise it would read freed memory.
  owned.Set(owned.GetString());
  EXPECT_STREQ(owned.GetString(), "scanned");

  cct_StringType fromNull;
  fromNull.Set("old");
  cct_StringType neverSet;
  fromNull.Copy(&neverSet);
  EXPECT_FALSE(fromNull.IsSet()) << "a source without text leaves the holder unset";
}

// A holder's own copies are kept in the holder up to 7 bytes and come from
// the holders' memory beyond, texts taken over from the heap: each must go
// back where it came from however they follow each other, at any length
// (long ones are heap memory either way).
TEST(Texts, CopiesAndTakenOverTextsMixInAnyOrder) {
  const std::string longText(300, 'x');
  const std::string edge(255, 'y');  // with its end the largest pooled size
  enum Step { kSet, kOwn, kUnset, kCopySelf, kSetNull };
  // The lengths are 1, 0, 7, 8, 255 and 300 bytes. 7 and 8 lie on either side of the limit for
  // texts kept inside the holder, and 255 and 300 on either side of the largest pooled size.
  for (const char* text : {"a", "", "seven b", "eight by", edge.c_str(), longText.c_str()}) {
    // Each step replaces a text whose memory may have a different origin from the next one.
    // Freeing by the wrong origin might go unnoticed for a while, so the sequences put every step
    // type before or after another kind.
    const std::vector<std::vector<Step>> sequences = {
        {kSet, kOwn, kSet},        {kOwn, kSet, kOwn},       {kSet, kUnset, kOwn, kUnset, kSet},
        {kOwn, kCopySelf, kUnset}, {kSet, kSetNull, kOwn},   {kUnset, kOwn, kCopySelf, kSet},
    };
    for (const auto& steps : sequences) {
      // A fresh holder for each of the 36 pairs of text and sequence. Its destructor runs at the
      // end of the pass and so also tests that the last text is given back correctly.
      auto s = std::make_unique<cct_StringType>();
      std::string expected;
      bool set = false;
      for (Step step : steps) {
        switch (step) {
          case kSet: s->Set(text); expected = text; set = true; break;
          // cct_StrDup makes a new heap copy for each step, since the holder takes it over.
          // Passing text itself would have the holder free memory it doesn't own.
          case kOwn: s->SetOwned(cct_StrDup(text)); expected = text; set = true; break;
          case kUnset: s->Unset(); expected = ""; set = false; break;
          // Leaves expected and set untouched, since copying a holder onto itself must change
          // neither its text nor its state.
          case kCopySelf: s->Copy(s.get()); break;
          case kSetNull: s->Set(nullptr); expected = ""; set = false; break;
        }
        ASSERT_STREQ(s->GetString(), expected.c_str()) << std::strlen(text) << " bytes, step " << step;
        EXPECT_EQ(s->IsSet(), set);
      }
    }
  }
}

// Quotes and backslashes inside a string are doubled when written: a'b comes out as 'a''b'. An
// empty string is '' and thus differs from the $ of an unset one, so the two can be told apart on
// reading.
TEST(WrittenForms, SimpleHolders) {
  struct Row {
    Maker make;
    const char* written;
  } rows[] = {
      {Integer(-42), "-42"},       {Integer(2147483647), "2147483647"},
      {Boolean(1), ".T."},         {Boolean(0), ".F."},
      {Logical(1), ".T."},         {Logical(-1), ".U."},
      {String("a'b"), "'a''b'"},   {String("c:\\d"), "'c:\\\\d'"},
      {String(""), "''"},          {Binary("0F3"), "\"0F3\""},
      {Real(2), "2.0000000000"},   {Real(-0.5), "-0.5000000000"},
  };
  for (const Row& row : rows) EXPECT_EQ(Written(*row.make()), row.written);
  EXPECT_EQ(Written(cct_StringType()), "$");
  EXPECT_EQ(Written(cct_RealType()), "$");
  EXPECT_EQ(Written(cct_BooleanType()), "$");
}

// Ten decimals are used when they give back the same number, as for 0.1. One third would lose
// digits that way and gets sixteen, and 1e-12 would become zero and gets an exponent. The decimal
// point stays even when no digit follows it, as in 1.E-12.
TEST(WrittenForms, RealKeepsTenDecimalsWhereTheyAreExact) {
  struct Row {
    double v;
    const char* written;
  } rows[] = {
      {0.0, "0.0000000000"},
      {0.1, "0.1000000000"},
      {123456.789, "123456.7890000000"},
      {1e-10, "0.0000000001"},
      {1e-12, "1.E-12"},
      {1.5e-12, "1.5E-12"},
      {-2.5e-300, "-2.5E-300"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.12345678901, "0.12345678901"},
      {14.64466094067263, "14.64466094067263"},
      {1.2345678901234568e-5, "1.2345678901234568E-5"},
      {std::numeric_limits<double>::denorm_min(), "5.E-324"},
  };
  for (const Row& row : rows) EXPECT_EQ(WrittenReal(row.v), row.written);
}

TEST(WrittenForms, EveryFiniteRealReadsBackExactly) {
  const double values[] = {1e300, -1.7976931348623157e308, 4.9e-324, 1e-11, 0.30000000000000004,
                           123456789.123456789, -0.0, 6.02214076e23, 2.2250738585072014e-308};
  for (double v : values) {
    std::string text = WrittenReal(v);
    EXPECT_NE(text.find('.'), std::string::npos) << text;
    // Positive exponents must be written without a sign, so a plus anywhere in the text is an
    // error.
    EXPECT_EQ(text.find('+'), std::string::npos) << text;
    double back = std::strtod(text.c_str(), nullptr);
    // Compares the bytes because == holds between 0.0 and -0.0. This way a lost minus sign on zero
    // fails the test.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
  std::string huge = WrittenReal(1e300);
  // 1e300 has 301 digits before the point; the point and ten decimals add 11, which makes 312
  // characters.
  EXPECT_EQ(huge.size(), 301u + 11u) << "no fixed buffer cuts large values";
  EXPECT_EQ(huge.substr(huge.size() - 11), ".0000000000");
}

// The ten-decimal form wherever it reads back as the same number, else a
// shorter text that does: checked against printf over values of every size
// with few and with many decimals.
TEST(WrittenForms, RealIsTheTenDecimalFormWhereverThatReadsBack) {
  // The fixed seed makes the generator give the same numbers on each run, so a failing value turns
  // up again when the test is repeated.
  std::mt19937_64 random(14);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    // The power runs from -4 to 10. The next line multiplies it by a number from -1000 to 1000 in
    // steps of 0.001, which gives values with few decimals in many sizes.
    const double scale = std::pow(10.0, static_cast<int>(random() % 15) - 4);
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 1000.0 * scale);
    uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    // Random bits can also form infinities and NaN, which have no written form, so they are left
    // out here and tested separately. The upper limit drops the very large numbers.
    if (std::isfinite(any) && std::fabs(any) < 1e30) values.push_back(any);
    // A whole number below 1000 divided by a power of two up to the 39th. Such values are exact in
    // binary but may need far more than ten decimals, so they reach the second branch.
    values.push_back(std::ldexp(static_cast<double>(random() % 1000), -static_cast<int>(random() % 40)));
  }
  // Neighbours of 262144, and values below the tenth decimal: 0.00000000005 has its first digit in
  // the eleventh place, so no ten-decimal text reads back as it.
  for (double v : {262143.99999999997, 262144.0, -262144.00000000003, 0.00000000005, 0.00000000015}) values.push_back(v);
  for (double v : values) {
    char printed[400];
    std::snprintf(printed, sizeof printed, "%.10f", v);
    std::string text = WrittenReal(v);
    // The reading back decides which form is due. If printf's ten decimals give the same number,
    // the text must match them character by character; otherwise it need just contain a point,
    // read back exactly and stay short.
    if (std::strtod(printed, nullptr) == v) {
      ASSERT_EQ(text, printed) << v;
    } else {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
      ASSERT_LE(text.size(), 24u) << text;  // the longest shortest form, -2.2250738585072014E-308
    }
  }
}

TEST(WrittenForms, NonFiniteRealsAreReportedAndWrittenAsUnset) {
  ReportCatcher reports;
  struct Row {
    double v;
    const char* name;
  } rows[] = {
      {std::numeric_limits<double>::infinity(), "infinity"},
      {-std::numeric_limits<double>::infinity(), "-infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Row& row : rows) {
    cct_RealType r;
    r.Set(row.v);
    // Setting such a value is accepted; it is the writing that reports and falls back to $.
    // Written must therefore run before the report is taken.
    EXPECT_EQ(Written(r), "$");
    EXPECT_EQ(reports.Take(), std::string("\nWarning: Wrong data format. : (ccType)cct_RealType::WriteP21() --- the value ") +
                                  row.name + " has no exchange-file form; written as $.");
  }
}

TEST(Release, DeletesASimpleHolder) {
  auto s = new cct_StringType;
  s->Set("freed by Release");
  s->Release();  // the sanitizer build reports a leak if it is not deleted
}

// Deleted holders are kept for reuse (in the sanitizer build up to a
// limit, beyond which they go back to the heap, and it watches that none is
// lost or used after its deletion); a reused one starts as a new holder.
TEST(Release, DeletedHoldersAreReusedAsNewOnes) {
  // The first round fills and then deletes 9000 holders, and the second is likely to get that
  // memory again. Anything a constructor fails to reset would show there as a set flag or a
  // leftover value.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<cct_Type>> holders;
    for (int i = 0; i < 3000; ++i) {
      holders.emplace_back(new cct_IntegerType);
      holders.emplace_back(new cct_StringType);
      holders.emplace_back(new test_schema::holder);  // an instance with attributes
    }
    for (const auto& h : holders) {
      EXPECT_FALSE(h->IsSet());
      EXPECT_EQ(h->value.pointer, nullptr);
    }
    // The two casts rely on the order of creation: index 0 is an INTEGER and index 1 a STRING. The
    // values are left in place on deletion, so the next round can show that a reused holder
    // doesn't bring back 7 or the text.
    static_cast<cct_IntegerType*>(holders[0].get())->Set(7);
    static_cast<cct_StringType*>(holders[1].get())->Set("kept");
  }
}

