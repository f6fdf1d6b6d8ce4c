// Instances: naming and registration, filling attributes from a parameter
// list, entity compatibility, the completeness checks, copying, reference
// counting, killing, and the reports for a null instance.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixtures.h"
#include "runtime/containers.h"
#include "runtime/input_file.h"
#include "runtime/scope.h"

namespace {

// Drives instances through naming, registration, parameter lists, checks, copying and writing, and
// compares the captured reports word for word. Parameters builds the list that
// ProcessAttributeList reads, and Written and Line turn the result back into STEP text. Whether an
// instance is registered changes much of what is expected: its scope then fixes the name, keeps it
// alive at count 0 and makes it writable. Take hands over the reports gathered since the previous
// call, so a test has to take expected text before it provokes the next report.
const std::string kOwnerFile = std::string(STEPNC_FIXTURES) + "/owner_file.stp";

// The parser's parameter list: node data are holders, null for $.
class Parameters {
 public:
  Parameters& Text(const char* t) {
    auto h = std::make_unique<cct_StringType>();
    h->Set(t);
    return Add(std::move(h));
  }
  Parameters& Real(double v) {
    auto h = std::make_unique<cct_RealType>();
    h->Set(v);
    return Add(std::move(h));
  }
  Parameters& Integer(long v) {
    auto h = std::make_unique<cct_IntegerType>();
    h->Set(v);
    return Add(std::move(h));
  }
  // Appends a node without data, which keeps the position of an unset parameter: the values after
  // it still reach their own attributes.
  Parameters& Dollar() {
    auto node = new cct_LinkNode;
    list_.Append(node);
    return *this;
  }
  // Stands for * with an unset integer holder carrying the derived flag. Unlike $, the node has
  // data, and the flag is what keeps it from being taken as a number.
  Parameters& Star() {
    auto h = std::make_unique<cct_IntegerType>();
    h->SetFlag(cct_DERIVED);
    return Add(std::move(h));
  }
  const cct_LinkList<cct_LinkNode>* List() const { return &list_; }

 private:
  Parameters& Add(std::unique_ptr<cct_Type> holder) {
    auto node = new cct_LinkNode;
    // The pointer has to be read before the holder is moved into holders_ below, because the
    // moved-from unique_ptr is null.
    node->data = holder.get();
    list_.Append(node);
    holders_.push_back(std::move(holder));
    return *this;
  }
  cct_LinkList<cct_LinkNode> list_;
  std::vector<std::unique_ptr<cct_Type>> holders_;
};

// Gives the form a holder takes as a value inside a line: $ when unset, 2.0000000000 for the real
// 2, and #5 for a reference to instance 5.
std::string Written(const cct_Type& holder) {
  std::ostringstream os;
  holder.WriteP21(os);
  return os.str();
}

// Gives the whole line of an instance with its name, keyword and attributes, or an empty string
// when the instance is not registered.
std::string Line(cct_Instance& instance) {
  std::ostringstream os;
  instance.WriteP21Instance(os);
  return os.str();
}

// Operations on a null instance are reached through a null pointer, as the
// callers of this runtime may do; the sanitizer's null check is kept out of
// this one function so that the runtime's own report can be seen.
enum NullCall { kName, kCompatibility, kSupertypeName, kSupertypeID, kAttributeList, kKill, kAllSet };

__attribute__((no_sanitize("undefined"), noinline)) void OnNullInstance(NullCall call, const cct_Type* other,
                                                                        const Parameters& parameters) {
  // Reading the pointer from a volatile variable keeps the compiler from knowing that it is null
  // and from optimizing the calls away.
  cct_Instance* volatile hidden = nullptr;
  cct_Instance* none = hidden;
  switch (call) {
    case kName:
      none->InstanceName("x");
      break;
    case kCompatibility:
      // The qualified name makes this a direct call. A virtual call would first read the object's
      // table pointer through null and never reach the report.
      none->cct_Instance::TestCompatibility(other);
      break;
    case kSupertypeName:
      none->HasSupertype("shape");
      break;
    case kSupertypeID:
      none->HasSupertype(3100);
      break;
    case kAttributeList:
      none->ProcessAttributeList(parameters.List(), nullptr);
      break;
    case kKill:
      none->Kill();
      break;
    case kAllSet:
      none->TestAllSet();
      break;
  }
}

}  // namespace

