// Enumerations by index and by text, and selects: which members they
// admit, how each kind of member is kept and handed out again, and the
// reports of every failure.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/holder_util.h"
#include "runtime/scope.h"
#include "test_schema.h"

using namespace test_schema;

namespace {

// Googletest runs SetUp once before the first test, so Install has done its work before a test
// body makes a schema type or asks a select for its member.
struct Env : ::testing::Environment {
  void SetUp() override { Install(); }
};
// The initialiser runs before main and is the whole purpose of this constant. Googletest takes
// ownership of the Env, so nothing here deletes it.
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

// The result is an enumeration that knows its text but no list of enumerators. Tests often pass
// Generic(...).get() straight into a call, so the holder dies at the end of that statement and the
// receiver must have taken what it needs by then.
std::unique_ptr<cct_EnumType> Generic(const char* text) {
  auto e = std::make_unique<cct_EnumType>();
  e->Set(text);
  return e;
}

// What a select hands out, written, and whether it was made for the caller.
std::string Member(const cct_SelectType& select, int* typeID = nullptr) {
  // Identifier and text are read while the member is still held, because either way of giving it
  // up below may destroy it.
  cct_Type* member = select.Get(0, 1);
  if (!member) return "none";
  if (typeID) *typeID = member->TypeID();
  std::string text = Written(*member);
  // A member flagged cct_TEMPORARY was built for this one call and belongs to the caller, who
  // deletes it. Any other member is shared and came with a reference, which Release gives back.
  // Mixing the two up would leak the member or destroy one still in use.
  if (member->HasFlag(cct_TEMPORARY))
    delete member;
  else
    member->Release();
  return text;
}

// A value holder of a type the factory does not know.
class mystery_number : public cct_IntegerType {
 public:
  // Just the identifier differs from cct_IntegerType. A select can therefore store the value by
  // its kind, yet cannot build a holder again from the number 1500.
  int TypeID() const override { return 1500; }
};

}  // namespace

// Text is matched without regard to case and written in capitals between dots: "Shaft" gives index
// 0 and .SHAFT. An unknown text is reported, while a null text unsets without a report.
TEST(Enumeration, SetByText) {
  struct Row {
    const char* text;
    bool set;
    long index;
    const char* written;
    const char* report;
  };
  const Row rows[] = {
      {"shaft", true, 0, ".SHAFT.", ""},
      {"Shaft", true, 0, ".SHAFT.", ""},
      {"HOLE", true, 1, ".HOLE.", ""},
      {"cone", false, -1, "$",
       "\nWarning: Invalid assignment to EnumType: 'fitting_type'.\n  Value \"cone\" is not in the Set of allowed "
       "entries."},
      {nullptr, false, -1, "$", ""},
  };
  for (const Row& row : rows) {
    // Each row starts with a new holder, so the refused "cone" shows up as unset. On a holder that
    // already has a value the same refusal keeps that value, as the next test shows.
    fitting_type e;
    Reports reports;
    e.Set(row.text);
    EXPECT_EQ(e.IsSet(), row.set) << cct_OrEmpty(row.text);
    EXPECT_EQ(e.GetInteger(), row.index) << cct_OrEmpty(row.text);
    EXPECT_EQ(Written(e), row.written) << cct_OrEmpty(row.text);
    EXPECT_EQ(reports.Take(), row.report) << cct_OrEmpty(row.text);
  }
}

TEST(Enumeration, IndexOutsideTheEnumeratorsKeepsTheValue) {
  fitting_type e;
  e.SetIndex(1);
  Reports reports;
  // The enumerators have indices 0 and 1, so -1 and 2 are the nearest values outside them on
  // either side. The 1 set before must survive each refusal.
  for (int i : {-1, 2, 100}) {
    e.SetIndex(i);
    EXPECT_EQ(reports.Take(), "\nWarning: Invalid assignment to EnumType: fitting_type") << i;
    EXPECT_EQ(e.GetInteger(), 1);
  }
  e.Set("cone");
  EXPECT_STREQ(e.GetString(), "hole");
  EXPECT_TRUE(e.HasFlag(cct_MODIFIED));
  // Null is a request to unset and not a bad value, so here the earlier "hole" does go away.
  e.Set(nullptr);
  EXPECT_FALSE(e.IsSet());
  EXPECT_EQ(e.GetString(), nullptr);
}

