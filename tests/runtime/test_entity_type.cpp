// Entity references: the three states, following a forward reference
// through the scope's loader, reference counts on direct targets,
// compatibility, the check walk and its reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/input_file.h"
#include "runtime/scope.h"
#include "test_schema.h"

using namespace test_schema;

namespace {

// Tests entity references by setting them from placeholders, instances, names or other references,
// then reading back the target, the flags, the written form and the reports. A target registered
// in a scope is held through its scope entry and adds no reference count, while an unregistered
// one is held directly and counted. Passing 1 to Instance or DirectInstance also takes a count
// that the test hands back with Release; passing 0 only borrows. Check(1) marks what it visits,
// and Check(0) undoes that.
class point_ref : public cct_EntityType {
 public:
  const char* TypeName() const override { return "point"; }
  const char* TypeText() const override { return "point"; }
  int TypeID() const override { return 3265; }
};

}  // namespace

TEST(EntityType, ForwardReferenceIsHeldByEntryAndLoadedWhenFollowed) {
  cct_FileScope scope;
  Loader loader;
  loader.Attach(scope);
  cartesian_point_ref ref;
  std::unique_ptr<cct_Instance> placeholder = Placeholder("5", &scope);

  // Setting from a placeholder keeps the scope entry for its name, not the placeholder itself, so
  // the entry exists from here on while its instance is still null.
  ref.Set(placeholder.get());
  ASSERT_TRUE(ref.HasFlag(cct_BY_ENTRY));
  ASSERT_TRUE(ref.IsSet());
  cct_ScopeEntry* entry = scope.Lookup("5", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->instance, nullptr);
  EXPECT_EQ(ref.Entry(), entry);
  EXPECT_STREQ(ref.ReferencedName(), "5");
  EXPECT_EQ(ref.ReferencedScope(), &scope);
  EXPECT_TRUE(loader.asked.empty());
  EXPECT_EQ(Written(ref), "#5");

  cct_Instance* target = ref.Instance(0);
  ASSERT_NE(target, nullptr);
  // The loader has been asked once so far. Its result is stored in the entry, which is why
  // Instance(1) below returns the same object and not a newly loaded one.
  EXPECT_EQ(loader.asked, std::vector<std::string>{"5"});
  EXPECT_EQ(entry->instance, target);
  EXPECT_EQ(target->RefCount(), 0);
  EXPECT_EQ(ref.Instance(1), target);
  EXPECT_EQ(target->RefCount(), 1);
  // Hands back the count taken by Instance(1). The count drops from 1 to 0, but the target stays
  // because the scope entry holds it.
  target->Release();
  EXPECT_EQ(ref.DirectInstance(0), nullptr);
}

TEST(EntityType, DirectTargetsAreCountedAndGivenBack) {
  // The unique_ptrs own both instances, so the counts must not reach 0 inside the test: the last
  // release of an unregistered instance deletes it, and the unique_ptr would delete it again.
  std::unique_ptr<cct_Instance> first(NewCartesianPoint()), second(NewCartesianPoint());
  first->AddReference();  // keeps the instance alive when the holder lets go
  second->AddReference();
  {
    cartesian_point_ref ref;
    ref.Set(first.get());
    EXPECT_EQ(first->RefCount(), 2);
    // Setting the same target a second time must leave the count at 2, one for the test and one
    // for the holder.
    ref.Set(first.get());
    EXPECT_EQ(first->RefCount(), 2);
    ref.Set(second.get());
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(second->RefCount(), 2);
    // The argument 1 adds a count for the caller, so second goes from 2 to 3 here and the call
    // with 0 leaves it there. Release below brings it back to 2.
    EXPECT_EQ(ref.DirectInstance(1), second.get());
    EXPECT_EQ(ref.DirectInstance(0), second.get());
    EXPECT_EQ(second->RefCount(), 3);
    second->Release();
    EXPECT_EQ(ref.Entry(), nullptr);
    EXPECT_EQ(ref.ReferencedScope(), nullptr);

    cartesian_point_ref copy;
    // The copy takes a count of its own, 2 to 3, and Unset returns only that one, so ref still
    // holds its target afterwards.
    copy.Copy(&ref);
    EXPECT_EQ(second->RefCount(), 3);
    copy.Unset();
    EXPECT_FALSE(copy.IsSet());
    EXPECT_EQ(copy.Instance(0), nullptr);
    EXPECT_EQ(second->RefCount(), 2);
  }
  EXPECT_EQ(second->RefCount(), 1);
  // An unregistered instance whose last reference goes is deleted.
  auto* alone = NewCartesianPoint();
  {
    cartesian_point_ref ref;
    // No AddReference precedes this, so the holder has the only count and alone must not be
    // touched after the block ends.
    ref.Set(alone);
    EXPECT_EQ(alone->RefCount(), 1);
  }
}