TEST(InstanceAttributes, FillingFromAParameterList) {
  ReportCatcher reports;
  // A parameter list, the three attributes as they are written afterwards, and the exact report,
  // where an empty string means that nothing was reported. In the last row, the two rejected
  // values still use up their positions, so 3 reaches count.
  struct Row {
    const char* what;
    std::function<void(Parameters&)> parameters;
    const char* label;  // written forms of the three attributes
    const char* size;
    const char* count;
    std::string report;
  } rows[] = {
      {"as many parameters as attributes", [](Parameters& p) { p.Text("a").Real(2).Integer(3); }, "'a'",
       "2.0000000000", "3", ""},
      {"an INTEGER for a REAL attribute", [](Parameters& p) { p.Text("a").Integer(7).Integer(3); }, "'a'",
       "7.0000000000", "3", ""},
      {"one parameter too many", [](Parameters& p) { p.Text("a").Real(1).Integer(3).Integer(4); }, "'a'",
       "1.0000000000", "3", "\nWarning: While reading STEP file: Too many parameters for entity shape."},
      {"the missing one is OPTIONAL", [](Parameters& p) { p.Text("a").Real(1); }, "'a'", "1.0000000000", "$", ""},
      {"a mandatory one is missing", [](Parameters& p) { p.Text("a"); }, "'a'", "$", "$",
       "\nWarning: While reading STEP file: Not enough attributes for entity shape."},
      {"$ and * keep their positions", [](Parameters& p) { p.Dollar().Star().Integer(3); }, "$", "$", "3", ""},
      {"trailing $ are not counted", [](Parameters& p) { p.Text("a").Real(1).Integer(3).Dollar(); }, "'a'",
       "1.0000000000", "3", ""},
      {"wrong kinds are reported and skipped", [](Parameters& p) { p.Real(1.5).Text("x").Integer(3); }, "$", "$",
       "3",
       "\nError: TestCompatibility() failed: for entity shape::label := REAL."
       "\nError: TestCompatibility() failed: for entity shape::size := STRING."},
  };
  for (const Row& row : rows) {
    Parameters parameters;
    row.parameters(parameters);
    // A new shape for each row, so that a $ in the expected columns means this list left the
    // attribute unset and not that an earlier value was removed.
    TestShape shape;
    // Without a file the reports carry no location. With only "a" given, size and count both stay
    // unset, but a single warning covers them.
    shape.ProcessAttributeList(parameters.List(), nullptr);
    EXPECT_EQ(reports.Take(), row.report) << row.what;
    EXPECT_EQ(Written(shape.label), row.label) << row.what;
    EXPECT_EQ(Written(shape.size), row.size) << row.what;
    EXPECT_EQ(Written(shape.count), row.count) << row.what;
  }
}

TEST(InstanceAttributes, ReportsCarryTheFileLocation) {
  ReportCatcher reports;
  cct_InputFile file(kOwnerFile.c_str());
  // The report takes its line number from this field at the time of the call.
  file.line = 12;
  Parameters parameters;
  parameters.Text("a");
  TestCircle circle;
  circle.ProcessAttributeList(parameters.List(), &file);
  EXPECT_EQ(reports.Take(), "\nWarning: While reading STEP file: \"" + kOwnerFile +
                                "\", line 12:  Not enough attributes for entity circle.");
  // A null list is rejected with a report that has no file location, even though a file is passed.
  circle.ProcessAttributeList(nullptr, &file);
  EXPECT_EQ(reports.Take(), "\nError: Function called with NULL in parameter: (instance)cct_Instance::ProcessAttributeList()");
}