TEST(Enumeration, GenericKeepsTheLoweredText) {
  auto e = Generic("Rapid");
  EXPECT_TRUE(e->IsSet());
  EXPECT_STREQ(e->GetString(), "rapid");
  // For a generic enumeration -1 does not mean unset: the text alone gives no index. IsSet is the
  // test to use, and it answers true here.
  EXPECT_EQ(e->GetInteger(), -1);
  EXPECT_EQ(Written(*e), ".RAPID.");
  e->Set("slow");  // replaces (and frees) the first text
  EXPECT_STREQ(e->GetString(), "slow");
  EXPECT_STREQ(e->TypeName(), "ENUMERATION");
  EXPECT_EQ(e->TypeID(), 8);
  EXPECT_EQ(e->TypeKind(), 8);
  // With no enumerators the count is 0, so even entry 0 lies past the end and its name is null.
  EXPECT_EQ(e->EntryCount(), 0);
  EXPECT_EQ(e->EntryName(0), nullptr);
}

TEST(Enumeration, TakingAParameter) {
  fitting_type attribute;
  // The parameter carries only a text, so the index 0 has to be found by looking up "SHAFT" among
  // the enumerators of the receiving type.
  attribute.ProcessParameter(Generic("SHAFT").get());
  EXPECT_EQ(attribute.GetInteger(), 0);
  EXPECT_EQ(Written(attribute), ".SHAFT.");

  fitting_type other;
  other.SetIndex(1);
  attribute.Copy(&other);
  EXPECT_EQ(attribute.GetInteger(), 1);

  cct_EnumType generic;
  // In the other direction the generic holder has no enumerators to apply the index 1 to; it ends
  // up with the source's text, "hole".
  generic.Copy(&other);
  EXPECT_STREQ(generic.GetString(), "hole");

  // An unset source of an enumerated type stands for index -1, which is
  // refused with the type's name whatever the receiving holder; an unset
  // generic source has no text and unsets.
  Reports reports;
  fitting_type unset;
  attribute.Copy(&unset);
  generic.Copy(&unset);
  EXPECT_EQ(reports.Take(), "\nWarning: Invalid assignment to EnumType: fitting_type"
                            "\nWarning: Invalid assignment to EnumType: ENUMERATION");
  EXPECT_EQ(attribute.GetInteger(), 1);
  EXPECT_STREQ(generic.GetString(), "hole");
  cct_EnumType unsetGeneric;
  attribute.Copy(&unsetGeneric);
  EXPECT_FALSE(attribute.IsSet());
  EXPECT_EQ(reports.Take(), "");

  attribute.ProcessParameter(nullptr);
  EXPECT_EQ(reports.Take(), "\nError: Function called with this == NULL: (libcore\\src\\ccType) "
                            "cct_EnumType::ProcessParameter (const cct_Type *)");
  // Any enumeration is acceptable; the value is checked when it is set.
  EXPECT_NE(attribute.TestCompatibility(&generic), 0);
}