TEST(EntityType, RegisteredTargetIsHeldByItsEntry) {
  cct_FileScope scope;
  cct_Instance* point = NewCartesianPoint();
  cct_ScopeEntry* entry = scope.RegisterName("12", point);
  cartesian_point_ref ref, copy;
  ref.Set(point);
  EXPECT_EQ(ref.Entry(), entry);
  // The holder keeps the entry and not the pointer, so the count stays 0 and the scope alone
  // decides how long the point lives.
  EXPECT_EQ(point->RefCount(), 0);
  copy.Copy(&ref);
  EXPECT_EQ(copy.Entry(), entry);
  EXPECT_EQ(copy.operator->(), point);
  ref.Set(nullptr);
  EXPECT_FALSE(ref.IsSet());
  EXPECT_EQ(ref.ReferencedName(), nullptr);
  EXPECT_EQ(Written(ref), "$");
}

TEST(EntityType, Compatibility) {
  cct_FileScope scope;
  cct_Instance* registeredDirection = NewDirection();
  scope.RegisterName("7", registeredDirection);
  cct_Instance* registeredPoint = NewCartesianPoint();
  scope.RegisterName("8", registeredPoint);
  std::unique_ptr<cct_Instance> point(NewPoint()), cartesian(NewCartesianPoint()), direction(NewDirection());
  std::unique_ptr<cct_Instance> placeholder = Placeholder("40", &scope);
  cartesian_point_ref unsetRef, sameTypeRef, toDirection, toPoint;
  cartesian->InstanceName("c1");
  cartesian->AddReference();  // the unique_ptr deletes it, not the holder
  sameTypeRef.Set(cartesian.get());
  toDirection.RegisterForwardref("7", &scope);
  toPoint.RegisterForwardref("8", &scope);
  // This reference is declared as point but leads to a direction. Its rows show that the instance
  // behind a reference of another type decides the result, not the declared type.
  point_ref otherRefToDirection;
  otherRefToDirection.RegisterForwardref("7", &scope);
  point_ref otherRefToPoint;
  otherRefToPoint.RegisterForwardref("8", &scope);
  cct_IntegerType number;
  number.Set(3);

  // One source offered to one receiver, with the result expected in compatibility mode 2 and in
  // mode 0. In these rows a fit is -1 in mode 2, while mode 0 gives 1 for a fit and 0 otherwise.
  struct Row {
    const char* what;
    const cct_EntityType* receiver;
    const cct_Type* source;
    int mode2, mode0;
  };
  cartesian_point_ref cartesianRef;
  point_ref pointRef;
  // A cartesian_point offered to a point reference gives -1 in mode 2 but 0 in mode 0, because
  // mode 0 does not accept a subtype. Placeholders and unset references also pass in mode 2 only.
  const Row rows[] = {
      {"own entity", &cartesianRef, cartesian.get(), -1, 1},
      {"subtype", &pointRef, cartesian.get(), -1, 0},
      {"supertype", &cartesianRef, point.get(), 0, 0},
      {"unrelated", &cartesianRef, direction.get(), 0, 0},
      {"placeholder", &cartesianRef, placeholder.get(), -1, 0},
      {"reference to nothing", &cartesianRef, &unsetRef, -1, 0},
      {"reference of the same type", &cartesianRef, &sameTypeRef, -1, 1},
      {"reference of another type to a fitting instance", &cartesianRef, &otherRefToPoint, -1, 1},
      {"reference of another type to an unrelated instance", &cartesianRef, &otherRefToDirection, 0, 0},
      {"not an entity", &cartesianRef, &number, 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.receiver->TestCompatibility(row.source), row.mode2) << row.what;
    cct_SetCompatibilityMode(0);
    EXPECT_EQ(row.receiver->TestCompatibility(row.source), row.mode0) << row.what;
    // Mode is a global setting, so it goes back to 2 for the first check of the next row and for
    // tests that run later.
    cct_SetCompatibilityMode(2);
  }
  // The recursive test leaves no reference behind.
  EXPECT_EQ(registeredDirection->RefCount(), 0);
  EXPECT_EQ(registeredPoint->RefCount(), 0);
  (void)toDirection;
  (void)toPoint;

  Reports reports;
  EXPECT_EQ(cartesianRef.TestCompatibility(nullptr), 0);
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (libcore\\src\\ccType) __cct_Type::TestNameCompatibilty() --- Unallowed NULL argument");
}