TEST(InstanceCompatibility, SubtypesFitTheirSupertypes) {
  ReportCatcher reports;
  TestShape shape;
  TestCircle circle;
  // A plain instance becomes a placeholder through the flag alone, which also changes its
  // TypeKind.
  cct_Instance placeholder;
  placeholder.SetFlag(cct_PLACEHOLDER);
  TestRef toCircle, toNothing;
  // The target is a local object, so the compatibility test must leave the reference count as it
  // found it; a count left behind would show in the RefCount check below.
  toCircle.Point(&circle);
  cct_IntegerType number;
  EXPECT_NE(shape.TestCompatibility(&circle), 0) << "a circle is a shape";
  EXPECT_NE(shape.TestCompatibility(&shape), 0);
  EXPECT_EQ(circle.TestCompatibility(&shape), 0) << "a shape is not a circle";
  EXPECT_NE(circle.TestCompatibility(&placeholder), 0) << "a placeholder may be anything";
  EXPECT_NE(shape.TestCompatibility(&toCircle), 0) << "a reference stands for its target";
  EXPECT_EQ(circle.RefCount(), 0) << "the test hands back the reference it borrowed";
  // An instance rejects an unset reference, whereas an entity reference in mode 2 accepts one, as
  // the table in test_entity_type.cpp shows.
  EXPECT_EQ(shape.TestCompatibility(&toNothing), 0);
  EXPECT_EQ(shape.TestCompatibility(&number), 0);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_EQ(placeholder.TypeKind(), cct_KIND_PLACEHOLDER);
  EXPECT_EQ(shape.TypeKind(), cct_KIND_INSTANCE);

  EXPECT_EQ(circle.HasSupertype("shape"), 1);
  // An entity's own type counts among its supertypes, so both names match for a circle, while a
  // shape does not match the circle's ID below.
  EXPECT_EQ(circle.HasSupertype("circle"), 1);
  EXPECT_EQ(circle.HasSupertype("link"), 0);
  // An empty string closes the supertype name tables, as in test_schema.h, so searching for one
  // must not match that end mark.
  EXPECT_EQ(circle.HasSupertype(""), 0);
  EXPECT_EQ(circle.HasSupertype(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(circle.HasSupertype(3100), 1);
  EXPECT_EQ(shape.HasSupertype(3101), 0);
  EXPECT_EQ(placeholder.HasSupertype(3100), 0) << "a bare instance has no tables";
}

TEST(InstanceNaming, NameRegisterAndRename) {
  ReportCatcher reports;
  auto shape = new TestShape;
  EXPECT_EQ(shape->InstanceName(), nullptr);
  EXPECT_TRUE(shape->HasFlag(cct_UNSET));
  shape->InstanceName("draft");
  // Before registration a new name simply replaces the old one. After RegisterName the name
  // belongs to the entry, and renaming is refused with a report.
  shape->InstanceName("5");
  EXPECT_STREQ(shape->InstanceName(), "5");
  EXPECT_FALSE(shape->HasFlag(cct_UNSET));

  cct_FileScope scope;
  cct_Scope::Entry* entry = scope.RegisterName(shape->InstanceName(), shape);
  EXPECT_EQ(shape->Entry(), entry);
  EXPECT_EQ(shape->OwningScope(), &scope);
  shape->InstanceName("6");
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::InstanceName()"
            "\n--- The instance is already registered under the name\n    '5'. The desired new name is\n    '6'.");
  EXPECT_STREQ(shape->InstanceName(), "5");

  TestShape loose;
  // A null name raises in addition to its warning, unlike the refused rename above, which only
  // reports and leaves the name as it was.
  EXPECT_THROW(loose.InstanceName(nullptr), cct_GenericException);
  EXPECT_EQ(reports.Take(), "\nWarning: Function called with NULL in parameter: (instance)cct_Instance::InstanceName(const char *name)");
  loose.InstanceName("x");
  loose.ScopeEntry(nullptr);
  EXPECT_EQ(loose.InstanceName(), nullptr) << "detaching drops the own name";
  EXPECT_FALSE(loose.HasFlag(cct_UNSET | cct_BY_ENTRY));
}

// A placeholder is named and given its scope in either order; renaming it
// keeps the scope, and registering it leaves both to the entry (the pair
// it kept goes back: AddressSanitizer watches).
TEST(InstanceNaming, AnUnregisteredInstanceKeepsItsNameAndScopeUntilRegistered) {
  // The scopes are declared before the instances on the stack and so are destroyed after them,
  // which keeps the scope pointers valid throughout.
  cct_FileScope scope, other;
  cct_Instance scopedFirst;
  scopedFirst.SetScope(&scope);
  scopedFirst.InstanceName("7");
  auto namedFirst = new TestShape;
  namedFirst->InstanceName("8");
  namedFirst->SetScope(&scope);
  // Renaming after SetScope must not lose the scope; the loop below checks this together with the
  // opposite order of calls.
  namedFirst->InstanceName("9");
  for (cct_Instance* instance : {static_cast<cct_Instance*>(&scopedFirst), static_cast<cct_Instance*>(namedFirst)})
    EXPECT_EQ(instance->OwningScope(), &scope);
  EXPECT_STREQ(scopedFirst.InstanceName(), "7");
  EXPECT_STREQ(namedFirst->InstanceName(), "9");
  namedFirst->SetScope(&other);
  EXPECT_EQ(namedFirst->OwningScope(), &other);
  EXPECT_STREQ(namedFirst->InstanceName(), "9");

  // Registration replaces both parts of the pair: the name 9 becomes 10, and the scope changes
  // from other back to scope. From then on SetScope has no effect.
  scope.RegisterName("10", namedFirst);
  EXPECT_STREQ(namedFirst->InstanceName(), "10");
  EXPECT_EQ(namedFirst->OwningScope(), &scope);
  namedFirst->SetScope(&other);
  EXPECT_EQ(namedFirst->OwningScope(), &scope) << "a registered instance's scope is its entry's";

  cct_Instance dropped;
  dropped.InstanceName("11");
  dropped.SetScope(&scope);
  // Clearing the scope leaves the name in place, so the two can be dropped separately.
  dropped.SetScope(nullptr);
  EXPECT_EQ(dropped.OwningScope(), nullptr);
  EXPECT_STREQ(dropped.InstanceName(), "11");
}

TEST(InstanceChecks, TestAllSetCountsUnsetMandatoryAttributes) {
  ReportCatcher reports;
  TestShape unnamed;
  // The result is the number of unset mandatory attributes. Here label and size count and the
  // OPTIONAL count does not, giving 2; setting size and then label brings it to 1 and 0.
  EXPECT_EQ(unnamed.TestAllSet(), 2);
  EXPECT_EQ(reports.Take(),
            "\nWarning: Unset non OPTIONAL attribute: ( STRING)\nshape::label in instance."
            "\nWarning: Unset non OPTIONAL attribute: ( REAL)\nshape::size in instance.");
  TestShape named;
  named.InstanceName("5");
  named.size.Set(1);
  EXPECT_EQ(named.TestAllSet(), 1);
  // With a name the report ends in the instance name, and its spacing around the type differs from
  // the unnamed form, so each text is compared as it stands.
  EXPECT_EQ(reports.Take(), "\nWarning: Unset non OPTIONAL attribute:  (STRING)\nshape::label in instance 5");
  named.label.Set("a");
  EXPECT_EQ(named.TestAllSet(), 0) << "the unset attribute left is OPTIONAL";
  EXPECT_EQ(reports.Take(), "");
}

TEST(InstanceChecks, CheckWalksACycleOnce) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto a = new TestLink;
  auto b = new TestLink;
  scope.RegisterName("a", a);
  scope.RegisterName("b", b);
  a->label.Set("first");
  b->label.Set("second");
  a->next.Point(b);
  // Closes the ring from a to b and back to a. Without the visiting flag the walk would never end.
  b->next.Point(a);
  EXPECT_EQ(a->Check(1), 1);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_TRUE(a->HasFlag(cct_VISITING));
  EXPECT_TRUE(b->HasFlag(cct_VISITING));
  // Each instance ends up with one count from the walk, although a is reached a second time
  // through b. Check(0) returns that one count.
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(a->Check(1), 1) << "a visited instance returns at once";
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(a->Check(0), 1);
  // The reference holders are marked as well as the instances, so the undo has to clear all four.
  for (cct_Type* holder : std::initializer_list<cct_Type*>{a, b, &a->next, &b->next})
    EXPECT_FALSE(holder->HasFlag(cct_VISITING));
  EXPECT_EQ(a->RefCount(), 0);
  EXPECT_EQ(b->RefCount(), 0);
  EXPECT_EQ(a->Check(0), 1) << "nothing left to undo";
}