TEST(Select, Compatibility) {
  trimming_select select;
  cct_RealType real;
  parameter_value value;
  cct_IntegerType integer;
  std::unique_ptr<cct_Instance> point(NewCartesianPoint()), direction(NewDirection());
  cct_Instance placeholder;
  placeholder.SetFlag(cct_PLACEHOLDER);
  nested_choice nested;
  struct Row {
    const char* what;
    const cct_Type* source;
    // One expected answer for each compatibility mode. A plain REAL matches a member only through
    // its base type, so mode 0 refuses it, mode 1 answers -1 and mode 2 answers 1; a placeholder,
    // whose entity is not known yet, gets the same three answers.
    int mode0, mode1, mode2;
  };
  const Row rows[] = {
      {"REAL base of a member", &real, 0, -1, 1},
      {"schema defined type", &value, 1, 1, 1},
      {"listed entity", point.get(), 1, 1, 1},
      {"unlisted entity", direction.get(), 0, 0, 0},
      {"INTEGER", &integer, 0, 0, 0},
      {"placeholder", &placeholder, 0, -1, 1},
      {"another select", &nested, 1, 1, 1},
      {"null", nullptr, 0, 0, 0},
  };
  for (const Row& row : rows) {
    int expected[] = {row.mode0, row.mode1, row.mode2};
    for (int mode = 0; mode < 3; ++mode) {
      cct_SetCompatibilityMode(mode);
      EXPECT_EQ(select.TestCompatibility(row.source), expected[mode]) << row.what << " in mode " << mode;
    }
  }
  // The mode is shared by the whole process and the loop leaves it at 2. Setting it again here
  // keeps later tests independent of how the loop is written.
  cct_SetCompatibilityMode(2);
  // A plain cct_SelectType has no list of members to check against, so it admits the INTEGER that
  // trimming_select refused in every mode.
  cct_SelectType any;
  EXPECT_EQ(any.TestCompatibility(&integer), 1);
}

TEST(Select, KeepsEveryKindOfSimpleMember) {
  cct_IntegerType integer;
  integer.Set(-4);
  cct_RealType real;
  real.Set(2.5);
  length_measure length;
  length.Set(7);
  cct_LogicalType logical;
  logical.SetRaw(-1);
  cct_BooleanType boolean;
  boolean.Set(1);
  cct_StringType text;
  text.Set("it's");
  cct_BinaryType binary;
  binary.Set("0F");
  struct Row {
    const cct_Type* source;
    int kind, typeID;
    const char* written;
    const char* selectWritten;  // a member of a schema type keeps its type
  };
  const Row rows[] = {
      {&integer, 5, 2, "-4", "-4"},
      {&real, 6, 3, "2.5000000000", "2.5000000000"},
      {&length, 6, 1051, "7.0000000000", "LENGTH_MEASURE(7.0000000000)"},
      {&logical, 7, 4, ".U.", ".U."},
      {&boolean, 17, 5, ".T.", ".T."},
      {&text, 9, 6, "'it''s'", "'it''s'"},
      {&binary, 10, 7, "\"0F\"", "\"0F\""},
  };
  for (const Row& row : rows) {
    // The plain select is used because it admits each of these sources; a schema select would
    // refuse some of them before storing.
    cct_SelectType select;
    select.Set(row.source);
    // Kind and identifier are kept separately. LENGTH_MEASURE has kind 6 like REAL but identifier
    // 1051, and the identifier is what lets Get hand out the same type again.
    EXPECT_EQ(select.memberKind, row.kind) << row.written;
    EXPECT_EQ(select.memberTypeID, row.typeID) << row.written;
    int handedOut = 0;
    // The member writes its bare value, 7.0000000000, whereas the select puts the type name around
    // a member of a schema type. The two texts therefore need separate columns.
    EXPECT_EQ(Member(select, &handedOut), row.written);
    EXPECT_EQ(handedOut, row.typeID) << row.written;
    EXPECT_EQ(Written(select), row.selectWritten);
  }
}

