// Aggregates: native storage and its resizing, bounds, typed insertion for
// every element kind, entity elements by instance or by entry, taking the
// parser's lists in one and two dimensions, the check walk and ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scope.h"
#include "test_schema.h"

using namespace test_schema;

namespace {

// Test environment whose SetUp runs Install() once, before the first test body of the program, so
// the tests below can rely on what it sets up without calling it themselves.
struct Env : ::testing::Environment {
  void SetUp() override { Install(); }
};
// Registration happens while the namespace's statics are initialized, ahead of RUN_ALL_TESTS.
// GoogleTest takes ownership of the environment and deletes it, so nothing here may. The variable
// only gives the call a place to run.
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

// The parser's form of a list: a generic aggregate that owns its holders.
std::unique_ptr<cct_AggregateType_1d> List(std::vector<cct_Type*> holders) {
  // Grows the list by one element per step. An empty vector skips the loop, so List({}) is a list
  // on which SetDimensions was never called, with a count of 0.
  auto list = std::make_unique<cct_AggregateType_1d>();
  for (size_t n = 0; n < holders.size(); ++n) {
    list->SetDimensions(static_cast<int>(n + 1));
    // A generic slot stores the holder's pointer, so the store takes the address of that pointer
    // and copies its bytes. From here on the list owns the holder, and the caller must not delete
    // it. A null holder leaves an empty slot.
    list->SetElement(&holders[n], static_cast<int>(n));
  }
  return list;
}

// Int, Real and Text return a bare pointer to a new holder. The caller has to pass it to a list or
// put it in a unique_ptr, or it leaks.
cct_Type* Int(long v) {
  auto* h = new cct_IntegerType;
  h->Set(v);
  return h;
}
cct_Type* Real(double v) {
  auto* h = new cct_RealType;
  h->Set(v);
  return h;
}
cct_Type* Text(const char* v) {
  auto* h = new cct_StringType;
  h->Set(v);
  return h;
}

// Each row gives an element kind, the lower and upper bound, a type name for reports and a type
// ID; the row of zeros ends the table. This one declares bounds 1 to 3, so an aggregate made from
// it starts with one empty element and accepts counts up to 4.
cct_BaseTypeDescriptor kRealList[] = {{6, 1, 3, "length_measure", 1051}, {0, 0, 0, nullptr, 0}};
// No name is given here, which is why a refused element is later reported with an empty space
// where the expected type would stand.
cct_BaseTypeDescriptor kIntegers[] = {{5, 0, cct_UNBOUNDED, nullptr, 2}, {0, 0, 0, nullptr, 0}};
// A table of two dimensions has one row per dimension: the first bounds the rows, the second
// bounds the columns and describes the elements.
cct_BaseTypeDescriptor kIntegerTable[] = {
    {14, 0, cct_UNBOUNDED, nullptr, 0}, {5, 0, cct_UNBOUNDED, nullptr, 2}, {0, 0, 0, nullptr, 0}};
// One to two rows of exactly two columns. A new table starts from the lower bounds, here as 1 by
// 2.
cct_BaseTypeDescriptor kSmallTable[] = {{14, 1, 2, nullptr, 0}, {6, 2, 2, nullptr, 3}, {0, 0, 0, nullptr, 0}};


}  // namespace

// The native arrays know only element sizes and counts, not types, so this test works on raw bytes
// and covers resizing and index checks apart from the typed classes built on them.
TEST(NativeAggregate, ResizeKeepsOrClipsAndBoundsAreEnforced) {
  cct_NativeAggregate_1d native;
  // The first argument is the element size in bytes, the second the count. Passing 0 for either
  // keeps its present value: (0, 5) below resizes to five elements of 4 bytes, and (8, 0) later
  // changes the size alone.
  native.SetDimensions(4, 3);
  for (int32_t i = 0; i < 3; ++i) native.SetElement(&i, i);
  native.SetDimensions(0, 5);  // grows, keeps
  int count = 0;
  EXPECT_EQ(native.Dimensions(&count), 4);
  EXPECT_EQ(count, 5);
  int32_t v;
  // Slots are untyped storage, so values are copied out with memcpy instead of being read through
  // a cast pointer. Index 2 still has its old value after the growth, and the new index 4 reads as
  // zero.
  std::memcpy(&v, native.ElementAt(2), 4);
  EXPECT_EQ(v, 2);
  std::memcpy(&v, native.ElementAt(4), 4);
  EXPECT_EQ(v, 0);

  Reports reports;
  // Shrinking from 5 to 2 succeeds but drops elements, so it is reported as a warning and not as
  // an error. The elements that still fit, here indices 0 and 1, keep their values.
  native.SetDimensions(0, 2);
  EXPECT_EQ(reports.Take(), "\nWarning: Aggregate bounds are violated: libcore\\src\\at\n   : "
                            "cct_NativeAggregate_1d::CopyAggregate()\n   The source aggregate is larger than the "
                            "destination aggregate.\n   Clipping the source.");
  std::memcpy(&v, native.ElementAt(1), 4);
  EXPECT_EQ(v, 1);

  // The report names the highest valid index and not the count: with two elements left it says
  // <1>, and index 2 is the first one refused.
  EXPECT_THROW(native.ElementAt(2), cct_GenericException);
  EXPECT_EQ(reports.Take(), "\nError: Aggregate bounds are violated: libcore\\src\\at\n   1 dimensional array with "
                            "bounds <1>.\n   access error with index <2>.");
  // A negative index is refused like one that is too large. The text prints it as an unsigned
  // 32-bit number, so -1 appears as 4294967295, which is 2 to the 32nd less 1.
  EXPECT_THROW(native.ElementAt(-1), cct_GenericException);
  EXPECT_EQ(reports.Take(), "\nError: Aggregate bounds are violated: libcore\\src\\at\n   1 dimensional array with "
                            "bounds <1>.\n   access error with index <4294967295>.");

  // Entries of 4 bytes can't be carried over into slots of 8, so a change of element size discards
  // them with a warning of its own.
  native.SetDimensions(8, 0);
  EXPECT_EQ(reports.Take(), "\nWarning: Message: libcore\\src\\at : cct_NativeAggregate_1d::SetDimensions()\n   The "
                            "new and the old element size differ. Old entries\n   are lost.");

  cct_NativeAggregate_2d table;
  // Two rows of three columns, so the highest indices are 1 and 2. Access to (1, 3) has a valid
  // row and fails on the column alone, and the report gives both bounds and both indices.
  table.SetDimensions(4, 2, 3);
  EXPECT_THROW(table.ElementAt(1, 3), cct_GenericException);
  EXPECT_EQ(reports.Take(), "\nError: Aggregate bounds are violated: libcore\\src\\at\n   2 dimensional array with "
                            "bounds <1, 2>.\n   access error with indices <1, 3>.");
  // From 2 by 3 to 3 by 2 the rows grow while the columns shrink. Losing elements in one dimension
  // is enough for the clipping warning.
  table.SetDimensions(0, 3, 2);
  EXPECT_EQ(reports.Take(), "\nWarning: Aggregate bounds are violated: libcore\\src\\at : "
                            "cct_NativeAggregate_2d::CopyAggregate()\n   The source aggregate is in at least one "
                            "dimension larger than the\n   destination aggregate. Clipping the source.");
}