TEST(EntityType, CheckReportsMissingAndIncompatibleTargets) {
  std::string path = ::testing::TempDir() + "entity_type_owner.stp";
  std::ofstream(path) << "ISO-10303-21;\n";
  cct_InputFile file(path.c_str());
  cct_FileScope& scope = file.fileScope;
  // The owner is what lets the report name the file; without it the message ends after the
  // instance name, as the next test shows.
  scope.owner = &file;
  Loader loader;
  loader.missing = {"99"};
  // Names other than 99 now load as directions, so following "3" gives an instance that a
  // cartesian_point reference cannot accept.
  loader.directions = true;
  loader.Attach(scope);
  Reports reports;

  cartesian_point_ref unset;
  // An unset reference passes the check, yet it is still marked as visited and needs Check(0) to
  // clear the mark.
  EXPECT_EQ(unset.Check(1), 1);
  EXPECT_TRUE(unset.HasFlag(cct_VISITING));
  EXPECT_EQ(unset.Check(0), 1);
  EXPECT_FALSE(unset.HasFlag(cct_VISITING));

  cartesian_point_ref missing;
  missing.RegisterForwardref("99", &scope);
  EXPECT_EQ(missing.Check(1), 0);
  EXPECT_EQ(reports.Take(), "\nError: Correctness test failed : for cct_EntityType cartesian_point. Could not find "
                            "instance99. The instance was searched for in file " + path + ".");

  cartesian_point_ref wrong;
  wrong.RegisterForwardref("3", &scope);
  EXPECT_EQ(wrong.Check(1), 0);
  EXPECT_EQ(reports.Take(),
            "\nError: Correctness test failed : for cct_EntityType cartesian_point. Incompatible entry 3 of type "
            "direction.");
  wrong.Check(0);

  point_ref fine;
  // Registered beforehand so that the loader is not asked, since it would supply a direction. The
  // cartesian_point fits the point reference as a subtype.
  scope.RegisterName("4", NewCartesianPoint());
  fine.RegisterForwardref("4", &scope);
  EXPECT_EQ(fine.Check(1), 1);
  cct_Instance* target = fine.Instance(0);
  EXPECT_TRUE(target->HasFlag(cct_VISITING));
  EXPECT_EQ(fine.Check(0), 1);
  EXPECT_FALSE(target->HasFlag(cct_VISITING));
  EXPECT_EQ(target->RefCount(), 0);
  EXPECT_EQ(reports.Take(), "");
  std::remove(path.c_str());
}

TEST(EntityType, MissingTargetWithoutOwnerNamesNoFile) {
  cct_FileScope scope;
  cartesian_point_ref missing;
  missing.RegisterForwardref("6", &scope);
  Reports reports;
  EXPECT_EQ(missing.Check(1), 0);
  EXPECT_EQ(reports.Take(),
            "\nError: Correctness test failed : for cct_EntityType cartesian_point. Could not find instance6.");
}