TEST(InstanceChecks, CheckReportsWithAndWithoutTheFile) {
  ReportCatcher reports;
  {
    cct_FileScope scope;
    auto lone = new TestLink;
    scope.RegisterName("9", lone);
    // This scope belongs to no file, so the reports can name only the instance. Both label and
    // next are unset, which gives the same line twice.
    lone->Check(1);
    EXPECT_EQ(reports.Take(), "\nError: Correctness test failed : In instance 9"
                              "\nError: Correctness test failed : In instance 9");
    lone->Check(0);
  }
  cct_InputFile file(kOwnerFile.c_str());
  auto lone = new TestLink;
  cct_Scope::Entry* entry = file.fileScope.RegisterName("9", lone);
  // The report reads the line from the scope entry, not from the file's current line.
  entry->line = 14;
  lone->next.Point(nullptr);  // set, but leads nowhere
  lone->Check(1);
  EXPECT_EQ(reports.Take(), "\nError: Correctness test failed : In instance 9, defined in file " + kOwnerFile +
                                " in line 14. The attribute label is not OPTIONAL and not set."
                                "\nError: Correctness test failed : no target In instance 9, defined in file " +
                                kOwnerFile + " in line 14. Attribute Name is next.");
  // The marks and counts of the walk are taken back before the file and its scope are destroyed.
  lone->Check(0);

  // Instances outside any scope are only borrowed by the walk: neither the
  // holder on the stack nor its target may be deleted by Check(0).
  TestLink loose;
  loose.label.Set("x");
  TestShape target;
  target.label.Set("t");
  target.size.Set(1);
  // Neither object is registered, so the usual release at count 0 would delete a stack object. The
  // undo has to lower the count from 1 to 0 without deleting.
  loose.next.Point(&target);
  EXPECT_EQ(loose.Check(1), 1);
  EXPECT_EQ(target.RefCount(), 1);
  EXPECT_EQ(loose.Check(0), 1);
  EXPECT_EQ(loose.RefCount(), 0);
  EXPECT_EQ(target.RefCount(), 0);
  EXPECT_FALSE(target.HasFlag(cct_VISITING));
  EXPECT_EQ(reports.Take(), "");
}