TEST(Select, RealParameterBecomesAHolderOfTheMemberType) {
  trimming_select select;
  cct_RealType real;
  real.Set(2.5);
  select.ProcessParameter(&real);
  cct_Type* member = select.Get(0, 1);
  ASSERT_NE(member, nullptr);
  EXPECT_TRUE(member->HasFlag(cct_TEMPORARY));
  // The source was a plain REAL, but the holder handed out must agree with the identifier the
  // select recorded for its member.
  EXPECT_EQ(member->TypeID(), select.memberTypeID);
  EXPECT_DOUBLE_EQ(member->GetReal(), 2.5);
  delete member;
  // The first holder has already been deleted, so a second one with 2.5 proves that the select
  // keeps the value itself and not a pointer to what it handed out.
  std::unique_ptr<cct_Type> again(select.GetTypePtr());  // a fresh one for each caller
  ASSERT_NE(again, nullptr);
  EXPECT_DOUBLE_EQ(again->GetReal(), 2.5);
}

TEST(Select, EnumerationLiteralIsResolvedOverTheMembersInListOrder) {
  struct Row {
    const char* literal;
    int typeID;
    long index;
    const char* written;
    const char* report;
  };
  // "unspecified" is an entry of both enumerations: index 3 in type 1007 and index 5 in type 1021.
  // The first type in the list wins, with a warning. "nowhere" is in neither, so it stays a
  // generic enumeration with identifier 8 and no report.
  const Row rows[] = {
      {"unspecified", 1007, 3, ".UNSPECIFIED.",
       "\nWarning: Program bug:  : Ambiguous enumeration entry for select type curve_choice '.unspecified.'. Taking "
       "enumeration type 'knot_type' as select entry."},
      {"circular_arc", 1021, 1, ".CIRCULAR_ARC.", ""},
      {"uniform_knots", 1007, 0, ".UNIFORM_KNOTS.", ""},
      {"nowhere", 8, -1, ".NOWHERE.", ""},
  };
  for (const Row& row : rows) {
    curve_choice select;
    Reports reports;
    select.Set(Generic(row.literal).get());
    EXPECT_EQ(reports.Take(), row.report) << row.literal;
    EXPECT_EQ(select.memberKind, 8) << row.literal;
    EXPECT_EQ(select.memberTypeID, row.typeID) << row.literal;
    // An unresolved literal has no index; the select keeps its text, so value.integer is not
    // compared for it.
    if (row.index >= 0) {
      EXPECT_EQ(select.value.integer, row.index) << row.literal;
    }
    int handedOut = 0;
    EXPECT_EQ(Member(select, &handedOut), row.written);
    EXPECT_EQ(handedOut, row.typeID);
  }
  // A schema enumeration is kept by its own index and identifier.
  curve_choice select;
  b_spline_curve_form form;
  // Index 5 of this type is the same "unspecified" that was ambiguous as a literal. The source
  // names its own type here, so 1021 is kept although 1007 comes earlier in the list.
  form.SetIndex(5);
  select.Set(&form);
  EXPECT_EQ(select.memberTypeID, 1021);
  EXPECT_EQ(Member(select), ".UNSPECIFIED.");
}

TEST(Select, UnknownMemberTypesAreReportedNeverFollowed) {
  Reports reports;
  ghost_choice ghost;
  // The member with identifier 1999 cannot be made, which is reported, and the search then goes
  // on: "hole" is still found as index 1 of type 1022.
  ghost.Set(Generic("hole").get());
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: libcore\\src\\ccType : cct_SelectType::Set().\n   Unknown type. TypeID = 1999");
  EXPECT_EQ(ghost.memberTypeID, 1022);
  EXPECT_EQ(ghost.value.integer, 1);

  cct_SelectType any;
  mystery_number number;
  number.Set(3);
  // Storing needs only the kind and the value, so it succeeds. The unknown identifier comes to
  // light in Get, which reports it and returns null.
  any.Set(&number);
  EXPECT_EQ(any.memberTypeID, 1500);
  EXPECT_EQ(any.Get(0, 1), nullptr);
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: libcore\\src\\ccType : cct_SelectType::Get().\n   Unknown type. TypeID = 1500");
  EXPECT_EQ(Written(any), "$");
  // Writing may have reported the unknown type again; that text is dropped unchecked.
  reports.Take();
}