// Arrays keep spare room behind their elements. Whatever happens inside
// that room must look as if every resize had made an array of exactly the
// new size: growth finds empty elements, shrinking clips with its warning
// and gives up what the dropped elements owned, and nothing grows past
// what the bounds allow.
TEST(Aggregate, SpareRoomBehindTheElementsIsNeverSeen) {
  const std::string clipped = "\nWarning: Aggregate bounds are violated: libcore\\src\\at\n   : "
                              "cct_NativeAggregate_1d::CopyAggregate()\n   The source aggregate is larger than the "
                              "destination aggregate.\n   Clipping the source.";
  Reports reports;
  // The parser's way: one SetDimensions per appended element, across
  // several enlargements of the room.
  auto parsed = std::make_unique<cct_AggregateType_1d>();
  std::string expected = "(";
  for (int n = 0; n < 37; ++n) {
    ASSERT_EQ(parsed->SetDimensions(n + 1), 1);
    cct_Type* element = Int(n * 3);
    parsed->SetElement(&element, n);
    expected += (n ? "," : "") + std::to_string(n * 3);
  }
  expected += ")";
  EXPECT_EQ(parsed->Count(), 37);
  EXPECT_EQ(Written(*parsed), expected);

  cct_AggregateType_1d integers(kIntegers);
  integers.ProcessParameter(parsed.get());
  EXPECT_EQ(Written(integers), expected);
  // Going from 37 elements to 3 leaves the old values 9, 12, 15 and so on in dropped slots.
  // Growing back to 8 must give no report and show zeros at indices 3 to 7, not those values.
  EXPECT_EQ(integers.SetDimensions(3), 1);
  EXPECT_EQ(reports.Take(), clipped);
  EXPECT_EQ(integers.SetDimensions(8), 1);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_EQ(Written(integers), "(0,3,6,0,0,0,0,0)");
  // Access is checked against the count of 8 and not against the room, although the array held 37
  // elements a moment ago. The Take() after it discards the report of the throw so that it can't
  // reach a later comparison.
  EXPECT_THROW(integers.Element(8), cct_GenericException);
  reports.Take();
  // Taking the long list again grows past the room of the short one.
  integers.ProcessParameter(parsed.get());
  EXPECT_EQ(Written(integers), expected);

  // Owned texts of dropped elements are freed (AddressSanitizer watches),
  // and the slots they leave are empty when the list grows again.
  cct_BaseTypeDescriptor texts[] = {{9, 0, cct_UNBOUNDED, nullptr, 6}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d textList(texts);
  auto words = List({Text("a"), Text("b"), Text("c"), Text("d"), Text("e")});
  // Taking the list copies the texts: words keeps its holders, and both sides free their own at
  // the end of the test.
  textList.ProcessParameter(words.get());
  // Drops the texts at indices 2 to 4. After growth to 4, the two reopened slots must hold null,
  // written as $. A stale pointer there would be read by Written and freed a second time.
  textList.SetDimensions(2);
  EXPECT_EQ(reports.Take(), clipped);
  textList.SetDimensions(4);
  EXPECT_EQ(Written(textList), "('a','b',$,$)");
  cct_AggregateType_1d copy(kIntegers);
  // The source has grown and shrunk several times by now; the copy must follow its 37 elements.
  copy.Copy(&integers);
  EXPECT_EQ(Written(copy), expected);

  // The native array alone: shrinking and growing inside the room.
  cct_NativeAggregate_1d native;
  native.SetDimensions(4, 3);
  for (int32_t i = 0; i < 3; ++i) native.SetElement(&i, i);
  // Slot 2 held the value 2 before the shrink to one element. Once the count is 3 again it must
  // read 0, so memory reused within the room has to be cleared either when dropped or when
  // reopened.
  native.SetDimensions(0, 1);
  EXPECT_EQ(reports.Take(), clipped);
  native.SetDimensions(0, 3);
  int32_t v = -1;
  std::memcpy(&v, native.ElementAt(2), 4);
  EXPECT_EQ(v, 0);
  native.SetDimensions(8, 0);  // another element size: a new array, old entries lost
  reports.Take();
  double d = -1;
  std::memcpy(&d, native.ElementAt(2), 8);
  EXPECT_EQ(d, 0.0);

  // No room beyond the declared upper bound; the one element more that the
  // bounds let in still finds its place, and none past it.
  cct_BaseTypeDescriptor pair[] = {{5, 0, 1, nullptr, 2}, {0, 0, 0, nullptr, 0}};
  // With an upper bound of 1 the largest count accepted is 2, the upper bound plus one. The
  // capacity follows exactly, 1 and then 2, and a count of 3 returns 0.
  cct_AggregateType_1d bounded(pair);
  bounded.SetDimensions(1);
  EXPECT_EQ(bounded.capacity, 1);
  EXPECT_EQ(bounded.SetDimensions(2), 1);
  EXPECT_EQ(bounded.capacity, 2);
  EXPECT_EQ(bounded.Count(), 2);
  EXPECT_EQ(bounded.SetDimensions(3), 0);
  reports.Take();
}

TEST(Aggregate, BoundedListOfRealTakesAParsedList) {
  cct_AggregateType_1d list(kRealList);
  EXPECT_EQ(list.Count(), 1);  // the lower bound's number of empty elements
  // A count above zero doesn't make an aggregate set. The element that the lower bound supplies is
  // only a place, so the whole aggregate still writes as $.
  EXPECT_FALSE(list.IsSet());
  EXPECT_EQ(Written(list), "$");

  auto parsed = List({Real(1), Int(2), Real(3)});
  Reports reports;
  EXPECT_NE(list.TestCompatibility(parsed.get()), 0);
  // The element that doesn't fit costs only itself. The INTEGER at index 1 is reported and its
  // slot stays at 0.0, while the numbers at 0 and 2 are stored, the count becomes 3 and the
  // aggregate counts as set.
  list.ProcessParameter(parsed.get());
  EXPECT_EQ(reports.Take(), "\nError: TestCompatibility() failed: (libcore\\src\\aggr) cct_AggregateType_1d::SetType() "
                            "--- Can not insert a INTEGER into an aggregate that expects length_measure.");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.IsSet());
  double v;
  std::memcpy(&v, list.Element(1), 8);
  EXPECT_EQ(v, 0.0);
  // Slots of a REAL list hold bare doubles, so a holder has to be made on request. It gets the
  // declared type ID 1051 although a plain REAL went in, it is marked temporary, and the caller
  // has to delete it.
  cct_Type* third = list.ElementHolder(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->TypeID(), 1051);
  EXPECT_TRUE(third->HasFlag(cct_TEMPORARY));
  EXPECT_DOUBLE_EQ(third->GetReal(), 3.0);
  delete third;

  EXPECT_EQ(list.SetDimensions(4), 1);
  EXPECT_EQ(list.Count(), 4);
  // Four elements, the upper bound plus one, were still accepted. Five are refused with a return
  // of 0, and the count stays at 4, so a failed resize changes nothing.
  EXPECT_EQ(list.SetDimensions(5), 0);
  EXPECT_EQ(reports.Take(),
            "\nError: Aggregate bounds are violated: libcore\\src\\aggr\n--- : cct_AggregateType_1d::SetDimensions().");
  EXPECT_EQ(list.Count(), 4);

  auto tooLong = List({Real(1), Real(2), Real(3), Real(4), Real(5)});
  // Two reports come from one call: SetDimensions refuses the count of 5, then ProcessParameter
  // reports its own failure because of it. The order is part of what is compared.
  list.ProcessParameter(tooLong.get());
  EXPECT_EQ(reports.Take(),
            "\nError: Aggregate bounds are violated: libcore\\src\\aggr\n--- : cct_AggregateType_1d::SetDimensions()."
            "\nError: Aggregate bounds are violated: libcore\\src\\aggr\n--- : cct_AggregateType_1d::ProcessParameter().");

  cct_AggregateType_1d unbounded(kIntegers);
  EXPECT_EQ(unbounded.Count(), 0);
  // Unbounded covers only the upper end: a negative count is refused here too.
  EXPECT_EQ(unbounded.SetDimensions(-1), 0);
  reports.Take();
}