TEST(InstanceCopy, ByAttributeName) {
  ReportCatcher reports;
  TestCircle circle;
  circle.label.Set("c");
  circle.size.Set(2);
  circle.filled.Set(1);
  TestShape shape;
  shape.count.Set(9);
  // The receiver's attributes are looked up by name in the source. The circle's extra attribute
  // filled has no counterpart in a shape and is ignored without a report.
  shape.Copy(&circle);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_STREQ(shape.label.GetString(), "c");
  EXPECT_EQ(shape.size.GetReal(), 2.0);
  EXPECT_FALSE(shape.count.IsSet()) << "an unset source attribute unsets";

  TestCircle back;
  shape.count.Set(4);
  // In this direction filled is missing from the source. The copy stops there with a report and is
  // not rolled back, so count keeps the new value 4.
  back.Copy(&shape);
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::Copy().--- The instances are not compatible.");
  EXPECT_EQ(back.count.GetInteger(), 4) << "attributes before the missing one are copied";
  EXPECT_FALSE(back.filled.IsSet());

  cct_IntegerType number;
  shape.Copy(&number);
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::Copy().--- The instances are not compatible.");
  shape.Copy(&shape);
  EXPECT_STREQ(shape.label.GetString(), "c") << "copying onto itself keeps the values";
  shape.Copy(nullptr);
  EXPECT_EQ(reports.Take(), "\nError: Function called with NULL in parameter: (libcore\\src\\instance) cct_Instance::Copy()");
}