TEST(Select, FailuresLeaveItUnset) {
  cct_FileScope scope;
  cct_IntegerType integer;
  integer.Set(1);
  cct_AggregateType_1d list;
  cct_Instance nameless;
  nameless.SetFlag(cct_PLACEHOLDER);
  cct_Instance scopeless;
  // This placeholder has a name but no scope to look it up in, so it is as incomplete as the
  // nameless one and gets the same report.
  scopeless.InstanceName("4");
  scopeless.SetFlag(cct_PLACEHOLDER);
  struct Row {
    const char* what;
    std::function<void(cct_SelectType&)> act;
    const char* report;
  };
  const Row rows[] = {
      {"incompatible source", [&](cct_SelectType& s) { s.Set(&integer); },
       "\nError: TestCompatibility() failed: libcore\\src\\ccType : cct_SelectType::Set()."},
      {"placeholder without a name", [&](cct_SelectType& s) { s.Set(&nameless); },
       "\nError: Program bug: libcore\\src\\ccType : cct_SelectType::Set().\n   Incomplete forwardref."},
      {"placeholder without a scope", [&](cct_SelectType& s) { s.Set(&scopeless); },
       "\nError: Program bug: libcore\\src\\ccType : cct_SelectType::Set().\n   Incomplete forwardref."},
      {"unsupported kind", [&](cct_SelectType& s) { s.cct_SelectType::Set(&list); },
       "\nError: Program bug: libcore\\src\\ccType : cct_SelectType::Set().\n   Unsupported type. TypeID = 100"},
      {"null parameter", [&](cct_SelectType& s) { s.ProcessParameter(nullptr); },
       "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) cct_SelectType::ProcessParameter "
       "(const cct_Type *)"},
  };
  for (const Row& row : rows) {
    // Each row begins with a select that already holds 1.5. An unset select afterwards thus shows
    // that the failure cleared the old value, and not merely that nothing was stored.
    trimming_select typed;
    cct_RealType real;
    real.Set(1.5);
    typed.Set(&real);
    // the unsupported kind needs a select that admits everything
    cct_SelectType any;
    any.Set(&real);
    cct_SelectType& target = std::string(row.what) == "unsupported kind" ? any : typed;
    Reports reports;
    row.act(target);
    EXPECT_EQ(reports.Take(), row.report) << row.what;
    // For the null parameter only the report is checked; the row says nothing about the value held
    // before.
    if (std::string(row.what) != "null parameter") {
      EXPECT_FALSE(target.IsSet()) << row.what;
      EXPECT_EQ(target.Get(0, 1), nullptr) << row.what;
      EXPECT_EQ(Written(target), "$") << row.what;
    }
  }
}