// REAL numbers taken from the parser's list into a REAL aggregate are stored
// at once; every element must end exactly as SetType, one by one, leaves it.
TEST(Aggregate, ParsedListOfRealsEndsAsSetTypeLeavesIt) {
  // Makes a holder of the defined type itself, in contrast to the plain REAL holders around it;
  // both must store their number.
  auto measure = [] {
    auto* h = new length_measure;
    h->Set(2.5);
    return h;
  };
  cct_Instance* loose = new cct_Instance;  // a placeholder the list owns
  loose->SetFlag(cct_PLACEHOLDER);
  // One element for each way through the intake: plain numbers, a wrong kind, a nested list, the
  // defined type, an instance, a negative zero whose sign must survive, and a missing holder.
  // release() passes the inner list on to the outer one, so that it has a single owner.
  auto parsed = List({Real(1.5), Int(2), List({Real(3)}).release(), measure(), loose, Real(-0.0), nullptr, Real(0.1)});
  cct_BaseTypeDescriptor reals[] = {{6, 0, cct_UNBOUNDED, "length_measure", 1051}, {0, 0, 0, nullptr, 0}};

  Reports reports;
  cct_AggregateType_1d taken(reals);
  taken.ProcessParameter(parsed.get());
  std::string takenReports = reports.Take();

  cct_AggregateType_1d oneByOne(reals);
  // The reference path: size the aggregate first, then insert one element at a time. The null at
  // index 6 is skipped, which leaves the zero of an empty slot. The holders belong to parsed and
  // are not deleted here.
  oneByOne.SetDimensions(parsed->Count());
  for (int i = 0; i < parsed->Count(); ++i)
    if (cct_Type* element = parsed->ElementHolder(i)) oneByOne.SetType(element, i);
  EXPECT_EQ(reports.Take(), takenReports);
  EXPECT_EQ(Written(taken), Written(oneByOne));
  // Comparing the whole flag word catches a mark that one path sets and the other forgets, which
  // equal written text would not show.
  EXPECT_EQ(taken.flags, oneByOne.flags);
  EXPECT_EQ(Written(taken),
            "(1.5000000000,0.0000000000,0.0000000000,2.5000000000,0.0000000000,-0.0000000000,0.0000000000,0.1000000000)");
  // Three reports in element order, for indices 1, 2 and 4. The nested list passes the
  // compatibility test and fails only when a double is asked of it, hence its different text. The
  // null at index 6 is silent.
  EXPECT_EQ(takenReports,
            "\nError: TestCompatibility() failed: (libcore\\src\\aggr) cct_AggregateType_1d::SetType() --- Can not "
            "insert a INTEGER into an aggregate that expects length_measure."
            "\nError: Wrong data format. : double requested from type AGGREGATE."
            "\nError: TestCompatibility() failed: (libcore\\src\\aggr) cct_AggregateType_1d::SetType() --- Can not "
            "insert a INSTANCE into an aggregate that expects length_measure.");

  // Nothing but numbers: the marks of a set, modified aggregate too.
  auto numbers = List({Real(1)});
  // The mixed list above produced errors as well; this pair compares the flags after a clean
  // intake of a single number.
  cct_AggregateType_1d fast(reals), general(reals);
  fast.ProcessParameter(numbers.get());
  general.SetDimensions(1);
  general.SetType(numbers->ElementHolder(0), 0);
  EXPECT_TRUE(fast.IsSet());
  EXPECT_EQ(fast.flags, general.flags);
}