TEST(InstanceLifecycle, ReleaseAndModification) {
  auto loose = new TestShape;
  // Release at count 0 must do nothing. Only a release that takes the count from 1 to 0 deletes an
  // unregistered instance, as the next pair of calls does.
  loose->Release();
  EXPECT_EQ(loose->RefCount(), 0) << "no reference, nothing happens";
  loose->AddReference();
  loose->Release();  // deleted; the sanitizer build sees a leak otherwise

  cct_FileScope scope;
  auto kept = new TestShape;
  scope.RegisterName("1", kept);
  EXPECT_EQ(kept->IsModified(), 0);
  kept->AddReference();
  // For a registered, unmodified instance the last release only sets the released flag, and the
  // scope entry still leads to the object.
  kept->Release();
  EXPECT_TRUE(kept->HasFlag(cct_RELEASED));
  EXPECT_EQ(scope.Lookup("1", 0)->instance, kept);

  auto edited = new TestShape;
  scope.RegisterName("2", edited);
  // Setting a value marks the attribute, not the instance. The instance gets its flag when
  // IsModified looks through the attributes, so the flag has to be tested before that call.
  edited->size.Set(1);
  EXPECT_FALSE(edited->HasFlag(cct_MODIFIED));
  EXPECT_EQ(edited->IsModified(), 1);
  EXPECT_TRUE(edited->HasFlag(cct_MODIFIED)) << "the attribute's mark moves up";
  edited->AddReference();
  // A modified instance does not get the released flag on its last release, unlike the unmodified
  // one above.
  edited->Release();
  EXPECT_FALSE(edited->HasFlag(cct_RELEASED));
}

TEST(InstanceLifecycle, Kill) {
  ReportCatcher reports;
  auto loose = new TestShape;
  // The pointer is dead after this call, so nothing more can be checked on it.
  loose->Kill();  // no scope at all: deleted at once

  cct_FileScope scope;
  cct_Instance placeholder;
  placeholder.SetFlag(cct_PLACEHOLDER);
  placeholder.SetScope(&scope);
  // The placeholder lives on the stack, so Kill must not delete it; having a scope does not change
  // that.
  placeholder.Kill();
  EXPECT_FALSE(placeholder.HasFlag(cct_KILLED)) << "a placeholder is left alone";

  auto registered = new TestShape;
  scope.RegisterName("1", registered);
  registered->Kill();
  EXPECT_TRUE(registered->HasFlag(cct_KILLED));
  EXPECT_EQ(scope.Lookup("1", 0)->instance, registered) << "the scope keeps it";
  EXPECT_EQ(reports.Take(), "");

  cct_InputFile file(kOwnerFile.c_str());
  auto inFile = new TestShape;
  file.fileScope.RegisterName("1", inFile);
  // Here the scope belongs to an input file, so besides setting the flag the call also reaches the
  // file, which answers with the warning below.
  inFile->Kill();
  EXPECT_TRUE(inFile->HasFlag(cct_KILLED));
  EXPECT_EQ(reports.Take(), "\nWarning: Unimplemented function called: cct_InputFile::Kill()");
}