TEST(Select, InstanceMembers) {
  cct_FileScope scope;
  Loader loader;
  loader.Attach(scope);

  // A placeholder is held by the entry of its name; Get loads the instance.
  trimming_select select;
  // Setting a placeholder only ties the select to the scope's entry for "9". The loader is not
  // asked yet, which keeps references to distant instances cheap until they are used.
  select.Set(Placeholder("9", &scope).get());
  EXPECT_EQ(select.memberKind, 4);
  EXPECT_TRUE(select.HasFlag(cct_BY_ENTRY));
  cct_ScopeEntry* entry = scope.Lookup("9", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(select.value.entry, entry);
  EXPECT_TRUE(loader.asked.empty());
  // Writing is the first use that needs the instance, so this line causes the single request
  // checked next.
  EXPECT_EQ(Written(select), "#9");
  EXPECT_EQ(loader.asked, std::vector<std::string>{"9"});
  cct_Type* loaded = select.Get(0, 1);
  ASSERT_EQ(loaded, entry->instance);
  // The one reference is the one Get took for the caller; a select that holds by entry adds none
  // of its own.
  EXPECT_EQ(static_cast<cct_Instance*>(loaded)->RefCount(), 1);
  loaded->Release();

  // A directly held instance is counted, and given back when replaced.
  cct_Instance* point = NewCartesianPoint();
  // The test's own reference keeps the point alive when the select gives its reference back. The
  // count goes from 1 to 2 on Set and returns to 1 on replacement, and again on Unset.
  point->AddReference();
  select.Set(point);
  EXPECT_FALSE(select.HasFlag(cct_BY_ENTRY));
  EXPECT_EQ(point->RefCount(), 2);
  cct_RealType real;
  real.Set(1);
  select.Set(&real);
  EXPECT_EQ(point->RefCount(), 1);
  select.Set(point);
  select.Unset();
  EXPECT_EQ(point->RefCount(), 1);
  point->Release();  // deletes it

  // With makePlaceholder a not loaded entry gives a temporary placeholder.
  trimming_select pending;
  pending.Set(Placeholder("10", &scope).get());
  cct_Type* stand_in = pending.Get(1, 0);
  ASSERT_NE(stand_in, nullptr);
  EXPECT_EQ(stand_in->TypeKind(), 1);
  EXPECT_TRUE(stand_in->HasFlag(cct_TEMPORARY));
  EXPECT_EQ(scope.Lookup("10", 0)->instance, nullptr);
  delete stand_in;
  // Still only the request for "9": the later Get found that instance loaded, and the placeholder
  // for "10" was made without the loader.
  EXPECT_EQ(loader.asked.size(), 1u);
}

TEST(Select, NestedSelectIsUnwrapped) {
  trimming_select inner;
  cct_RealType real;
  real.Set(4.25);
  inner.Set(&real);
  nested_choice outer;
  // The outer select takes over the inner one's member, not the select itself, so it records kind
  // 6 and identifier 3 as if the REAL had been set directly.
  outer.Set(&inner);
  EXPECT_EQ(outer.memberKind, 6);
  EXPECT_EQ(outer.memberTypeID, 3);
  EXPECT_EQ(Member(outer), "4.2500000000");

  std::unique_ptr<cct_Instance> point(NewCartesianPoint());
  point->AddReference();  // the unique_ptr deletes it, not the last Release
  inner.Set(point.get());
  outer.Set(&inner);
  EXPECT_EQ(outer.memberKind, 4);
  EXPECT_EQ(point->RefCount(), 3);  // ours, the inner and the outer select
  // Both selects must let go before the test ends. The point is declared after them and so
  // destroyed first, which would leave them releasing a deleted instance.
  outer.Set(nullptr);
  inner.Set(nullptr);
  EXPECT_EQ(point->RefCount(), 1);
}

TEST(Select, CheckFollowsInstanceMembers) {
  cct_FileScope scope;
  Reports reports;
  trimming_select number;
  cct_RealType real;
  real.Set(1);
  number.Set(&real);
  // The argument chooses between setting and clearing the cct_VISITING mark, so a Check(1) has to
  // be followed by a Check(0) to leave no marks behind.
  EXPECT_EQ(number.Check(1), 1);
  EXPECT_TRUE(number.HasFlag(cct_VISITING));
  EXPECT_EQ(number.Check(0), 1);
  EXPECT_FALSE(number.HasFlag(cct_VISITING));

  trimming_select missing;
  missing.Set(Placeholder("77", &scope).get());
  EXPECT_EQ(missing.Check(1), 0);
  EXPECT_EQ(reports.Take(), "\nError: Correctness test failed : for SelectType trimming_select. Instance 77 not found.");

  cct_Instance* point = NewCartesianPoint();
  // Registering the instance fills the entry that the select already holds, so the same select
  // passes the next Check without being set again.
  scope.RegisterName("77", point);
  EXPECT_EQ(missing.Check(1), 1);
  // The mark is passed on to the instance, and the Check(0) that follows has to clear it there
  // too.
  EXPECT_TRUE(point->HasFlag(cct_VISITING));
  missing.Check(0);
  EXPECT_FALSE(point->HasFlag(cct_VISITING));
  EXPECT_EQ(reports.Take(), "");
}