TEST(Aggregate, ElementKindsAreStoredNativelyAndHandedOutAsHolders) {
  // Returns a factory and not a holder, so the rows can name a raw value and have the holder built
  // when the row is run. Raw -1 is written as .U. and 1 as .T.
  auto logical = [](long raw) {
    return [raw] {
      auto h = std::make_unique<cct_LogicalType>();
      h->SetRaw(raw);
      return std::unique_ptr<cct_Type>(std::move(h));
    };
  };
  struct Row {
    cct_BaseTypeDescriptor descriptor;
    std::function<std::unique_ptr<cct_Type>()> element;
    const char* written;
  };
  // Each row stores one element and compares the written form. LOGICAL appears with type ID 4 and
  // with 0, and both must work. The enumeration is fed once by index from its own class and once
  // by name from a generic holder, so the name has to be translated. The select row is given a
  // plain REAL and wraps it itself.
  const Row rows[] = {
      {{5, 0, 9, nullptr, 2}, [] { return std::unique_ptr<cct_Type>(Int(-12)); }, "(-12)"},
      {{6, 0, 9, nullptr, 3}, [] { return std::unique_ptr<cct_Type>(Real(0.5)); }, "(0.5000000000)"},
      {{7, 0, 9, nullptr, 4}, logical(-1), "(.U.)"},
      {{7, 0, 9, nullptr, 0}, logical(1), "(.T.)"},
      {{17, 0, 9, nullptr, 5},
       [] {
         auto h = std::make_unique<cct_BooleanType>();
         h->Set(0);
         return std::unique_ptr<cct_Type>(std::move(h));
       },
       "(.F.)"},
      {{9, 0, 9, nullptr, 6}, [] { return std::unique_ptr<cct_Type>(Text("a'b")); }, "('a''b')"},
      {{8, 0, 9, "fitting_type", 1022},
       [] {
         auto h = std::make_unique<fitting_type>();
         h->SetIndex(1);
         return std::unique_ptr<cct_Type>(std::move(h));
       },
       "(.HOLE.)"},
      {{8, 0, 9, "fitting_type", 1022},
       [] {
         auto h = std::make_unique<cct_EnumType>();
         h->Set("SHAFT");
         return std::unique_ptr<cct_Type>(std::move(h));
       },
       "(.SHAFT.)"},
      {{16, 0, 9, "trimming_select", 1035}, [] { return std::unique_ptr<cct_Type>(Real(2)); }, "(2.0000000000)"},
  };
  for (const Row& row : rows) {
    cct_BaseTypeDescriptor descriptor[] = {row.descriptor, {0, 0, 0, nullptr, 0}};
    cct_AggregateType_1d aggregate(descriptor);
    aggregate.SetDimensions(1);
    // The unique_ptr keeps ownership and is destroyed before the aggregate, so SetType has to
    // store a value of its own and may not hold on to this holder.
    std::unique_ptr<cct_Type> element = row.element();
    aggregate.SetType(element.get(), 0);
    EXPECT_EQ(Written(aggregate), row.written);
  }
  // The slot of a LOGICAL list holds one byte: 255 for unknown.
  cct_BaseTypeDescriptor logicals[] = {{7, 0, 9, nullptr, 4}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d list(logicals);
  list.SetDimensions(1);
  unsigned char unknown = 255;
  // SetElement bypasses the typed insertion and stores the byte as it is. Reading it back through
  // a holder proves that 255 in the slot is turned into the unknown value, the same one that raw
  // -1 gives.
  list.SetElement(&unknown, 0);
  std::unique_ptr<cct_Type> holder(list.ElementHolder(0));
  EXPECT_EQ(Written(*holder), ".U.");
}

TEST(Aggregate, WrongElementKindsLeaveTheSlotEmpty) {
  cct_AggregateType_1d integers(kIntegers);
  integers.SetDimensions(2);
  std::unique_ptr<cct_Type> seven(Int(7)), text(Text("x"));
  integers.SetType(seven.get(), 0);
  Reports reports;
  // A refused element also clears what was there: the slot held 7 and reads 0 afterwards, so a
  // failed store can't pass for the earlier value.
  integers.SetType(text.get(), 0);
  EXPECT_EQ(reports.Take(), "\nError: TestCompatibility() failed: (libcore\\src\\aggr) cct_AggregateType_1d::SetType() "
                            "--- Can not insert a STRING into an aggregate that expects .");
  int32_t v = -1;
  std::memcpy(&v, integers.Element(0), 4);
  EXPECT_EQ(v, 0);

  cct_BaseTypeDescriptor odd[] = {{3, 0, 9, nullptr, 0}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d unsupported(odd);
  unsupported.SetDimensions(1);
  // The compatibility mode is global to the process. It must go back to 2 before the test ends,
  // because tests elsewhere in this program compare reports that depend on it.
  cct_SetCompatibilityMode(0);
  EXPECT_EQ(unsupported.TestCompatibility(seven.get()), 0);
  cct_SetCompatibilityMode(2);

  EXPECT_THROW(integers.SetType(seven.get(), 2), cct_GenericException);
  EXPECT_EQ(reports.Take(), "\nError: Aggregate bounds are violated: libcore\\src\\at\n   1 dimensional array with "
                            "bounds <1>.\n   access error with index <2>.");
}

TEST(Aggregate, CompatibilityPerMode) {
  cct_BaseTypeDescriptor points[] = {{18, 0, 9, "point", 3265}, {0, 0, 0, nullptr, 0}};
  // anyList has no descriptor, which makes it the generic kind that stores holders of any type,
  // like the lists built by List().
  cct_AggregateType_1d pointList(points), realList(kRealList), anyList;
  cct_BaseTypeDescriptor selects[] = {{16, 0, 9, "trimming_select", 1035}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d selectList(selects);
  std::unique_ptr<cct_Instance> cartesian(NewCartesianPoint()), direction(NewDirection());
  cct_Instance placeholder;
  placeholder.SetFlag(cct_PLACEHOLDER);
  std::unique_ptr<cct_Type> real(Real(1)), integer(Int(1));
  length_measure length;
  auto nested = List({});
  cartesian_point_ref reference;
  // The three numbers are the answers expected in modes 0, 1 and 2. An answer of -1 occurs only in
  // mode 1, for rows that are refused in mode 0 and accepted in mode 2.
  struct Row {
    const char* what;
    const cct_AggregateType* receiver;
    const cct_Type* element;
    int mode0, mode1, mode2;
  };
  // Exact matches and subtypes are accepted in each mode, unrelated types and INTEGER for REAL in
  // none. The rows between differ by mode: a plain REAL for length_measure gives 0, -1 and 1,
  // while a whole list is accepted in mode 2 alone.
  const Row rows[] = {
      {"subtype instance", &pointList, cartesian.get(), 1, 1, 1},
      {"unrelated instance", &pointList, direction.get(), 0, 0, 0},
      {"placeholder", &pointList, &placeholder, 0, -1, 1},
      {"REAL for a defined type", &realList, real.get(), 0, -1, 1},
      {"the defined type itself", &realList, &length, 1, 1, 1},
      {"INTEGER for REAL", &realList, integer.get(), 0, 0, 0},
      {"any holder", &anyList, integer.get(), 0, -1, 1},
      {"select element", &selectList, integer.get(), 1, 1, 1},
      {"a whole list", &realList, nested.get(), 0, 0, 1},
  };
  for (const Row& row : rows) {
    int expected[] = {row.mode0, row.mode1, row.mode2};
    for (int mode = 0; mode < 3; ++mode) {
      cct_SetCompatibilityMode(mode);
      EXPECT_EQ(row.receiver->TestCompatibility(row.element), expected[mode]) << row.what << " in mode " << mode;
    }
  }
  cct_SetCompatibilityMode(2);
  Reports reports;
  // An entity reference is refused with a report and not just with a 0, and so is a null element.
  // Neither may throw or be dereferenced further.
  EXPECT_EQ(pointList.TestCompatibility(&reference), 0);
  EXPECT_EQ(reports.Take(), "\nError: Message: (libcore\\src\\aggr) cct_AggregateType::TestCompatibility()called whith "
                            "EntityType.");
  EXPECT_EQ(pointList.TestCompatibility(nullptr), 0);
  EXPECT_EQ(reports.Take(), "\nError: Function called with NULL in parameter: libcore\\src\\aggr\n   : "
                            "cct_AggregateType::TestCompatibility(const cct_Type *).");
}

TEST(Aggregate, EntityElementsByInstanceOrByEntry) {
  cct_FileScope scope;
  Loader loader;
  loader.Attach(scope);
  Reports reports;

  // The first element, a forward reference, makes the aggregate keep entries.
  cct_AggregateType_1d byEntry(kPointList);
  // Both slots exist before the first store, since SetType doesn't enlarge the aggregate; an index
  // past the count throws.
  byEntry.SetDimensions(2);
  std::unique_ptr<cct_Instance> placeholder = Placeholder("21", &scope);
  byEntry.SetType(placeholder.get(), 0);
  EXPECT_TRUE(byEntry.HasFlag(cct_BY_ENTRY));
  cct_ScopeEntry* entry = scope.Lookup("21", 0);
  void* stored;
  // The slot holds the address of the scope entry and not of an instance, so the element can be
  // stored before its instance is loaded.
  std::memcpy(&stored, byEntry.Element(0), sizeof stored);
  EXPECT_EQ(stored, entry);
  std::unique_ptr<cct_Instance> loose(NewCartesianPoint());
  // An aggregate has one way of storing for its slots. Once it keeps entries, an instance
  // registered in no scope has none to offer and is refused. The count of 0 shows that the refusal
  // took no reference.
  byEntry.SetType(loose.get(), 1);
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\aggr   : cct_AggregateType_1d::_SetEntity().");
  EXPECT_EQ(loose->RefCount(), 0);

  // Not loaded: a temporary placeholder stands for the element.
  cct_Type* holder = byEntry.ElementHolder(0);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->TypeKind(), 1);
  EXPECT_TRUE(holder->HasFlag(cct_TEMPORARY));
  delete holder;
  // Asking for a holder must not trigger loading. Only ElementInstance does: the loader is asked
  // once, and the instance comes back with a reference that the caller has to release.
  EXPECT_TRUE(loader.asked.empty());
  cct_Instance* element = byEntry.ElementInstance(byEntry.Element(0));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(loader.asked.size(), 1u);
  EXPECT_EQ(element->RefCount(), 1);
  element->Release();
  EXPECT_EQ(Written(byEntry), "(#21,$)");

  // Unregistered instances are kept directly and counted.
  auto* first = NewCartesianPoint();
  {
    cct_AggregateType_1d direct(kPointList);
    direct.SetDimensions(2);
    // The count belongs to slots and not to distinct instances, so one instance in two slots has
    // two references. Storing it again where it already stands leaves the count at 2.
    direct.SetType(first, 0);
    direct.SetType(first, 1);
    EXPECT_FALSE(direct.HasFlag(cct_BY_ENTRY));
    EXPECT_EQ(first->RefCount(), 2);
    direct.SetType(first, 1);
    EXPECT_EQ(first->RefCount(), 2);
    // The reverse of the earlier refusal: a placeholder that stands for an entry can't go into an
    // aggregate of direct instances. Slot 1 is emptied all the same, and the count falls from 2 to
    // 1.
    direct.SetType(placeholder.get(), 1);
    EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\aggr   : cct_AggregateType_1d::_SetEntity().");
    EXPECT_EQ(first->RefCount(), 1);
    // A reference is no element a parsed list offers, but its target can be
    // stored directly.
    cartesian_point_ref ref;
    // The reference counts its target too, bringing the count to 2. SetType then refuses the
    // reference and changes nothing, while _SetEntity stores the target, giving 3: slot 0, slot 1
    // and ref itself.
    ref.Set(first);
    direct.SetType(&ref, 1);
    EXPECT_EQ(first->RefCount(), 2);
    reports.Take();
    direct._SetEntity(&ref, 1);
    EXPECT_EQ(first->RefCount(), 3);
  }
  // The aggregate gave its references back; the instance went with the last.
}

TEST(Aggregate, CheckFindsMissingAndWrongEntries) {
  cct_FileScope scope;
  scope.RegisterName("1", NewCartesianPoint());
  scope.RegisterName("2", NewDirection());
  cct_AggregateType_1d points(kPointList);
  points.SetDimensions(3);
  // Each name goes to the index one below its digit, so "2" lands at index 1. The placeholder dies
  // at the end of the statement, which is fine because the aggregate keeps the scope entry. Name
  // "3" has no instance registered.
  for (const char* name : {"1", "2", "3"}) points.SetType(Placeholder(name, &scope).get(), name[0] - '1');
  Reports reports;
  // The walk doesn't stop at the first problem: index 1 has an instance of the wrong type and
  // index 2 has none, and both are reported in one pass.
  EXPECT_EQ(points.Check(1), 0);
  EXPECT_EQ(reports.Take(), "\nError: Correctness test failed : Wrong entry in 1d-Aggregate AGGREGATE on index [ 1]."
                            "\nError: Correctness test failed : No entry in 1d-Aggregate AGGREGATE on index [2].");
  cct_Type* first = scope.Lookup("1", 0)->instance;
  // Check(1) leaves its visiting marks in place, on the elements as well. A second walk with 0 has
  // to follow to clear them, and neither walk may leave a reference behind on an instance.
  EXPECT_TRUE(first->HasFlag(cct_VISITING));
  EXPECT_EQ(points.Check(0), 1);
  EXPECT_FALSE(first->HasFlag(cct_VISITING));
  EXPECT_FALSE(points.HasFlag(cct_VISITING));
  EXPECT_EQ(static_cast<cct_Instance*>(first)->RefCount(), 0);

  // Aggregates of values have nothing to check.
  cct_AggregateType_1d reals(kRealList);
  // Returns 1 although the list is unset: completeness isn't the concern of this walk.
  EXPECT_EQ(reals.Check(1), 1);
}

TEST(Aggregate, UnknownElementTypesAreReportedAndLeaveTheSlotEmpty) {
  Reports reports;
  cct_BaseTypeDescriptor reals[] = {{6, 0, 9, "mystery", 1500}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d realList(reals);
  realList.SetDimensions(1);
  std::unique_ptr<cct_Type> real(Real(1));
  // Storing a number needs no class for its type, so the unknown ID goes unnoticed here. It
  // matters only when ElementHolder has to make a holder of that type, which then reports and
  // returns null.
  realList.SetType(real.get(), 0);
  EXPECT_EQ(realList.ElementHolder(0), nullptr);
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\aggr : cct_AggregateType_1d::ElementHolder().\n   "
                            "Unknown type. TypeID = 1500");
  // Writing needs no holder for a number: what was stored is written.
  EXPECT_EQ(Written(realList), "(1.0000000000)");
  EXPECT_EQ(reports.Take(), "");

  cct_BaseTypeDescriptor selects[] = {{16, 0, 9, "mystery", 1500}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d selectList(selects);
  selectList.SetDimensions(1);
  // A select has to be created at the moment of storing, so here the unknown ID is reported by
  // SetType and the slot stays empty.
  selectList.SetType(real.get(), 0);
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\aggr : cct_AggregateType_1d::_SetSelect().\n   "
                            "Unknown type. TypeID = 1500");
  EXPECT_EQ(selectList.ElementHolder(0), nullptr);

  cct_BaseTypeDescriptor enums[] = {{8, 0, 9, "mystery", 1500}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d enumList(enums);
  enumList.SetDimensions(1);
  cct_EnumType literal;
  literal.Set("left");
  // The literal's name can be turned into an index only by the enumeration's class. Without one,
  // nothing is stored and the aggregate doesn't become set.
  enumList.SetType(&literal, 0);
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\aggr : cct_AggregateType_1d::_SetEnum().\n   "
                            "Unknown type. TypeID = 1500");
  EXPECT_TRUE(enumList.IsSet() == false);

  // A literal that is not an enumerator is kept as no index at all.
  cct_BaseTypeDescriptor fittings[] = {{8, 0, 9, "fitting_type", 1022}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d fittingList(fittings);
  fittingList.SetDimensions(1);
  // Here the class is known but "left" isn't among its values, so this is a warning and not an
  // error. The element writes as $, and writing it raises no second report.
  fittingList.SetType(&literal, 0);
  EXPECT_EQ(reports.Take(), "\nWarning: Invalid assignment to EnumType: 'fitting_type'.\n  Value \"left\" is not in "
                            "the Set of allowed entries.");
  EXPECT_EQ(Written(fittingList), "($)");
  EXPECT_EQ(reports.Take(), "");
}

// Both classes share one core, and each report names the operation of the
// class that made it: the one-dimensional texts must not leak into the
// two-dimensional class's reports, nor the other way round. %s stands for
// the class's "1d" or "2d".
TEST(Aggregate2d, ReportsNameTheOperationsOfTheirOwnClass) {
  // What to do with the element: insert it through SetType, call _SetEntity directly, or insert it
  // and then ask for a holder that can't be made.
  enum Action { kSetType, kSetEntity, kHolderAfterSetType };
  struct Case {
    const char* what;
    cct_BaseTypeDescriptor inner;
    std::function<cct_Type*()> element;
    Action action;
    const char* report;
  };
  const Case cases[] = {
      {"select of an unknown type", {16, 0, 9, "mystery", 1500}, [] { return Real(1); }, kSetType,
       "\nError: Program bug: libcore\\src\\aggr : cct_AggregateType_%s::_SetSelect().\n   Unknown type. TypeID = 1500"},
      {"enumeration of an unknown type", {8, 0, 9, "mystery", 1500},
       [] {
         auto* literal = new cct_EnumType;
         literal->Set("left");
         return literal;
       },
       kSetType,
       "\nError: Program bug: libcore\\src\\aggr : cct_AggregateType_%s::_SetEnum().\n   Unknown type. TypeID = 1500"},
      {"number of an unknown type", {6, 0, 9, "mystery", 1500}, [] { return Real(1); }, kHolderAfterSetType,
       "\nError: Program bug: libcore\\src\\aggr : cct_AggregateType_%s::ElementHolder().\n   Unknown type. TypeID = "
       "1500"},
      {"a kind that holds no values", {2, 0, 9, "odd", 0}, [] { return new cct_AggregateType_1d; }, kSetType,
       "\nError: Program bug: libcore\\src\\aggr\n   : cct_AggregateType_%s::SetType()."},
      {"a number for an entity", {18, 0, 9, "cartesian_point", 3266}, [] { return Int(1); }, kSetEntity,
       "\nError: Program bug: libcore\\src\\aggr   : cct_AggregateType_%s::_SetEntity()."},
      // The one text that has always named the one-dimensional operation.
      {"an element of the wrong kind", {5, 0, 9, "count", 2}, [] { return Text("x"); }, kSetType,
       "\nError: TestCompatibility() failed: (libcore\\src\\aggr) cct_AggregateType_1d::SetType() --- Can not insert a "
       "STRING into an aggregate that expects count."},
  };
  // Fills in the class's dimension. A text without the mark comes back unchanged, which is how the
  // last case expects the same wording from both classes.
  auto expected = [](const char* report, const char* dims) {
    std::string text = report;
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, dims);
    return text;
  };
  // The trailing pack takes one index for the list and two for the table, so the same steps run on
  // both classes and differences in the reports come from the classes themselves.
  auto act = [](auto& aggregate, Action action, cct_Type* element, auto... at) {
    if (action == kSetEntity) {
      aggregate._SetEntity(element, at...);
      return;
    }
    aggregate.SetType(element, at...);
    if (action == kHolderAfterSetType) {
      EXPECT_EQ(aggregate.ElementHolder(at...), nullptr);
    }
  };
  Reports reports;
  for (const Case& c : cases) {
    std::unique_ptr<cct_Type> element(c.element());
    cct_BaseTypeDescriptor list[] = {c.inner, {0, 0, 0, nullptr, 0}};
    cct_AggregateType_1d one(list);
    one.SetDimensions(1);
    act(one, c.action, element.get(), 0);
    EXPECT_EQ(reports.Take(), expected(c.report, "1d")) << c.what;

    // The same element row as in the list, with a row for the outer dimension in front, so both
    // aggregates describe identical elements.
    cct_BaseTypeDescriptor table[] = {{14, 0, 9, nullptr, 0}, c.inner, {0, 0, 0, nullptr, 0}};
    cct_AggregateType_2d two(table);
    two.SetDimensions(1, 1);
    act(two, c.action, element.get(), 0, 0);
    EXPECT_EQ(reports.Take(), expected(c.report, "2d")) << c.what;
  }

  // The check walk tells both indices of a two-dimensional element.
  cct_FileScope scope;
  scope.RegisterName("1", NewDirection());
  cct_BaseTypeDescriptor pointTable[] = {{14, 0, 9, nullptr, 0}, kPointList[0], {0, 0, 0, nullptr, 0}};
  cct_AggregateType_2d points(pointTable);
  points.SetDimensions(2, 2);
  // Only one of the four slots is filled, and with a direction where a point is declared. The walk
  // goes row by row, so the report for [1][0] stands between those for [0][1] and [1][1].
  points.SetType(Placeholder("1", &scope).get(), 1, 0);
  EXPECT_EQ(points.Check(1), 0);
  EXPECT_EQ(reports.Take(), "\nError: Correctness test failed : No entry in 2d-Aggregate AGGREGATE on index [0] [0]."
                            "\nError: Correctness test failed : No entry in 2d-Aggregate AGGREGATE on index [0] [1]."
                            "\nError: Correctness test failed : Wrong entry in 2d-Aggregate AGGREGATE on index [ 1][ 0]."
                            "\nError: Correctness test failed : No entry in 2d-Aggregate AGGREGATE on index [1] [1].");
  EXPECT_EQ(points.Check(0), 1);
}

TEST(Aggregate2d, ListOfListsGrowsRowsAndColumns) {
  cct_AggregateType_2d table(kIntegerTable);
  EXPECT_EQ(table.Dimensions(), 2);
  // Rows of length 2 and 3 make a table of 2 by 3: the longest row sets the columns, and the
  // shorter one is filled up with an empty element at (0, 2).
  auto parsed = List({List({Int(1), Int(2)}).release(), List({Int(3), Int(4), Int(5)}).release()});
  table.ProcessParameter(parsed.get());
  int rows = 0, columns = 0;
  // The qualified name picks the native base's overload, which fills in both counts; the plain
  // Dimensions() above returns the number of dimensions.
  table.cct_NativeAggregate_2d::Dimensions(&rows, &columns);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 3);
  int32_t v;
  std::memcpy(&v, table.Element(0, 1), 4);
  EXPECT_EQ(v, 2);
  std::memcpy(&v, table.Element(0, 2), 4);
  EXPECT_EQ(v, 0);  // empty
  std::memcpy(&v, table.Element(1, 2), 4);
  EXPECT_EQ(v, 5);

  cct_AggregateType_2d copy(kIntegerTable);
  copy.Copy(&table);
  EXPECT_EQ(Written(copy), Written(table));
  // A copied table keeps its shape. The empty element is written as 0 and not as $, because an
  // integer slot has no value reserved for emptiness.
  EXPECT_EQ(Written(copy), "((1,2,0),(3,4,5))");
}

TEST(Aggregate2d, BoundsAndBadShapesAreReported) {
  Reports reports;
  cct_AggregateType_2d small(kSmallTable);
  int rows = 0, columns = 0;
  small.cct_NativeAggregate_2d::Dimensions(&rows, &columns);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(small.SetDimensions(3, 0), 1);  // upper bound + 1 is the largest count
  // A zero leaves that dimension alone, so each call tests one limit: 4 rows exceed 2 + 1, and 4
  // columns exceed the same limit of the second row.
  EXPECT_EQ(small.SetDimensions(4, 0), 0);
  EXPECT_EQ(small.SetDimensions(0, 4), 0);
  EXPECT_EQ(reports.Take(),
            "\nError: Aggregate bounds are violated: libcore\\src\\aggr\n--- : cct_AggregateType_2d::SetDimensions()."
            "\nError: Aggregate bounds are violated: libcore\\src\\aggr\n--- : cct_AggregateType_2d::SetDimensions().");

  // A descriptor with a single dimension doesn't suit a table, and the constructor itself reports
  // it, before there is any use of the object.
  cct_AggregateType_2d wrongDescriptor(kRealList);
  EXPECT_EQ(reports.Take(), "\nError: Program bug: (libcore\\src\\aggr) cct_AggregateType_2d::BaseType(cct_Base"
                            "TypeDescriptor *) --- The BaseTypeDescriptor is not suitable for 2-dim aggregates.");

  cct_AggregateType_2d table(kIntegerTable);
  std::unique_ptr<cct_Type> number(Int(4));
  struct Row {
    const char* what;
    const cct_Type* source;
    const char* report;
  };
  // Sources of the wrong shape: a list whose rows are numbers, a table to be offered to a list,
  // and a list whose single row is itself a table.
  auto rowsOfNumbers = List({Int(1)});
  auto flat = std::make_unique<cct_AggregateType_2d>(kIntegerTable);
  auto rowOfTable = List({std::make_unique<cct_AggregateType_2d>(kIntegerTable).release()});
  const Row cases[] = {
      {"not an aggregate", number.get(), "\nError: AggregateType can not handle: INTEGER."},
      {"rows that are numbers", rowsOfNumbers.get(), "\nError: AggregateType can not handle: INTEGER."},
      {"rows that are tables", rowOfTable.get(),
       "\nError: Program bug: libcore\\src\\aggr\n--- : cct_AggregateType_2d::ProcessParameter()\n    The contents of "
       "the first aggregate must be\n    1-dim aggregates too."},
      {"null", nullptr,
       "\nError: Function called with NULL in parameter: (libcore\\src\\aggr) cct_AggregateType_2d::ProcessParameter "
       "(const cct_Type *)"},
  };
  for (const Row& c : cases) {
    table.ProcessParameter(c.source);
    EXPECT_EQ(reports.Take(), c.report) << c.what;
  }
  cct_AggregateType_1d list(kIntegers);
  list.ProcessParameter(flat.get());
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\aggr\n--- : cct_AggregateType_1d::ProcessParameter()"
                            "\n    The parameter must be an 1-dimensional AggregateType.");
  // None of the refused sources may have given the table any elements, so even index (0, 0) is out
  // of range.
  EXPECT_THROW(table.Element(0, 0), cct_GenericException);
  reports.Take();
}