TEST(EntityType, FollowingAnUnsetReferenceRaises) {
  cartesian_point_ref ref;
  Reports reports;
  // The exception and the report are both expected: the text is captured even though the call does
  // not return.
  EXPECT_THROW(ref.operator->(), cct_NullPointerDereferenceException);
  EXPECT_EQ(reports.Take(), "\nError: Program bug: (ccType)cct_EntityType::operator ->\n--- cct_EntityType is unset");
  // A handler for the generic exception takes it too.
  bool caught = false;
  try {
    // The arrow operator raises before TypeName is reached, and the handler for the base class
    // shows that the specific exception derives from it.
    ref->TypeName();
  } catch (const cct_GenericException&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

TEST(EntityType, BadArgumentsAreReported) {
  cct_FileScope scope;
  cartesian_point_ref ref;
  cct_IntegerType number;
  number.Set(1);
  struct Row {
    const char* what;
    // The calls share one ref, so a call that changed it before rejecting its argument would fail
    // the IsSet check after its row.
    std::function<void()> act;
    const char* report;
  };
  const Row rows[] = {
      {"forward reference without a name", [&] { ref.RegisterForwardref(nullptr, &scope); },
       "\nError: Function called with NULL in parameter: libcore\\src\\ccType : cct_EntityType::RegisterForwardref()."},
      {"forward reference without a scope", [&] { ref.RegisterForwardref("1", nullptr); },
       "\nError: Function called with NULL in parameter: libcore\\src\\ccType : cct_EntityType::RegisterForwardref()."},
      {"null parameter", [&] { ref.ProcessParameter(nullptr); },
       "\nError: Function called with NULL in parameter: (libcore\\src\\ccType) cct_EntityType::ProcessParameter "
       "(const cct_Type *)"},
      {"a number", [&] { ref.Set(&number); },
       "\nError: Program bug: libcore\\src\\ccType : cct_EntityType::Set().\n   Unsupported type. TypeID = 2"},
  };
  for (const Row& row : rows) {
    Reports reports;
    row.act();
    EXPECT_EQ(reports.Take(), row.report) << row.what;
    EXPECT_FALSE(ref.IsSet()) << row.what;
  }
}

TEST(EntityType, WritesDirectTargetsOnlyOnceRegistered) {
  cct_FileScope scope;
  cct_Instance* point = NewCartesianPoint();
  cartesian_point_ref ref;
  ref.Set(point);
  Reports reports;
  EXPECT_EQ(Written(ref), "$") << "the line stays valid";
  EXPECT_EQ(reports.Take(), "\nError: Program bug: libcore\\src\\ccType : cct_EntityType::WriteP21().\n   Can't write "
                            "STEP data for unregistered instance.");
  // The holder still points directly at the instance, but registration has given it a name, so the
  // same reference now writes as #31.
  scope.RegisterName("31", point);
  EXPECT_EQ(Written(ref), "#31");
  ref.Set(nullptr);  // the scope deletes the registered instance
}

TEST(EntityType, TypeTextIsOwnedOnlyWhenCopied) {
  cct_EntityType ref;
  EXPECT_EQ(ref.TypeText(), nullptr);
  char keyword[] = "unknown_keyword";
  cct_NamedEntityType copied(keyword, true), borrowed(keyword, false);
  // Changing the buffer tells the two apart: the copied keyword keeps its lower-case u, while the
  // borrowed one still returns the address of this array.
  keyword[0] = 'U';
  EXPECT_STREQ(copied.TypeText(), "unknown_keyword");
  EXPECT_EQ(borrowed.TypeText(), keyword);
  copied.Set(nullptr);
  EXPECT_STREQ(copied.TypeText(), "unknown_keyword") << "unsetting keeps the type";
  EXPECT_EQ(cct_NamedEntityType(nullptr, true).TypeText(), nullptr);
  cartesian_point_ref generated;
  EXPECT_STREQ(generated.TypeText(), "cartesian_point");
  EXPECT_STREQ(ref.TypeName(), "ENTITYTYPE");
  EXPECT_EQ(ref.TypeID(), 12);
  EXPECT_EQ(ref.TypeKind(), 18);
  EXPECT_EQ(ref.AllowedTypeIDs(), nullptr);
}