TEST(InstanceWriting, LinesAndReferences) {
  ReportCatcher reports;
  cct_FileScope scope;
  auto shape = new TestShape;
  auto link = new TestLink;
  scope.RegisterName("5", shape);
  scope.RegisterName("ent1", link);
  shape->label.Set("it's");
  shape->size.Set(2);
  link->label.Set("l");
  link->next.Point(shape);
  // The quote inside the string is doubled, the real gets ten decimals, and the unset count is
  // written as $.
  EXPECT_EQ(Line(*shape), "#5=SHAPE('it''s',2.0000000000,$);\n");
  EXPECT_EQ(Line(*link), "#ent1=LINK('l',#5);\n");
  EXPECT_EQ(reports.Take(), "");

  scope.translation = new cct_Dictionary(2);
  // Maps the name ent1 to 6 for output only. The link's line then starts with #6, while the shape
  // has no translation and is still written as #5.
  scope.translation->Insert(scope.Lookup("ent1", 0)->name, cct_StrDup("6"));
  EXPECT_EQ(Line(*link), "#6=LINK('l',#5);\n");

  TestShape loose;
  EXPECT_EQ(Written(loose), "$") << "a value that cannot be named is written as unset";
  // As a value the loose instance becomes $, which keeps the surrounding line valid; as a line of
  // its own it gives nothing at all. Each attempt makes its own report.
  EXPECT_EQ(Line(loose), "");
  EXPECT_EQ(reports.Take(),
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::WriteP21()"
            "\n   Can't write STEP data for unregistered instance."
            "\nError: Program bug: (libcore\\src\\instance) cct_Instance::WriteP21Instance()"
            "\n   Can't write STEP data for unregistered instance.");

  auto half = new TestShape;
  scope.RegisterName("7", half);
  // Unset mandatory attributes do not stop the line from being written: label and size become $
  // and draw a warning each, while the OPTIONAL count becomes $ silently.
  EXPECT_EQ(Line(*half), "#7=SHAPE($,$,$);\n");
  EXPECT_EQ(reports.Take(),
            "\nWarning: Unset non OPTIONAL attribute:  (STRING)\nshape::label in instance 7"
            "\nWarning: Unset non OPTIONAL attribute:  (REAL)\nshape::size in instance 7");

  shape->ProcessParameter(link);
  EXPECT_EQ(reports.Take(), "(instance)cct_Instance::ProcessParameter(...) --- this function is not implemented\n");
}

TEST(InstanceNullThis, ReportsAndRaises) {
  ReportCatcher reports;
  TestShape other;
  Parameters none;
  // Pairs a call with the method name that its report must end in. Both HasSupertype overloads
  // report under the same name.
  struct Row {
    NullCall call;
    const char* where;
  } rows[] = {
      {kName, "(instance)cct_Instance::InstanceName()"},
      {kCompatibility, "(instance)cct_Instance::TestCompatibility()"},
      {kSupertypeName, "(instance)cct_Instance::HasSupertype()"},
      {kSupertypeID, "(instance)cct_Instance::HasSupertype()"},
      {kAttributeList, "(instance)cct_Instance::ProcessAttributeList()"},
      {kKill, "(instance)cct_Instance::Kill()"},
      {kAllSet, "(instance)cct_Instance::TestAllSet()"},
  };
  for (const Row& row : rows) {
    // The exception must come from the runtime's own null test, before a member is read, and the
    // report is compared after the throw.
    EXPECT_THROW(OnNullInstance(row.call, &other, none), cct_GenericException) << row.where;
    EXPECT_EQ(reports.Take(), std::string("\nError: Function called with this == NULL: ") + row.where);
  }
}