TEST(Aggregate, OwnsWhatItStores) {
  // Run under AddressSanitizer: every text, select and holder stored here is
  // freed exactly once, and no reference is left behind.
  cct_BaseTypeDescriptor texts[] = {{9, 0, 9, nullptr, 6}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d textList(texts);
  auto parsed = List({Text("a"), Text("b"), Text("c")});
  textList.ProcessParameter(parsed.get());
  // The source is only read, so the same list can be taken twice. The second time finds occupied
  // slots, whose texts must be freed before they are replaced.
  textList.ProcessParameter(parsed.get());  // replaces the stored texts
  EXPECT_EQ(Written(textList), "('a','b','c')");
  {
    Reports reports;
    textList.SetDimensions(1);
    EXPECT_NE(reports.Take().find("Clipping the source."), std::string::npos);
  }
  EXPECT_EQ(Written(textList), "('a')");
  // Unset goes further than a resize: the count drops to 0, the last text is freed, and the
  // aggregate writes as $ again.
  textList.Unset();
  EXPECT_EQ(textList.Count(), 0);
  EXPECT_EQ(Written(textList), "$");

  // A generic list copied into another keeps its own holders.
  auto copy = std::make_unique<cct_AggregateType_1d>();
  // Copying a generic list has to duplicate the holders. The source is destroyed before the copy
  // is written, so shared holders would be read after they were freed.
  copy->Copy(parsed.get());
  parsed.reset();
  EXPECT_EQ(Written(*copy), "('a','b','c')");

  // Select elements and a list of lists nested deeply.
  cct_BaseTypeDescriptor selects[] = {{16, 0, 9, "trimming_select", 1035}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d selectList(selects);
  auto reals = List({Real(1), Real(2)});
  selectList.ProcessParameter(reals.get());
  EXPECT_EQ(Written(selectList), "(1.0000000000,2.0000000000)");

  std::unique_ptr<cct_AggregateType_1d> deep = List({Int(0)});
  // Each step moves the former list into a new one as its only element, so ownership runs in a
  // single chain from the outermost list inwards.
  for (int depth = 0; depth < 2000; ++depth) deep = List({deep.release()});
  cct_AggregateType_1d generic;
  // The whole nest is taken over and the source freed at once. What remains has to be independent
  // of it at each of the 2000 levels, and is freed when the test ends.
  generic.ProcessParameter(deep.get());
  deep.reset();
}

// Raw stores: an empty slot only takes the bytes, an occupied one first
// gives up what it holds (texts and holders: the sanitizer build sees each
// freed once; instances: their count), and the same instance stored again
// keeps the one reference the slot has.
TEST(Aggregate, RawStoresIntoEmptyAndOccupiedSlots) {
  cct_BaseTypeDescriptor texts[] = {{9, 0, 9, nullptr, 6}, {0, 0, 0, nullptr, 0}};
  cct_AggregateType_1d textList(texts);
  textList.SetDimensions(2);
  for (const char* text : {"a", "b"}) {
    // A raw store takes over the pointer itself, so it is given a fresh copy that the slot will
    // free. Handing over the literal would make the slot free static memory.
    char* copy = cct_StrDup(text);
    textList.SetElement(&copy, 0);
  }
  // A null source means no value: the slot is left empty, not filled from address zero.
  textList.SetElement(nullptr, 1);
  EXPECT_EQ(Written(textList), "('b',$)");

  cct_AggregateType_1d generic;
  generic.SetDimensions(1);
  for (long v : {1, 2}) {
    cct_Type* holder = Int(v);
    generic.SetElement(&holder, 0);
  }
  EXPECT_EQ(Written(generic), "(2)");

  cct_AggregateType_1d reals(kRealList);
  // No SetDimensions is needed here, because the lower bound of 1 already provides index 0. The
  // first round stores zero bytes, the same as an empty slot has, and the second must still
  // replace them.
  for (double v : {0.0, 2.5}) reals.SetElement(&v, 0);
  EXPECT_EQ(Written(reals), "(2.5000000000)");

  cct_AggregateType_1d points(kPointList);
  points.SetDimensions(1);
  cct_Instance* point = NewCartesianPoint();
  for (int round = 0; round < 2; ++round) {
    // In the second round the count goes to 2 before the store, and the slot gives up its earlier
    // reference to the same instance, so it is 1 again. Giving up the only reference before a new
    // one was counted would destroy the instance.
    point->AddReference();  // what a store hands over
    points.SetElement(&point, 0);
    EXPECT_EQ(point->RefCount(), 1);
  }
  EXPECT_FALSE(points.HasFlag(cct_BY_ENTRY));
  points.SetElement(nullptr, 0);  // the last reference goes, and the instance with it
  EXPECT_EQ(Written(points), "($)");
}

TEST(Aggregate, DeeplyNestedListsAreFreedWithoutRecursion) {
  std::unique_ptr<cct_AggregateType_1d> deep = List({Int(0)});
  // With 100000 levels, a destructor that called itself for each nested list would be likely to
  // run out of stack. The text beside each inner list makes sure that siblings are freed as well,
  // not just the chain.
  for (int depth = 0; depth < 100000; ++depth) deep = List({deep.release(), Text("x")});
  deep.reset();
}

// () is a valid value wherever the lower bound admits no elements; where it
// does not, the aggregate stays unset and the completeness check reports it.
// Either way () was read, and () is written.
TEST(Aggregate, EmptyListIsSetOnlyWhereTheBoundsAdmitIt) {
  // A lower bound of 2 refuses an empty list, in contrast to the otherwise similar kIntegers with
  // its lower bound of 0.
  cct_BaseTypeDescriptor atLeastTwo[] = {{5, 2, cct_UNBOUNDED, nullptr, 2}, {0, 0, 0, nullptr, 0}};
  cct_BaseTypeDescriptor emptyTable[] = {{14, 0, cct_UNBOUNDED, nullptr, 0}, {5, 0, 9, nullptr, 2}, {0, 0, 0, nullptr, 0}};
  struct Case {
    const char* what;
    cct_AggregateType* aggregate;
    bool set;
  };
  cct_AggregateType_1d any(kIntegers), two(atLeastTwo), three(kRealList);
  cct_AggregateType_2d table(kIntegerTable), bounded(kSmallTable), empty(emptyTable);
  // The lower bound of the outer dimension decides: 0 makes () a set value, while 1 or 2 leaves
  // the aggregate unset. The columns' own bounds play no part, since a table without rows has none
  // to check.
  const Case cases[] = {
      {"[0:?] OF INTEGER", &any, true},          {"[2:?] OF INTEGER", &two, false},
      {"[1:3] OF REAL", &three, false},          {"[0:?] OF [0:?] OF INTEGER", &table, true},
      {"[1:2] OF [2:2] OF REAL", &bounded, false}, {"[0:?] OF [0:9] OF INTEGER", &empty, true},
  };
  for (const Case& c : cases) {
    // Nothing has been read yet, so each case writes $, including those whose lower bound has
    // already given them empty elements.
    EXPECT_EQ(Written(*c.aggregate), "$") << c.what;
    auto parsed = List({});
    c.aggregate->ProcessParameter(parsed.get());
    EXPECT_EQ(c.aggregate->IsSet(), c.set) << c.what;
    // The written form doesn't follow IsSet: an aggregate that stays unset still writes () after
    // reading it, so that fact is kept apart from the set mark. Unset has to clear it too, or $
    // would not come back.
    EXPECT_EQ(Written(*c.aggregate), "()") << c.what;
    c.aggregate->Unset();
    EXPECT_EQ(Written(*c.aggregate), "$") << c.what << ", unset again";
  }
}
